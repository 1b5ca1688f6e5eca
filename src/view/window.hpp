#pragma once
// The interactive window: the drawing ring by ring as a 3D line model, the
// spin of the finished model, the keys; also the slide show and the image
// import.
#include <cstddef>
#include <string>

#include "host/state.hpp"

// The arguments ask for the window: argument 5 holds "slide", or one of 5 to
// 20 holds "gl" or "GL".
bool windowMode(const DrawState& S);
bool slideMode(const DrawState& S);

// Start-up: the depth option ("z3d<n>", "depth<n>" in argument 6) and the
// comparison option ("compare" in argument 5 or 6).
void viewStartupOptions(DrawState& S);

// Opens the window and runs it until it is closed (or, with "exit", until the
// sequence stops). Without a display the run stops with a message.
void VorlWindow(DrawState& S);

// The window's parts, each a step of the toolkit's single thread (exposed for
// tests, which drive them without a display).
void windowOptions(DrawState& S);  // argument-6 options when the window starts
void windowTick(DrawState& S);     // every 10 ms
void windowRedraw(DrawState& S);   // a redraw
void windowKey(DrawState& S, int key);
void windowResize(DrawState& S, int w, int h);
void glSetup(DrawState& S);

// Slides and the image import. The relief of an imported image holds at most
// this many segments (a pair of points each); an image with more colour runs
// is cut after the row that reaches the bound, with a message.
constexpr size_t kMaxImportSegments = 1000000;
void prepareSlide(DrawState& S);
void SlideShow(DrawState& S);
void ImageImport(DrawState& S);
void ImageImportLoop(DrawState& S);

// The help file shown by F1: next to the program, else in the working folder.
std::string helpFilePath(const DrawState& S);
// F2: adds the current method to the favourites and appends it to
// "favorite.lst" in one write.
void addFavourite(DrawState& S);

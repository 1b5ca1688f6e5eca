#pragma once
// Run control: the main drawing loop, the image pass that plots points, and
// the naming, writing and showing of the output files.
#include <string>
#include <string_view>

#include "host/state.hpp"

// ---- main drawing loop -----------------------------------------------------
// The run loop of the non-window modes: one image after another until `f` is "n".
void VorlDraw(DrawState& S);
// Once after the loop: screen-saver renames (counter names to method names).
void VorlImageEnd(DrawState& S);
// True when a looping run must stop.
bool EndLoop(DrawState& S);
// True when the current image is complete (used by the window timer).
bool CheckCycle(DrawState& S);

// ---- image pass ------------------------------------------------------------
// Starts the next ring (for fractals: the next row).
void VorlImage(DrawState& S);
// The ring colour counters as `rings` rings of VorlImage would move them
// (an image of another shard that is not drawn).
void advanceRingColours(DrawState& S, double rings);
// Advances one point, asks the method for its pixel and draws it.
void VorlCycle(DrawState& S);
// The points of a fractal ring from the current one on, as VorlCycle and the
// ring loop would draw them (the loop ends at limit or after point ite), when
// the method computes its rows in SIMD lanes and the points need nothing
// beyond their colour: the whole row at once, the same pixels and the same
// state after it. False, nothing done: the caller draws point by point.
bool fractalRing(DrawState& S, double limit, double ite);
// Sets `color` (or red, green, blue in text output) for the count `colorf`.
void VorlColor(DrawState& S);
// floor(v * 10000) / 10000.
double trunc4(double v);

// ---- image files -----------------------------------------------------------
// Sets `imagename` to the name of the file the current image is written to.
void ImageName(DrawState& S);
// The PNG whose name is `name` with ".jpg" replaced by ".png", or null.
gdImagePtr OpenPng(DrawState& S, const std::string& name);
// Finishes, saves and shows the current image and sets `f`.
void VorlImage2(DrawState& S);
// Sets `f`: "n" ends the drawing loop (loop end test, single image, or the
// "again?" question of an interactive run; end of input counts as "n").
void SetContinue(DrawState& S);
// Writes an image as a JPEG at quality 100, with the recipe (when one is
// given) in a comment segment; false when the file cannot be written.
bool WriteJpeg(gdImagePtr im, const std::string& path, const std::string& recipe = {});
// Writes an image as a PNG; `level` is the zlib compression level (-1: the
// library's default); the recipe (when given) in a text chunk.
bool WritePng(gdImagePtr im, const std::string& path, int level = -1, const std::string& recipe = {});
// Sets `recipe` for the image just prepared (after VorlPar): the version and
// the arguments that draw this image again as a single run.
void BuildRecipe(DrawState& S);

// Per-image animation (argument 5 "animgif"): start, one frame per ring, end.
void AnimImageBegin(DrawState& S);
void AnimImageFrame(DrawState& S);
void AnimImageEnd(DrawState& S);
// Run animation (option "animgif"): one frame per image; closed after the run.
void AnimRunFrame(DrawState& S);
void AnimRunEnd(DrawState& S);

// Opens a file with the desktop's default viewer ("xdg-open"), started
// directly with an argument vector (no shell) and not waited for. Does
// nothing when no viewer program exists.
void OpenWithViewer(const std::string& path);

// `name` with every ".jpg" (the dot standing for any character) replaced.
std::string ReplaceJpg(std::string_view name, std::string_view repl);
// A number in its shortest plain form (2, 0.5, -1.25).
std::string shortNum(double v);

#pragma once
// Per-image parameter set-up: everything the drawing state needs before the
// image pass of one image, for curve, orbit and fractal methods.
#include <optional>
#include <string>

#include "host/state.hpp"

// Prepares one image (called once per image by the drawing loop and the window).
void VorlPar(DrawState& S);
// Resolves method, diameter, radius and step for this image, then the step
// angle, the canvas size and the centre. Also called by the drawing loop when
// it rejects an empty-looking fractal.
void VorlParBegin(DrawState& S);
// Top edge and plane steps from the window: d0, dx, dy.
void FractStart(DrawState& S);
// Moves the plane start one step back so that the first row and column land on the edges.
void FractStart2(DrawState& S);
// Rotates (FunCycle) or draws (FunRandom) the function parameters.
void fractParRandom(DrawState& S);
// The formula parameter fpar<n> (n 1-10; other numbers give fpar10).
std::optional<double>& fparField(DrawState& S, int n);

// ---- pieces of VorlPar, callable on their own --------------------------------

// Step 15: window edges given as arguments 6-9 (bases and increments), with
// the adaptive zoom of the left edge.
void applyWindowEdges(DrawState& S);
// The adaptive zoom rows: adapts xms, yms, xm2s, ym2s from xmd.
void adaptZoom(DrawState& S);
// Step 17: columns, step, repeatnum and cyclenum by canvas width (fractals).
void fractResolution(DrawState& S);
// Step 24: loads the image to recolour into Im (PNG by its three names);
// returns the name of the file that loaded, or an empty text.
std::string loadRecolorImage(DrawState& S);
// The first point of the method (step 6): c, d; stops the run with the
// "function for method <t> ..." messages when the method cannot give it.
void firstPoint(DrawState& S);

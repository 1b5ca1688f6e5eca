#pragma once
// The 3D line model of a drawing: every plotted point recorded with a depth,
// drawn with OpenGL in the window, projected onto a flat image ("rot"), and
// compared with the previous drawing ("compare").
#include <utility>

#include "host/state.hpp"

// A point Y raised by this much marks a pen-up: the segment starting there is
// not drawn.
constexpr double kPenUp = 3000;

// (cos(a)x - sin(a)y, cos(a)y + sin(a)x).
std::pair<double, double> xyRotate(double x, double y, double angle);

// Records point number `it` of ring z (a, b just computed by the image pass).
void gl3DCoord(DrawState& S, int it);

// After the last point of ring z in the window: links a curve ring to the
// one before, builds the cells of the pattern method 1823.
void glCloseRing(DrawState& S);

// Fractal rows as colour segments (window): call before a point with the
// previous count remembered, and after gl3DCoord when the point was drawn.
void glRowSegmentStart(DrawState& S);                // before the row
void glRowSegmentPoint(DrawState& S, int it, double prevColorf);
// After the row; `it` is the number of the row's last point (as given to
// gl3DCoord). The row keeps only its pairs: it is cut after the last one.
void glRowSegmentEnd(DrawState& S, int it);

// Copies the finished drawing (Im) onto the projection image im_p, created
// in its size when missing.
void drawingToProjection(DrawState& S);

// Draws rings 1 .. zn of the model (OpenGL when the window is open) and, with
// printScreen, projects them onto im_p and saves it ("p" + method before
// ".jpg" of the image path).
void model3Dimage(DrawState& S, double zn);

// The comparison with the previous model ("compare"): "debug.log" and the
// "c<t1>" image.
void ModelCompare(DrawState& S);

// The plain run after an image (flat rotation, comparison).
void modelAfterImage(DrawState& S);

#pragma once
// Shading of fractal points, sorting of the colour table, scheme stepping,
// colouring from stored iteration data, re-colouring of a saved image and the
// colour-transition run.
//
// The colour table colorA (host member) is indexed from 1; an entry counts as
// missing when its index is outside the vector or its value is NaN.
#include "host/state.hpp"

// Chooses ShadeColorByNum from ColorShadeC (once, after the option pass;
// loadPalettes calls it).
void setupShading(DrawState& S);

// shadeColor from a magnitude m (uses bailout, ColorShade, colorf, colorR).
void ShadeByBail(DrawState& S, double m);
// Fills shadeColorCa[1..3] and runs ShadeColorByNum.
void SetColorShadeRGB(DrawState& S);
// Shaded colour of the current point: sets red, green, blue and color. A count
// without a table colour prints the message and gives black, unshaded.
void SetColorShade(DrawState& S);

// Colour orderings compareColors[1..8] (a before b): red, green, blue, colour
// value ascending; red, green, blue, colour value descending. [0] is null.
using ColorCompare = bool (*)(double a, double b);
extern const ColorCompare compareColors[9];
// Sorts colorA[1..] in place with compareColors[ColorSort] (1..8; else nothing).
void ColorSortTable(DrawState& S);

// colorR for the next method run (argument 5 or the a:b scheme range).
void ColorNumSet(DrawState& S);

// Reads the palette strip (row 1, columns 1..256) of Im back into colorA and colorI.
void GetColorAfromImage(DrawState& S);
// Reads the colour shifts from argument 7 into redshift, greenshift,
// blueshift and colorshift, and prints the "Color Shift :" line.
void ColorShiftArgs(DrawState& S);
// Re-colours Im: with a shift, every non-dark colour shifted once (remembered
// in colorI); without, pixels whose colour colorI knows get the new table's
// colour. Calls ColorShiftArgs first. For the recolour run of the main loop.
void RecolorImage(DrawState& S);

// Colours pixel (ii, iy) of Im from colorf, abs, ord (ColorPostColour, else
// shading or table lookup), adds the time to ptime, and during the first pass
// of a re-colour run keeps the point in recolorRec.
void ColorPost(DrawState& S, int ii, int iy);

// The colour-transition run ("toimage" form, colorToIr > 1), run by the method
// set-up after the colour table is built: writes "1.jpg".."<n>.jpg" in the
// working directory. The caller then ends the program with status 0. A start or
// end image that cannot be loaded ends the run through vorlStop, naming the file.
void ColorTransitionRun(DrawState& S);

#pragma once
// Palettes: the default palette lists ColorPr, ColorPg, ColorPb, the palette
// words of the command line, and the import from a flame-fractal palette file
// or from a palette image. Everything here runs once at start-up.
#include <string>

#include "host/state.hpp"

// Lengths of the default lists.
constexpr int kColorPrLen = 421;
constexpr int kColorPgLen = 397;
constexpr int kColorPbLen = 397;

// The whole start-up of the palettes, in order: working fields, random seeds,
// default lists, seed line, palette words (arguments 5 to 20), palette image
// load, import from the palette file or the image. Ends by choosing the
// shading adder (setupShading, colour/shade.hpp). Call after the option pass.
void loadPalettes(DrawState& S);

// Sets the colour working fields and empty tables (color, red.., colorA, ...).
void paletteWorkingFields(DrawState& S);
// Fills ColorPr, ColorPg, ColorPb with the default lists.
void paletteDefaults(DrawState& S);
// Reads the palette words "cfile:", "cifile:"/"-cifile:", "-fractBskip" from
// arguments 5 to 20 and the three arguments after "cfile:".
void paletteWords(DrawState& S);

// Import from a flame-fractal palette file. False when the file cannot be
// opened (nothing changed); true otherwise, even when nothing was imported.
bool importPaletteFile(DrawState& S, const std::string& path);
// Import from a palette image (row mode or "all" mode), then the
// post-processing selected by cpry (sort, reverse, channel sorts, export).
void importPaletteImage(DrawState& S, gdImagePtr im);

// Orderings of ColorLl entries (red, green, blue): k = 1 red ascending,
// 2 green ascending, 3 blue ascending, 4 channel sum descending.
bool compareItems(int k, const DrawState::ColorLlEntry& a, const DrawState::ColorLlEntry& b);

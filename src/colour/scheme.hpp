#pragma once
// Colour schemes: the numbered scheme table `FractalColor` (33..400), the
// built-in scheme, the entry point `FractColor`, the shared helpers of the
// schemes, and the colour table `colorA` with its palette strip.
#include <cmath>
#include <cstdint>

#include "host/state.hpp"

// Start-up: scheme table, control-point lists `ClrBa` and the start values of
// the scheme fields (red = green = blue = 255, colorB = 4, ...). Makes
// `FractalColor` visible to the user file when the interpreter runs.
void loadColourSchemes(DrawState& S);

// Colour of palette position `colorF` under scheme `colorR`: sets `colorB`,
// `red`, `green`, `blue` and `color`. With no image open the triple is
// appended to the text output `filedout` ("r,g,b;"), and `color` is the packed
// true colour. Allocates nothing; never throws.
void FractColor(DrawState& S);

// Folds the three channels into range (see ColorNormRGB in the schemes).
void ColorNormRGB(DrawState& S, double redMax, double greenMax, double blueMax);
// c10 = floor(colorF/10 + 0.9), c10s = colorF - 10*c10.
void cTens(DrawState& S);
// Segment (cri), offset (crm) and segment length (crd) of colorF when the
// table is divided into colorBn segments.
void FromColorToI(DrawState& S, double colorBn);
// Value of control-point list ci (1..6) at the position set by FromColorToI.
// Indices past either end of a list read it cyclically; ci outside 1..6 gives 0.
double FromColorToC(const DrawState& S, int ci);
// The n-th of r intermediate values on the way from c to c2.
inline double ColorToC(double c, double c2, double n, double r) { return c - (c - c2) * n / (r + 1); }

// A colour value held in a double as the int that gd takes: truncated toward
// zero and wrapped modulo 2^32 (two's complement); not a finite number gives 0.
inline int32_t colorToGd(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  if (!(std::fabs(t) < 9.0e18)) t = std::fmod(t, 4294967296.0);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(t)));
}
// The true colour of a triple as gd packs it: red*65536 + green*256 + blue of
// the truncated channels, without clamping, so a channel outside 0..255 carries
// into or borrows from its neighbour (a red above 255 reaches the alpha byte).
inline int32_t packColor(double red, double green, double blue) {
  uint32_t r = static_cast<uint32_t>(colorToGd(red));
  uint32_t g = static_cast<uint32_t>(colorToGd(green));
  uint32_t b = static_cast<uint32_t>(colorToGd(blue));
  return static_cast<int32_t>((r << 16) + (g << 8) + b);
}
// The colour of (red, green, blue) in image im: the exact colour, or else
// `ColorsCount` + 1 and the resolved colour. A true-colour image always has the
// exact colour (packColor). For palette images the channels are clamped to 0..255.
int32_t imageColor(DrawState& S, gdImagePtr im, double red, double green, double blue);

// True when colour-table entry i exists (1 <= i < colorA.size(), not NaN).
inline bool colorAHas(const DrawState& S, double i) {
  if (!(i >= 1) || i >= static_cast<double>(S.colorA.size())) return false;
  return !std::isnan(S.colorA[static_cast<size_t>(i)]);
}

// Builds the colour table for the current scheme: maxiter (from colorR or the
// length override ColorRm + ColorRmLoop, which then grows by one), one
// FractColor per position, rotation by ColorRd, colorA[1..maxiter]; in text
// output also redA/greenA/blueA; glCr/glCg/glCb by unrotated position.
void MakeColorTable(DrawState& S);
// After the table: colour fill (colorA[maxiter] = colorA[colorfill]) and the
// rotation step ColorRd += ColorRdc with its wrap.
void ColorTableFinish(DrawState& S);
// With an image open: alpha blending off and pixel (i, 1) = colorA[i] for
// i = 1..maxiter; a missing entry prints "no color: " i.
void DrawColorStrip(DrawState& S);

// The seed line "color numbers (redr,redr2;greenr;bluer)", with a leading
// blank when asked (the form printed when scheme 234 redraws its seeds).
void printColorSeeds(DrawState& S, bool leadingBlank);

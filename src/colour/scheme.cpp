/*
 * Turns a position in the colour table into red, green and blue by a numbered formula, and builds
 * the whole table from such positions. All data passes through DrawState: the caller's position is
 * colorF, and colorR is both the scheme number and the default table length. loadColourSchemes
 * must run first, as it fills the scheme table and the control-point lists. MakeColorTable then
 * calls FractColor for each position, which runs one scheme and turns the channels into an image
 * colour or a packed one. ColorTableFinish and DrawColorStrip work on the table this leaves, the
 * first also moving the rotation on for the next table.
 */
#include "colour/scheme.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ext/lua_glue.hpp"
#include "host/output.hpp"

// Positions that a list does not hold (past its end, or index 0 of a list that
// starts at 1) are read cyclically: entry ((k - 1) mod n) + 1. So a colour
// table longer than a palette repeats the palette, a control-point ramp past
// its last point continues from the first point. Scheme 390 reads its rotated
// index 0 (a multiple of 390) as entry 390, the same turn of 390 colours.

namespace {

// Fills colour table entries that have not been computed; 0 would not do, since it can be a real
// colour value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Longest colour table built; a longer one ends the run with a message.
constexpr double kMaxColorTable = 16777216;

// 1-based position k of a list of n entries, wrapped into 1..n (n >= 1).
inline size_t wrapPos(double k, size_t n) {
  // Infinity or NaN would make fmod return NaN, and converting that to size_t is undefined, so
  // such a position reads the first entry.
  if (!std::isfinite(k)) return 1;
  // The shift by one makes the wrap 1-based. With n = 5, k = 6 gives fmod(5, 5) = 0 and so entry
  // 1, while k = 0 gives fmod(-1, 5) = -1.
  double m = std::fmod(std::floor(k) - 1, static_cast<double>(n));
  // fmod keeps the sign of its first argument, so positions below 1 need one turn added: the -1
  // from k = 0 becomes 4, which is entry 5.
  if (m < 0) m += static_cast<double>(n);
  return static_cast<size_t>(m) + 1;
}

// Entry k of a list stored 1-based (element 0 unused); an empty list gives 0.
template <class V>
inline double listAt(const V& v, double k) {
  // A list holding just the unused element 0 has no entries; without this test wrapPos would be
  // called with n = 0.
  if (v.size() < 2) return 0;
  return static_cast<double>(v[wrapPos(k, v.size() - 1)]);
}

// The three lists wrap at their own lengths. With the default lists, 421 reds against 397 greens
// and blues, position 398 reads red entry 398 but green and blue entry 1.
inline double palR(const DrawState& S, double k) { return listAt(S.ColorPr, k); }
inline double palG(const DrawState& S, double k) { return listAt(S.ColorPg, k); }
inline double palB(const DrawState& S, double k) { return listAt(S.ColorPb, k); }

inline double absv(double x) { return std::fabs(x); }
inline double pw(double x, double k) { return std::pow(x, k); }
// Remainder by floor, so the result is not negative even for negative input: -5 gives 250, where
// fmod would give -5. Exactly 255 gives 0.
inline double mod255(double x) { return x - 255 * std::floor(x / 255); }
inline double mod390(double x) { return x - 390 * std::floor(x / 390); }
// Scheme 390's rotated index: mod390, with 0 (which the red list does not hold) read as 390.
inline double turn390(double x) {
  const double m = mod390(x);
  return m == 0 ? 390 : m;
}
// Rises to 250 and then runs back down, so a ramp turns round instead of jumping: 240 stays 240,
// 300 gives 200. Above 500 the result is negative.
inline double fold250(double x) { return x <= 250 ? x : 500 - x; }
// Each call takes a new draw from the generator, so the number and order of calls in a scheme
// affect what later draws return.
inline double rnd200() { return vorlRandom(200); }

// ---------------------------------------------------------------------------
// The scheme operations. Inside a scheme: f = colorF, B = colorB, R = colorR,
// fS = fractS, n = fractN, c10/c10s after cTens.

#define VARS                                                                    \
  [[maybe_unused]] const double f = S.colorF, B = S.colorB, R = S.colorR,       \
                                fS = S.fractS, n = S.fractN
// Channels set, not brought into range.
#define RGB(r, g, b)                              \
  +[](DrawState& S) -> double {                   \
    VARS;                                         \
    S.red = (r);                                  \
    S.green = (g);                                \
    S.blue = (b);                                 \
    return 0;                                     \
  }
// Channels set, then ColorNormRGB(mr, mg, mb).
#define RGBN(r, g, b, mr, mg, mb)                 \
  +[](DrawState& S) -> double {                   \
    VARS;                                         \
    S.red = (r);                                  \
    S.green = (g);                                \
    S.blue = (b);                                 \
    ColorNormRGB(S, mr, mg, mb);                  \
    return 0;                                     \
  }
// Tens mix: channels from c10, c10s.
#define TENS(r, g, b)                             \
  +[](DrawState& S) -> double {                   \
    cTens(S);                                     \
    [[maybe_unused]] const double c10 = S.c10, c10s = S.c10s; \
    S.red = (r);                                  \
    S.green = (g);                                \
    S.blue = (b);                                 \
    ColorNormRGB(S, 255, 200, 255);               \
    return 0;                                     \
  }
// Control points: the lists for red, green, blue over `seg` segments.
#define CPTS(seg, lr, lg, lb)                     \
  +[](DrawState& S) -> double {                   \
    FromColorToI(S, seg);                         \
    S.red = FromColorToC(S, lr);                  \
    S.green = FromColorToC(S, lg);                \
    S.blue = FromColorToC(S, lb);                 \
    return 0;                                     \
  }

// Operations shared by several rows of the table.
constexpr Op opPaletteLookup = RGB(palR(S, f), palG(S, f), palB(S, f));
// Draws three new offsets for each position, so neighbouring positions are unrelated and building
// the same table again gives other colours. Red, green and blue are assigned in separate
// statements, which fixes the order of the draws.
constexpr Op opRandomMix =
    RGBN(rnd200() + 41 * f, rnd200() + pw(f, 3), rnd200() + pw(f, 2), 255, 200, 255);
// The same growth in green and blue as the random mix, but with offsets read from the state. They
// stay put while a table is built, so the colours are repeatable for given seeds; redr2 is the
// step of red per position.
constexpr Op opSeededMix = RGBN(S.redr + S.redr2 * f, S.greenr + pw(f, 3), S.bluer + pw(f, 2),
                                255, 200, 255);

// Scheme numbers lo to hi, both ends included.
struct Span {
  int lo, hi;
};
// One operation with up to three ranges of scheme numbers that use it. The default range {1, 0} is
// empty: a loop from 1 up to 0 does not run, so rows need to name only the ranges they have.
struct SchemeRow {
  Op op;
  Span s1, s2 = {1, 0}, s3 = {1, 0};
};

// One row per row of the scheme table; the numbers first, then the operation.
const SchemeRow kSchemes[] = {
    {RGB(8 * f, 7 * (f - 16 * B) + 50, 250 - 6 * f), {33, 33}},
    {RGB(7 * f, 6 * (f - 16 * B) + 50, absv(250 - 9 * f)), {34, 34}},
    {RGBN(6 * (f - 16 * B) + 50, 5 * f, absv(250 - 8 * f), 255, 255, 255), {35, 39}},
    {RGBN(5 * f, absv(256 - 17 * f), 8 * (f - 16 * B), 255, 255, 255), {40, 44}},
    {RGB(260 - 5 * f, 3 * f + 35 * B, 5 * f - 60 * B), {45, 49}},
    {RGBN(7 * f, 6 * (f - 16 * B) + 50, absv(250 - 9 * f), 255, 255, 255), {50, 58}, {61, 64}},
    {RGBN(183 + pw(f, 3) + fS, 87 + pw(f, 2) + fS, 11 + 41 * f + fS, 255, 200, 255), {59, 59}},
    {RGB(250 - 4 * f, 3 * f + 70, 4 * f - 60 * B), {60, 60}},
    {RGB(f, 3 * (f - 16 * B) + 50, absv(R - 2 * f)), {65, 69}},
    {RGB(250 - 3 * f, 3 * f + 40, 3 * f + 35 - 60 * B), {70, 78}},
    {RGBN(13 + pw(f, 3) + fS, 29 + pw(f, 2) + fS, 37 + 41 * f + fS, 255, 200, 255), {79, 79}},
    {RGB(3 * f, 3 * (f - 16 * B), 256 - 3 * f), {80, 84}},
    {RGB(mod255(6 * f), 2 * f, 2 * (f - 16 * B) + 40), {85, 89}},
    {RGB(2 * f, 2 * f + 10, mod255(11 * f)), {90, 97}},
    {RGB(absv(220 * std::sin(f / 85) - 10), 190 * std::sin(f / 32), 180 * std::cos(f / 53)), {98, 98}},
    {RGBN(21 + 41 * f + fS, 35 + pw(f, 2) + fS, 7 + pw(f, 3) + fS, 255, 200, 255), {99, 99}},
    {RGB(f + 75, f + 55, 135 - f), {100, 100}},
    {RGB(2 * f + 30, 2 * (f - 16 * B) + 20, 240 - 2 * f), {101, 102}, {106, 109}},
    {RGBN(12 + pw(f, 7) + B, 23 + pw(f, 4) + R, 31 + 40 * f + std::log(R), 250, 150, 200), {103, 103}},
    {RGBN(23 + pw(f, 4) + R, 31 + 40 * f + std::log(R), 12 + pw(f, 7) + B, 250, 150, 200), {104, 104}},
    {RGBN(31 + 40 * f + std::log(R), 12 + pw(f, 7) + B, 23 + pw(f, 4) + R, 250, 150, 200), {105, 105}},
    {RGB(2 * f, 2 * f + 30, mod255(9 * f)), {110, 114}, {116, 119}},
    {RGBN(37 + 41 * f + fS, 29 + pw(f, 2) + fS, 13 + pw(f, 3) + fS, 255, 170, 240), {115, 115}},
    {RGB(2 * f, 2 * f + 20, mod255(11 * f)), {120, 120}, {122, 123}, {127, 129}},
    {RGBN(35 + 40 * f + fS, 15 + pw(f, 7) + fS, 25 + pw(f, 4) + fS, 250, 150, 200), {121, 121}},
    {CPTS(10, 1, 2, 3), {124, 124}},
    {RGB(absv(115 * std::sin(f / 22 + 0.7) + f), absv(100 * std::cos(f / 12 - 0.7) + 70 - f),
         118 * absv(std::cos(f / 17 + 0.3)) + 136 - f),
     {125, 125}},
    {RGB(118 * absv(std::cos(f / 15 + 0.36)) + 136 - f, absv(100 * std::cos(f / 10 - 0.75) + 75 - f),
         absv(115 * std::sin(f / 20 + 0.75) + f)),
     {126, 126}},
    {RGBN(17 * f, 6 * absv(f - 8 * B), absv(256 - 19 * f), 255, 255, 255), {130, 133}},
    {RGBN(37 + 41 * f + fS, 13 + pw(f, 3) + fS, 29 + pw(f, 2) + fS, 255, 170, 240), {134, 134}},
    {RGB(absv(115 * std::cos(f / 10 - 0.5) + 136 - f), absv(120 * std::sin(f / 7 + 0.4) + 50 - f),
         255 * absv(std::cos(f / 14 + 0.3))),
     {135, 135}},
    {RGB(absv(135 * std::cos(f / 12 + 0.36) + 120 - f), absv(100 * std::sin(f / 16 + 0.75) + 60 - f),
         absv(118 * std::cos(f / 8 - 0.25) + f - 30)),
     {136, 136}},
    {RGBN(absv(258 - 3 * f), 130 + 9 * f, 55 + 6 * f, 255, 230, 255), {137, 137}},
    {RGBN(absv(249 + 6 * f), 195 + 9 * f, 150 + 3 * f, 255, 230, 255), {138, 138}},
    {RGBN(absv(102 - 6 * f), 118 + 9 * f, 77 + 3 * f, 255, 230, 255), {139, 139}},
    {RGBN(32 + 41 * f + fS, 11 + pw(f, 3) + fS, 27 + pw(f, 2) + fS, 255, 200, 255), {140, 140}},
    {RGBN(61 + pw(f, 3) + fS, 75 + pw(f, 2) + fS, 83 + 49 * f + fS, 255, 200, 255), {141, 141}},
    {RGBN(89 + 47 * f + fS, 72 + pw(f, 2) + fS, 65 + pw(f, 3) + fS, 255, 200, 255), {142, 142}},
    {RGBN(65 + pw(f, 3) + fS, 89 + 47 * f + fS, 72 + pw(f, 2) + fS, 255, 255, 255), {143, 143}},
    {RGBN(72 + pw(f, 2) + fS, 65 + pw(f, 3) + fS, 89 + 47 * f + fS, 255, 255, 255), {144, 144}},
    {RGBN(65 + pw(f, 3) + fS, 72 + pw(f, 2) + fS, 89 + 47 * f + fS, 255, 200, 255), {145, 145}},
    {RGBN(53 + pw(f, 3) + fS, 62 + pw(f, 2) + fS, 79 + 47 * f + fS, 255, 200, 255), {146, 146}},
    {RGBN(45 + pw(f, 3) + fS, 52 + pw(f, 2) + fS, 69 + 47 * f + fS, 255, 200, 255), {147, 147}},
    {RGBN(34 + pw(f, 3) + fS, 49 + pw(f, 2) + fS, 57 + 45 * f + fS, 255, 200, 255), {148, 148}},
    {RGBN(17 + pw(f, 3) + fS, 21 + pw(f, 2) + fS, 33 + 43 * f + fS, 255, 200, 255), {149, 149}},
    {opRandomMix, {150, 150}, {256, 256}},
    {opPaletteLookup, {151, 151}, {257, 258}, {265, 379}},
    {RGBN(37 + 41 * f + fS, 29 + pw(f, 2) + fS, 13 + pw(f, 3) + fS, 255, 200, 255), {152, 152}, {380, 389}},
    {RGB(f + 50 + fS, 35 + 8 * B, 200 - f - fS), {153, 154}},
    {RGB(absv(205 - 3 * f + fS), absv(150 - 2 * f - fS), absv(2 * f - 60 - fS)), {155, 155}},
    {RGB(absv(205 - 2 * f + fS), absv(150 - 2 * f - fS), absv(2 * f - 60 - fS)), {156, 156}},
    {RGB(absv(225 - f + fS), absv(130 - f - fS), absv(f - 80 - fS)), {157, 157}},
    {RGB(absv(215 - f + fS), absv(140 - f - fS), absv(f - 70 - fS)), {158, 158}},
    {RGB(absv(175 - f + fS), absv(f - 60 - fS), absv(150 - f - fS)), {159, 159}},
    {RGB(absv(f - 60 + fS), absv(140 - f - fS), absv(215 - f - fS)), {160, 160}},
    {RGB(absv(165 - f + fS), absv(200 - f - fS), absv(f - 65 - fS)), {161, 161}},
    {RGB(absv(185 - f + fS), absv(150 - f - fS), absv(f - 120 - fS)), {162, 162}},
    {RGB(30 + f + fS, 10 + f / 2 + fS, mod255(30 + 2 * f - fS)), {163, 163}},
    {RGB(absv(205 - f + fS), absv(150 - f - fS), absv(f - 60 - fS)), {164, 164}},
    {RGB(absv(220 - f + fS), absv(110 - f - fS), absv(f - 80 - fS)), {165, 165}},
    {RGB(absv(f - 40 + fS), 8 * B + 50 - f / 2, absv(f - 115 + fS)), {166, 166}},
    {RGB(absv(f - 40 + fS), 8 * B + 50 - f / 3, absv(f - 115 + fS)), {167, 167}},
    {RGB(64 * (B + 1) + 15 + fS, 2 * (f - 16 * B) + 40 - fS, 10 * B), {168, 168}},
    {RGB(255 - f + fS, absv(140 - f), f), {169, 169}},
    {RGB(absv(90 - f + fS), absv(118 - f), absv(f - 170 + fS)), {170, 170}},
    {RGB(mod255(20 + 2 * f + fS), 10 + f + fS, mod255(15 + 4 * f - fS)), {171, 171}},
    {RGB(f + fS, absv(120 - f), 240 - f + fS), {172, 172}},
    {RGB(absv(f - 40 + fS), 8 * B + 50, absv(f - 115 + fS)), {173, 173}},
    {RGB(absv(f - 40 + fS), absv(140 - f), absv(f - 115 + fS)), {174, 174}},
    {RGB(absv(f - 40 + fS), absv(188 - f), absv(f - 175 + fS)), {175, 175}},
    {RGBN(150 + 5 * f + fS, 115 + 4 * f + fS, 130 + 7 * f - fS, 255, 255, 255), {176, 176}},
    {RGB(absv(130 - f + fS), absv(98 - f), absv(f - 210 + fS)), {177, 177}},
    {RGB(f, 8 * B + 50 - f / 2, absv(f - 115 + fS)), {178, 178}},
    {RGBN(127 + 5 * f + fS, 105 + 4 * f + fS, 77 + 3 * f + fS, 255, 255, 255), {179, 179}},
    {RGBN(193 + 5 * f + fS, 92 + 4 * f + fS, 21 + 3 * f + fS, 255, 255, 255), {180, 180}},
    {RGB(absv(200 - f + fS), absv(160 - f), absv(f - 50 + fS)), {181, 181}},
    {RGBN(95 + 4 * f + fS, 131 + 3 * f + fS, 24 + 5 * f + fS, 255, 255, 255), {182, 182}},
    {RGBN(129 + 4 * f + fS, 97 + 3 * f + fS, 93 + 5 * f + fS, 255, 255, 255), {183, 183}},
    {RGBN(149 + 4 * f + fS, 77 + 3 * f + fS, 113 + 5 * f + fS, 255, 255, 255), {184, 184}},
    {RGBN(228 + 4 * f + fS, 110 + 3 * f + fS, 21 + 5 * f + fS, 255, 255, 255), {185, 185}},
    {RGBN(245 + 4 * f + fS, 119 + 3 * f + fS, 24 + 5 * f + fS, 255, 255, 255), {186, 186}},
    {RGBN(59 + 4 * f + fS, 133 + 2 * f + fS, 108 + 3 * f + fS, 255, 255, 255), {187, 187}},
    {RGBN(57 + 4 * f + fS, 131 + 2 * f + fS, 106 + 3 * f + fS, 255, 255, 255), {188, 188}},
    {RGBN(36 + 4 * f + fS, 131 + 3 * f + fS, 75 + 5 * f + fS, 255, 255, 255), {189, 189}},
    {RGBN(218 + 6 * f + fS, 46 + 3 * f + fS, 2 + 9 * f + fS, 255, 255, 255), {190, 190}},
    {RGB(64 * (B + 1) + 18 - fS, 2 * (f - 16 * B) + 49 + fS, 8 * B + f / 2 - fS), {191, 191}},
    {RGBN(226 + 5 * f + fS, 122 + 3 * f + fS, 86 + 5 * f + fS, 255, 255, 255), {192, 192}},
    {RGBN(58 + 4 * f + fS, 35 + 3 * f + fS, 20 + 6 * f - fS, 255, 255, 255), {193, 193}},
    {RGBN(50 + 3 * f + fS, 35 + 4 * f + fS, 85 + 6 * f - fS, 255, 255, 255), {194, 194}},
    {RGB(mod255(20 + 4 * f + fS), 10 + f / 1.4 + fS, mod255(85 + 7 * f - fS)), {195, 195}},
    {RGB(mod255(50 + 4 * f + fS), 20 + f / 1.4 + fS, mod255(85 + 6 * f - fS)), {196, 196}},
    {RGBN(238 + 9 * f + fS, 54 + 3 * f + fS, 20 + 6 * f - fS, 255, 255, 255), {197, 197}},
    {RGBN(95 + 4 * f + fS, 101 + 3 * f + fS, 93 + 5 * f + fS, 255, 255, 255), {198, 198}},
    {RGBN(177 + 4 * f + fS, 245 + 2 * f + fS, 180 + 3 * f + fS, 255, 255, 255), {199, 199}},
    {RGB(8 * B + f / 2 + fS, 2 * (f - 16 * B) + 35 - fS, 50 * B + fS), {200, 200}},
    {RGBN(41 * f + 20 * n, R / 7 + pw(f, 2), R / 20 + pw(n, 3), 255, 200, 255), {201, 201}},
    {RGBN(absv(258 - 4 * f), absv(148 - 9 * f), absv(67 - 6 * f), 255, 230, 255), {202, 202}},
    {RGBN(99 + 11 * f, 19 + 3 * f, 33 + 7 * f, 255, 230, 255), {203, 203}},
    {RGBN(166 + 7 * f, 74 + 9 * f, 82 + 5 * f, 255, 230, 255), {204, 204}},
    {RGBN(229 + 5 * f, 196 + 7 * f, 146 + 9 * f, 255, 230, 255), {205, 205}},
    {RGBN(54 + 70 * f, 122 + 6 * f, 15 * f, 255, 230, 255), {206, 206}},
    {RGBN(179 + 9 * f, 95 + 5 * f, 147 + 7 * f, 255, 230, 255), {207, 207}},
    {TENS(23 + pw(c10, 4) + c10s, 41 + pw(c10, 3) - 2 * c10s, 54 + pw(c10, 2) - 3 * c10s), {208, 208}},
    {TENS(41 + pw(c10, 3) - 2 * c10s, 23 + pw(c10, 4) + c10s, 54 + pw(c10, 2) - 3 * c10s), {209, 209}},
    {TENS(64 + pw(c10, 2) - 3 * c10s, 23 + pw(c10, 4) + c10s, 47 + pw(c10, 3) - 2 * c10s), {210, 210}},
    {TENS(51 + pw(c10, 2) - 3 * c10s, 45 + pw(c10, 3) + 2 * c10s, 21 + 37 * c10 + 4 * c10s), {211, 211}},
    {TENS(61 + pw(c10, 2) - 3 * c10s, 3 + 53 * c10 - 4 * c10s, 37 + pw(c10, 3) + 2 * c10s), {212, 212}},
    {TENS(54 + pw(c10, 2) + 4 * c10s, 15 + pw(c10, 3) + 2 * c10s, 43 + 47 * c10 - 3 * c10s), {213, 213}},
    {TENS(43 + 47 * c10 - 3 * c10s, 15 + pw(c10, 3) + c10s, 54 + pw(c10, 2) + 2 * c10s), {214, 214}},
    {RGB(f + 30, 240 - f, fold250(2 * f + 60)), {215, 215}},
    {RGB(fold250(2 * f + 60), 240 - f, f + 30), {216, 216}},
    {RGB(absv(185 - 2 * f), f + 30, 256 - f), {217, 217}},
    {RGB(f + 30, 256 - f, absv(185 - 2 * f)), {218, 218}},
    {RGB(256 - f, absv(185 - 2 * f), f + 30), {219, 219}},
    {RGB(f + 30, fold250(2 * f + 60), 240 - f), {220, 220}},
    {RGBN(27 + 41 * f + fS, 133 + pw(f, 3) + fS, 49 + pw(f, 2) + fS, 255, 200, 255), {221, 221}},
    {RGBN(53 + 43 * f + fS, 80 + pw(f, 3) + fS, 34 + pw(f, 2) + fS, 255, 200, 255), {222, 222}},
    {RGBN(17 + 41 * f + fS, 133 + pw(f, 3) + fS, 9 + pw(f, 2) + fS, 255, 200, 255), {223, 223}},
    {RGBN(2 + 39 * f, 166 + pw(f, 3), 72 + pw(f, 2), 255, 200, 255), {224, 224}},
    {RGBN(194 + 34 * f, 63 + pw(f, 3), 141 + pw(f, 2), 255, 200, 255), {225, 225}},
    {RGBN(25 + 27 * f, 142 + pw(f, 3), 68 + pw(f, 2), 255, 200, 255), {226, 226}},
    {RGBN(19 + 45 * f, 65 + pw(f, 3), 76 + pw(f, 2), 255, 200, 255), {227, 227}},
    {RGBN(159 + 8 * f, 137 + pw(f, 3), 68 + pw(f, 2), 255, 200, 255), {228, 228}},
    {RGBN(159 + 48 * f, 62 + pw(f, 3), 138 + pw(f, 2), 255, 200, 255), {229, 229}},
    {RGBN(19 + 30 * f, 163 + pw(f, 3), 149 + pw(f, 2), 255, 200, 255), {230, 230}},
    {RGBN(145 + 10 * f, 120 + pw(f, 3), 50 + pw(f, 2), 255, 200, 255), {231, 231}},
    {RGBN(119 + 53 * f, 18 + pw(f, 3), 24 + pw(f, 2), 255, 200, 255), {232, 232}},
    {RGBN(131 + 43 * f, 133 + pw(f, 3), 3 + pw(f, 2), 255, 200, 255), {233, 233}},
    {opSeededMix, {234, 235}},
    {RGBN(37 + pw(f, 3) + fS, 13 + 41 * f + fS, 29 + pw(f, 2) + fS, 255, 200, 255), {236, 236}},
    {RGBN(180 + 7 * f + fS, 95 + 3 * f + fS, 120 + 4 * f - fS, 255, 255, 255), {237, 237}},
    {RGBN(58 + 3 * f + fS, 35 + 4 * f + fS, 20 + 6 * f - fS, 255, 255, 255), {238, 238}},
    {RGBN(128 + 8 * f + fS, 65 + 3 * f + fS, 90 + 4 * f - fS, 255, 255, 255), {239, 239}},
    {RGBN(17 + pw(f, 2) + fS, 23 + 23 * f + fS, 39 + pw(f, 3) + fS, 255, 200, 255), {240, 240}},
    {RGBN(15 + pw(f, 2) + fS, 26 + 17 * f + fS, 39 + pw(f, 3) + fS, 255, 200, 255), {241, 241}},
    {RGBN(147 + 36 * f + fS, 136 + 31 * f + fS, 129 + 22 * f + fS, 255, 200, 255), {242, 242}},
    {RGBN(64 + 36 * f + fS, 41 + 29 * f + fS, 25 + 22 * f + fS, 255, 200, 255), {243, 243}},
    {RGBN(64 + 37 * f + fS, 41 + 13 * f + fS, 25 + 29 * f + fS, 255, 220, 255), {244, 244}},
    {RGBN(64 + 37 * f + fS, 41 + 7 * f + fS, 9 + 29 * f + fS, 255, 220, 255), {245, 245}},
    {RGBN(69 + 33 * f + fS, 44 + 9 * f + fS, 1 + 27 * f + fS, 255, 200, 255), {246, 246}},
    {RGBN(69 + 33 * f + fS, 44 + 17 * f + fS, 1 + 27 * f + fS, 255, 255, 255), {247, 247}},
    {RGBN(57 + 33 * f + fS, 31 + 21 * f + fS, 76 + 27 * f + fS, 255, 255, 255), {248, 248}},
    {RGBN(57 + 37 * f + fS, 131 + 29 * f + fS, 106 + 24 * f + fS, 255, 255, 255), {249, 249}},
    {RGBN(57 + 25 * f + fS, 131 + 17 * f + fS, 106 + 13 * f + fS, 255, 255, 255), {250, 250}},
    {RGBN(37 + pw(f, 2) + fS, 23 + 31 * f + fS, 29 + pw(f, 3) + fS, 255, 200, 255), {251, 251}},
    {RGBN(64 + 36 * f + fS, 41 + 14 * f + fS, 25 + 22 * f + fS, 255, 200, 255), {252, 252}},
    {RGBN(37 + 41 * f + fS, 13 + pw(f, 3) + fS, 29 + pw(f, 2) + fS, 255, 200, 255), {253, 253}},
    {RGBN(37 + 21 * f + fS, 13 + pw(f, 3) + fS, 29 + pw(f, 2) + fS, 255, 200, 255), {254, 254}},
    {RGBN(37 + 31 * f + fS, 13 + pw(f, 3) + fS, 33 + pw(f, 2) + fS, 255, 200, 255), {255, 255}},
    {CPTS(19, 1, 2, 3), {259, 259}},
    {RGBN(absv(258 - 3 * f), absv(148 - 9 * f), 55 + 6 * f, 255, 230, 255), {260, 260}},
    {CPTS(19, 3, 2, 1), {261, 261}},
    {CPTS(19, 4, 5, 6), {262, 262}},
    {CPTS(19, 6, 5, 4), {263, 263}},
    {CPTS(19, 4, 6, 5), {264, 264}},
    {RGB(palR(S, turn390(f + S.redr)), palR(S, turn390(f + S.greenr)), palR(S, turn390(f + S.bluer))),
     {390, 390}},
    {RGBN(13 + pw(f, 3) + fS, 29 + pw(f, 2) + fS, 37 + 41 * f + fS, 255, 200, 255), {391, 400}},
};

#undef CPTS
#undef TENS
#undef RGBN
#undef RGB
#undef VARS

// The control-point lists, each with an unused element 0.
const std::vector<std::vector<double>> kClrBa = {
    {},
    {0, 3, 14, 7, 155, 183, 84, 240, 255, 40, 205, 167, 209, 15, 249, 71, 79, 237, 41, 255, 88, 127, 0},
    {0, 44, 153, 16, 61, 36, 221, 254, 0, 187, 77, 203, 87, 15, 112, 20, 150, 28, 86, 255, 158, 127, 0},
    {0, 26, 210, 215, 10, 65, 203, 131, 0, 36, 66, 115, 134, 149, 70, 139, 72, 36, 169, 255, 244, 127, 0},
    {0, 123, 5, 7, 171, 51, 239, 216, 84, 93, 240, 247, 88, 86, 157, 25, 139, 232, 252, 255, 28, 127, 45, 0},
    {0, 25, 67, 128, 46, 179, 152, 190, 221, 73, 254, 25, 158, 172, 59, 33, 232, 106, 36, 255, 100, 127, 66, 0},
    {0, 37, 65, 255, 41, 38, 58, 118, 203, 24, 131, 117, 244, 97, 13, 177, 177, 67, 18, 255, 204, 127, 7, 0},
};

// The built-in scheme: the first row whose condition holds sets the channels.
inline void builtinScheme(DrawState& S) {
  // The fractN tests 1 to 4 come before the tests of t, so with n = 2 and t = 1913 the row for 2
  // wins; n = -1 with t = 1913 takes the 1913 row. Here band is the position inside its group of
  // 16, from 0 to 15: f = 35 gives B = 2 and band = 3.
  const double f = S.colorF, B = S.colorB, R = S.colorR, n = S.fractN, t = S.t;
  const double band = f - 16 * B;
  double r, g, b;
  if (n == 1) {
    // For R = 16 and f = 20, B is 1 and band is 4, so the channels are 16 * 2 + 20 = 52, 2 * 4 +
    // 16 = 24 and 74.
    r = R * (B + 1) + 20, g = 2 * band + R, b = 74;
  } else if (n == 2) {
    r = R * (B + 1) + 26, g = 2 * band + R, b = 128 - f;
  } else if (n == 3) {
    r = R * (B + 1) - 30, g = 16 * B, b = 2 * band + R;
  } else if (n == 4) {
    r = R * B + 60, g = 65 - f, b = f + 30;
  } else if (t == 1913) {
    r = 75 - f, g = R * B + 50, b = 2 * band + 40;
  } else if (n == -0.5 || t == 1914 || t == 1919) {
    r = R * B + 25, g = 2 * band + 35, b = 70 - f;
  } else if (n == -1 || t == 1863) {
    r = 100 - f, g = 2 * band + 40, b = R * B + 50;
  } else if (n == 0.5) {
    r = R * B + 40, g = 98 - f, b = 2 * band + 20;
  } else {
    // No condition holds: the channels keep what the previous position or the start values left in
    // them.
    return;
  }
  S.red = r;
  S.green = g;
  S.blue = b;
}

// Appends "r,g,b;" in shortest decimal form to the text output.
void writeTriple(FILE* out, double r, double g, double b) {
  // Room for three numbers and their separators. A whole number below 1e15 takes at most 16
  // characters with its sign and the shortest form of a double at most 24, so to_chars always fits
  // and its error code is not examined.
  char buf[3 * 32 + 4];
  char* p = buf;
  char* end = buf + sizeof buf;
  const double v[3] = {r, g, b};
  for (int k = 0; k < 3; ++k) {
    // Whole numbers in full (1000000, not 1e+06); others in the shortest form
    // that reads back as the same number.
    if (v[k] == std::trunc(v[k]) && std::fabs(v[k]) < 1e15)
      p = std::to_chars(p, end, static_cast<long long>(v[k])).ptr;
    else
      p = std::to_chars(p, end, v[k]).ptr;
    *p++ = k < 2 ? ',' : ';';
  }
  // The buffer has no terminating zero, so the length comes from the write pointer.
  std::fwrite(buf, 1, static_cast<size_t>(p - buf), out);
}

// Whole-number length of the table for a maxiter value (0 when below 1).
size_t tableLength(double maxiter) {
  // Written as a negated test so that NaN also gives an empty table.
  if (!(maxiter >= 1)) return 0;
  // Infinity is caught here as well, before the conversion to size_t, which would be undefined for
  // it.
  if (maxiter > kMaxColorTable)
    vorlStop(fmt("colour table of %.0f entries is too long (at most %.0f)", maxiter, kMaxColorTable));
  return static_cast<size_t>(std::floor(maxiter));
}

}  // namespace

// Folds the channels towards 0..max and then separates red and blue where green is weak. With
// maxima 255, 200, 255 the input 300, 1000, 500 first becomes 45, 400, 245; green is then reduced
// by 2 * 200 to 0, and the result is 45, 0, 245. The order of the steps matters, as later tests
// read channels already changed.
void ColorNormRGB(DrawState& S, double redMax, double greenMax, double blueMax) {
  double red = S.red.value_or(0), green = S.green.value_or(0), blue = S.blue.value_or(0);
  // The count of turns is taken by 255 but each turn removes only the maximum, so a maximum below
  // 255 can leave a value above it, which the later steps handle. Negative input is lifted: -10
  // with maximum 200 has -1 turns and becomes 190. The outer floor makes the channel whole.
  red = std::floor(red - std::floor(red / 255) * redMax);
  green = std::floor(green - std::floor(green / 255) * greenMax);
  blue = std::floor(blue - std::floor(blue / 255) * blueMax);
  // A strongly overshooting green with little red and blue is held at its maximum, keeping a clear
  // green instead of wrapping to something near black: 35, 400, 45 with maximum 200 gives green
  // 200. Any other excess wraps. This must come before the folding of red and blue below, since it
  // tests their values from the first step.
  if (green > greenMax + 20 && red < 40 && blue < 80)
    green = greenMax;
  else if (green > greenMax)
    green = green - std::floor(green / greenMax) * greenMax;
  // A value equal to the maximum stays. With maximum 250, a red of 254 wraps to 4 but 250 remains
  // 250.
  if (red > redMax) red = red - std::floor(red / redMax) * redMax;
  if (blue > blueMax) blue = blue - std::floor(blue / blueMax) * blueMax;
  // Red and blue close together over a weak green are pulled apart by moving the smaller one, or
  // red when they are equal. For 100, 30, 90 the gap is 10 and green is below 80, so blue becomes
  // 30. The absolute value keeps small channels from going negative: 10 becomes 50.
  if ((green < red - 20 && std::fabs(red - blue) < 35) || (green < 40 && std::fabs(red - blue) < 74)) {
    if (blue < red)
      blue = std::fabs(blue - 60);
    else
      red = std::fabs(red - 60);
  }
  S.red = red;
  S.green = green;
  S.blue = blue;
}

// Splits colorF into a ten, rounded up, and the distance to that ten, which is zero or negative.
// Position 25 gives c10 = floor(3.4) = 3 and c10s = -5, and position 30 gives 3 and 0. Red of
// scheme 208 at position 25 is thus 23 + 81 - 5 = 99 before normalising.
void cTens(DrawState& S) {
  S.c10 = std::floor(S.colorF / 10 + 0.9);
  S.c10s = S.colorF - 10 * S.c10;
}

// Finds the control-point segment that colorF lies in and leaves it in crd (positions per
// segment), cri (1-based point) and crm (steps past that point). FromColorToC reads these, so this
// must run first for each position. For colorR = 124 with 10 segments crd is 12, and position 30
// gives cri = 3 and crm = 5.
void FromColorToI(DrawState& S, double colorBn) {
  double crd = std::floor(S.colorR / colorBn);
  // Fewer positions than segments (or no number): one position a segment.
  if (!(crd >= 1)) crd = 1;
  // Positions start at 1, hence the minus one: with crd = 12, position 12 is still in the first
  // segment and position 13 is exactly on the second point.
  const double seg = std::floor((S.colorF - 1) / crd);
  S.crd = crd;
  S.cri = seg + 1;
  S.crm = S.colorF - seg * crd - 1;
}

// Interpolates list ci between point cri and the next one. List 1 has 7 and 155 at points 3 and 4,
// so cri = 3, crm = 5, crd = 12 give 7 + floor(148 * 5 / 13) = 63.
double FromColorToC(const DrawState& S, int ci) {
  // A list number outside ClrBa yields 0, as does list 0, which is an empty placeholder so that
  // numbering can start at 1.
  if (ci < 1 || static_cast<size_t>(ci) >= S.ClrBa.size()) return 0;
  const std::vector<double>& list = S.ClrBa[static_cast<size_t>(ci)];
  const double a = listAt(list, S.cri);
  // On a control point its value is returned unchanged.
  if (S.crm == 0) return a;
  // Dividing by crd + 1 keeps the last step of a segment short of the next point, which the
  // following position then takes exactly. With crd = 12 the last step is 11 / 13 of the way.
  return a + std::floor((listAt(list, S.cri + 1) - a) * S.crm / (S.crd + 1));
}

// Returns a packed colour for a truecolor image and a palette index for a palette image, so the
// result is valid only with the kind of image it was made for.
int32_t imageColor(DrawState& S, gdImagePtr im, double red, double green, double blue) {
  if (gdImageTrueColor(im)) return packColor(red, green, blue);
  auto chan = [](double v) {
    // Negated so that NaN as well as negative channels become 0; converting NaN to int would be
    // undefined.
    if (!(v > 0)) return 0;
    // Schemes may exceed the range, and the palettes hold 256 for white, while gd palette channels
    // end at 255.
    return v >= 255 ? 255 : static_cast<int>(v);
  };
  const int r = chan(red), g = chan(green), b = chan(blue);
  int c = gdImageColorExact(im, r, g, b);
  // Counts requests for colours the palette lacked. gdImageColorResolve adds the colour, or falls
  // back to the closest one once the palette is full; from then on the same missing colour is
  // counted again each time, so this is not a count of distinct colours.
  if (c == -1) {
    S.ColorsCount += 1;
    c = gdImageColorResolve(im, r, g, b);
  }
  return c;
}

// Computes the colour of position colorF into red, green, blue and color. colorB, the number of
// whole groups of 16, is set first because the schemes read it. Channels are not reset between
// calls, so a scheme that sets nothing repeats the previous colour.
void FractColor(DrawState& S) {
  S.colorB = std::floor(S.colorF / 16);
  const double R = S.colorR;
  // Scheme 64 and everything below 32 use the built-in formulas, as does NaN, which fails the
  // second comparison. Other numbers go through the FractalColor table.
  if (R != 64 && R >= 32) {
    // A missing entry or a failing one leaves the channels as they are.
    if (R <= 1e9 && R == std::floor(R)) {
      const int n = static_cast<int>(R);
      if (S.FractalColor.has(n)) {
        // The native function is called directly only when no Lua entry is held for this number; a
        // Lua entry takes precedence and goes through callOp.
        if (Op fn = S.FractalColor.native(n); fn && !S.FractalColor.lua[n]) {
          fn(S);
          S.opfail = nullptr;
        } else {
          // Required by callOp but not read afterwards: a scheme delivers its result through the
          // channels in the state.
          double out = 0;
          callOp(S, S.FractalColor, n, out, S.schemeErr);
        }
      }
    }
  } else {
    builtinScheme(S);
  }
  const double r = S.red.value_or(0), g = S.green.value_or(0), b = S.blue.value_or(0);
  if (S.Im) {
    S.color = imageColor(S, S.Im, r, g, b);
  } else {
    // The triple is written before any clamping, so the text can hold values outside 0..255, such
    // as 256. This happens only when there is no image.
    if (S.filedout) writeTriple(S.filedout, r, g, b);
    S.color = packColor(r, g, b);
  }
}

// Computes positions 1 to maxiter and stores each colour rotated by ColorRd. With colorR = 100 and
// ColorRd = 3 counting starts at 97, so position 1 lands in entry 98, position 3 in entry 100 and
// position 4 in entry 1. ColorRd = 0 stores position 1 in entry 1.
void MakeColorTable(DrawState& S) {
  S.maxiter = S.colorR;
  S.colorF = 0;
  S.colori = S.colorR - S.ColorRd;
  // Keeps the rotation this table was built with, because ColorTableFinish changes ColorRd
  // afterwards.
  S.ColorRdUsed = S.ColorRd;
  if (S.ColorRm) {
    // An explicit length replaces colorR as the table size, while colorR still selects the scheme.
    // A positive loop value grows by one per call: with ColorRm = 200 and a loop value of 1, this
    // table has 201 entries and the next 202.
    S.maxiter = *S.ColorRm + S.ColorRmLoop;
    if (S.ColorRmLoop > 0) S.ColorRmLoop += 1;
  }
  const size_t n = tableLength(S.maxiter);
  const bool text = bool(S.out2txt);
  // One element more than the length, because entries are numbered from 1 and element 0 is unused.
  S.colorA.assign(n + 1, kNaN);
  S.glCr.assign(n + 1, 0);
  S.glCg.assign(n + 1, 0);
  S.glCb.assign(n + 1, 0);
  if (text) {
    S.redA.assign(n + 1, 0);
    S.greenA.assign(n + 1, 0);
    S.blueA.assign(n + 1, 0);
  }
  for (size_t p = 1; p <= n; ++p) {
    S.colorF = static_cast<double>(p);
    // Runs in order of position, not of storage: text triples come out in this order, and a scheme
    // that leaves a channel alone inherits it from the position before.
    FractColor(S);
    S.colori += 1;
    // Advancing past the end returns to entry 1, and a count of exactly 0 stands for the last
    // entry. Counts still below zero are left for wrapPos.
    if (S.colori == 0)
      S.colori = S.maxiter;
    else if (S.colori > S.maxiter)
      S.colori = 1;
    // A start rotation below the table (ColorRd above colorR + 1, left from a
    // longer scheme) still lands every position inside it.
    const size_t k = wrapPos(S.colori, n);
    const double r = S.red.value_or(0), g = S.green.value_or(0), b = S.blue.value_or(0);
    S.colorA[k] = S.color.value_or(0);
    if (text) {
      S.redA[k] = r;
      S.greenA[k] = g;
      S.blueA[k] = b;
    }
    // These lists are indexed by p and not by k, so they hold the colours unrotated, unlike
    // colorA. Dividing by 256 maps the palette white of 256 to exactly 1.
    S.glCr[p] = r / 256;
    S.glCg[p] = g / 256;
    S.glCb[p] = b / 256;
  }
}

// Overwrites the last table entry with the chosen fill entry, then steps the rotation. It reads
// maxiter and colorA as MakeColorTable left them, and the new ColorRd takes effect only in the
// next table.
void ColorTableFinish(DrawState& S) {
  if (S.colorfill && *S.colorfill > 0) {
    const double fill = std::floor(*S.colorfill);
    const double last = std::floor(S.maxiter);
    // A fill entry outside the table leaves the last entry as it is.
    if (colorAHas(S, fill) && last >= 1 && last < static_cast<double>(S.colorA.size()))
      S.colorA[static_cast<size_t>(last)] = S.colorA[static_cast<size_t>(fill)];
  }
  // Passing either end restarts at the other end without carrying the excess: with colorR = 100,
  // 99 + 3 gives 1, not 2, and 2 - 5 gives 100. The lower test needs a negative step, so a
  // rotation of 0 with no step stays 0.
  S.ColorRd += S.ColorRdc;
  if (S.ColorRd > S.colorR)
    S.ColorRd = 1;
  else if (S.ColorRd < 1 && S.ColorRdc < 0)
    S.ColorRd = S.colorR;
}

// Draws the table as one row of pixels at y = 1, entry i in column i, so column 0 and row 0 are
// left alone.
void DrawColorStrip(DrawState& S) {
  if (!S.Im) return;
  // With blending off, a pixel replaces what was there, including its alpha, instead of being
  // mixed with it.
  gdImageAlphaBlending(S.Im, 0);
  // The cap keeps the loop finite and the conversions to int in range even if maxiter holds a huge
  // value.
  const double last = std::min(std::floor(S.maxiter), kMaxColorTable);
  for (double i = 1; i <= last; ++i) {
    if (colorAHas(S, i))
      gdImageSetPixel(S.Im, static_cast<int>(i), 1, colorToGd(S.colorA[static_cast<size_t>(i)]));
    else
      printLine(fmt("no color: %d", static_cast<int>(i)));
  }
}

// Shows the seeds behind the seeded schemes: 234 and 235 use all four, and 390 uses redr, greenr
// and bluer as three offsets into the red list.
void printColorSeeds(DrawState& S, bool leadingBlank) {
  printLine(fmt("%scolor numbers (%.14g,%.14g;%.14g;%.14g)", leadingBlank ? " " : "", S.redr, S.redr2,
                S.greenr, S.bluer));
}

void loadColourSchemes(DrawState& S) {
  // Start white, which is what a scheme number without an entry yields until some scheme has set
  // the channels.
  S.red = 255;
  S.green = 255;
  S.blue = 255;
  S.colorB = 4;
  S.colorF = 0;
  S.c10 = 0;
  S.c10s = 0;
  S.crd = 1;
  S.cri = 1;
  S.crm = 1;
  S.ColorsCount = 0;
  // The state gets its own copy, and FromColorToC reads that copy rather than the constant lists.
  S.ClrBa = kClrBa;
  S.FractalColor.resize(400);
  // Expands the ranges into one entry per scheme number; where ranges overlap, the later row wins.
  // Number 64 is filled too, although FractColor sends 64 to the built-in formulas.
  for (const SchemeRow& row : kSchemes)
    for (const Span& s : {row.s1, row.s2, row.s3})
      for (int k = s.lo; k <= s.hi; ++k) S.FractalColor.set(k, row.op);
  // Done only when a Lua state exists, and after the native entries are in place.
  if (S.L) luaBindOpTable(S, "FractalColor", &S.FractalColor);
}

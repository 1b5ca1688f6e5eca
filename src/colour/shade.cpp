// Shading of fractal points, colour-table sorting, scheme stepping, colouring
// from stored iteration data, re-colouring and the colour-transition run.
#include "colour/shade.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "colour/scheme.hpp"
#include "host/imagefile.hpp"
#include "host/inputfile.hpp"
#include "host/output.hpp"

namespace {

// Arguments count from 1 here, so entry 0 of `args` is out of reach, and a position past the end
// gives no value instead of a failed read.
std::optional<std::string> argAt(const DrawState& S, int n) {
  if (n < 1 || n >= static_cast<int>(S.args.size())) return std::nullopt;
  return S.args[n];
}

// The table holds colours as doubles, so each channel is cut from the packed int. The mask drops
// the alpha byte and the sign bits that the shift brings down.
inline int chR(double c) { return (colorToGd(c) >> 16) & 0xFF; }
inline int chG(double c) { return (colorToGd(c) >> 8) & 0xFF; }
inline int chB(double c) { return colorToGd(c) & 0xFF; }

// Shade value k (1..3) of shadeColorCa; 0 when it does not exist.
inline double shadeValue(const DrawState& S, double k) {
  // Written as a negated range test so that NaN also ends up at 0. A fractional selector is
  // truncated: 2.5 reads slot 2.
  if (!(k >= 1 && k <= 3)) return 0;
  const auto& v = S.shadeColorCa[static_cast<size_t>(k)];
  return v ? *v : 0;
}

// Adds to what the channel already holds, so a second shading pass builds on the first. Which of
// the three shade values is added depends on `shadeColorCredo`. The returned 0 has no meaning; it
// lets the adders share one signature and be chained with the comma operator.
double addRed(DrawState& S) {
  S.red = S.red.value_or(0) + shadeValue(S, S.shadeColorCredo);
  return 0;
}
double addBlue(DrawState& S) {
  S.blue = S.blue.value_or(0) + shadeValue(S, S.shadeColorCblueo);
  return 0;
}
double addGreen(DrawState& S) {
  S.green = S.green.value_or(0) + shadeValue(S, S.shadeColorCgreeno);
  return 0;
}
double addNone(DrawState&) { return 0; }
double addRB(DrawState& S) { return addRed(S), addBlue(S); }
double addRG(DrawState& S) { return addRed(S), addGreen(S); }
double addBG(DrawState& S) { return addBlue(S), addGreen(S); }
double addRGB(DrawState& S) { return addRed(S), addGreen(S), addBlue(S); }

bool lessR(double a, double b) { return chR(a) < chR(b); }
bool lessG(double a, double b) { return chG(a) < chG(b); }
bool lessB(double a, double b) { return chB(a) < chB(b); }
bool lessV(double a, double b) { return a < b; }
bool moreR(double a, double b) { return chR(a) > chR(b); }
bool moreG(double a, double b) { return chG(a) > chG(b); }
bool moreB(double a, double b) { return chB(a) > chB(b); }
bool moreV(double a, double b) { return a > b; }

struct Rgb {
  int r = 0, g = 0, b = 0;
};
// Pixel (x, y) and its channels; reads outside the image give black.
inline int pixelValue(gdImagePtr im, int x, int y) {
  // For a palette image the result is a palette index, not a colour, so callers convert the image
  // first or pass the value through `channels`.
  if (!im || x < 0 || y < 0 || x >= gdImageSX(im) || y >= gdImageSY(im)) return 0;
  return gdImageGetPixel(im, x, y);
}
inline Rgb channels(gdImagePtr im, int c) {
  if (gdImageTrueColor(im)) return {gdTrueColorGetRed(c), gdTrueColorGetGreen(c), gdTrueColorGetBlue(c)};
  return {gdImageRed(im, c), gdImageGreen(im, c), gdImageBlue(im, c)};
}
inline Rgb pixelRgb(gdImagePtr im, int x, int y) {
  if (!im || x < 0 || y < 0 || x >= gdImageSX(im) || y >= gdImageSY(im)) return {};
  return channels(im, gdImageGetPixel(im, x, y));
}

// The table colour of count i, when there is one.
inline bool tableColour(const DrawState& S, double i, double& out) {
  // On false, `out` is left untouched, so callers must test the result before using it.
  if (!colorAHas(S, i)) return false;
  out = S.colorA[static_cast<size_t>(i)];
  return true;
}

void setColorAEntry(DrawState& S, int x, double v) {
  // Positions skipped while growing are filled with NaN, which `colorAHas` reports as missing, so
  // a gap is not mistaken for black.
  if (static_cast<int>(S.colorA.size()) <= x) S.colorA.resize(x + 1, std::nan(""));
  S.colorA[x] = v;
}

// ".jpg" with its dot standing for any character: position of the match or npos.
size_t findJpg(const std::string& s) {
  // Needs one character before "jpg": "a_jpg" matches at 1, while a bare "jpg" does not match.
  for (size_t p = 0; p + 4 <= s.size(); ++p)
    if (s.compare(p + 1, 3, "jpg") == 0) return p;
  return std::string::npos;
}
std::string replaceJpg(const std::string& s, const std::string& with) {
  std::string out;
  size_t p = 0;
  // Replaces every match together with the character before it, so "vorl1.jpg" becomes "vorl1.png"
  // and "a_jpg" becomes "a.png".
  while (p < s.size()) {
    if (p + 4 <= s.size() && s.compare(p + 1, 3, "jpg") == 0) {
      out += with;
      p += 4;
    } else {
      out += s[p++];
    }
  }
  return out;
}

// An image of the given kind; a missing file gives null, and so does one that
// is not a plain file (with a message); a file refused before decoding (too
// large a picture) ends the run with the reason.
gdImagePtr loadChecked(const std::string& name, ImageKind kind) {
  std::string err;
  gdImagePtr im = loadImageChecked(name, err, kind);
  // A prefix test: `rfind` from position 0 can match at the start and nowhere else. This case must
  // come before the general error test below, which would stop the run instead of letting the
  // caller try another format.
  if (err.rfind(notPlainFileMessage(name), 0) == 0) {
    printMessage("colour transition: " + err);
    return nullptr;
  }
  if (!err.empty()) vorlStop("colour transition: " + err);
  return im;
}
// A transition image: as JPEG when the name has ".jpg", otherwise (or when that
// fails) as the PNG of the name with ".jpg" replaced by ".png". Always true colour.
gdImagePtr loadTransitionImage(const std::string& name) {
  gdImagePtr im = nullptr;
  if (findJpg(name) != std::string::npos) im = loadChecked(name, ImageKind::jpeg);
  // A name without a ".jpg" match passes through `replaceJpg` unchanged and is read directly as
  // PNG.
  if (!im) im = loadChecked(replaceJpg(name, ".png"), ImageKind::png);
  if (im && !gdImageTrueColor(im)) gdImagePaletteToTrueColor(im);
  return im;
}

// A shift as a whole number for printing (any size, truncated toward zero).
inline long long shiftText(double v) { return static_cast<long long>(std::trunc(std::clamp(v, -9e18, 9e18))); }
// A shift for the channel arithmetic: beyond +-1000 every channel keeps its
// value anyway (|channel + shift| > 255), so the clamped shift acts the same.
inline int shiftBy(double v) { return static_cast<int>(std::trunc(std::clamp(v, -1000.0, 1000.0))); }

inline void toTrueColour(gdImagePtr im) {
  if (im && !gdImageTrueColor(im)) gdImagePaletteToTrueColor(im);
}

}  // namespace

// Indexed by `ColorSort`: 1..4 sort ascending by red, green, blue or the whole value, 5..8 do the
// same descending. Slot 0 is null and must not be called.
const ColorCompare compareColors[9] = {nullptr, lessR, lessG, lessB, lessV, moreR, moreG, moreB, moreV};

void setupShading(DrawState& S) {
  S.ShadeColorByN.resize(7);
  // The index is a sum of channel bits: 1 red, 2 blue, 4 green. So 5 is red plus green and 6 is
  // blue plus green; the order of this list must keep to that.
  const Op adders[8] = {addNone, addRed, addBlue, addRB, addGreen, addRG, addBG, addRGB};
  for (int k = 0; k <= 7; ++k) S.ShadeColorByN.set(k, adders[k]);
  const double c = S.ColorShadeC;
  // Resolved once from the current `ColorShadeC`; a later change of that field takes effect after
  // another call. A fraction, NaN or a value outside 0..7 selects the adder that does nothing.
  S.ShadeColorByNum = (c >= 0 && c <= 7 && c == std::floor(c)) ? adders[static_cast<int>(c)] : addNone;
}

// Turns a magnitude into a whole number of shade steps in `shadeColor`, with `ColorShade` as the
// upper limit. It overwrites `shade` and `shadeColor`, so a caller that needs an earlier result
// must save it first.
void ShadeByBail(DrawState& S, double m) {
  S.shadeColor = 0;
  const double bail = S.bailout, cs = S.ColorShade;
  // With bailout 4 and `ColorShade` 10, m = 20 has ratio 5, so the step is 4 and the result 5; m =
  // 100 has ratio 25, so the step is 10 and the result 10.
  if (m > bail) S.shade = (m / bail > cs) ? cs : bail;
  else S.shade = bail / 2 / cs;
  if (m < S.shade) {
    // Small magnitudes get a second step that shrinks as the count grows. With bailout 4,
    // `ColorShade` 10 and count 8 it is 0.05, so m = 0.1 gives 2. A magnitude below this step too
    // keeps the 0 set at the start.
    S.shade = bail / S.colorf / cs;
    if (m < S.shade) return;
  }
  S.shadeColor = std::floor(m / S.shade);
  if (S.shadeColor > cs) {
    // Results over the limit are scaled down, first by the scheme number, then by the logarithm.
    // With limit 10 and scheme 64, m = 500 gives 7; m = 1000 would give 15, so its logarithm is
    // used and the result is 3.
    S.shadeCtmp = std::floor(m / S.colorR);
    if (S.shadeCtmp < cs) {
      S.shadeColor = S.shadeCtmp;
    } else {
      S.shadeColor = std::floor(std::log10(m));
      if (S.shadeColor > cs) S.shadeColor = 0;
    }
  }
  // A magnitude that is not a number (or a zero limit) adds no shade.
  if (!std::isfinite(S.shadeColor)) S.shadeColor = 0;
}

// Slot 1 takes the first measure and slot 2 the latest one. Both are stored before slot 3 is
// worked out, because that calculation overwrites `shadeColor`.
void SetColorShadeRGB(DrawState& S) {
  S.shadeColorCa[1] = S.shadeColor0;
  S.shadeColorCa[2] = S.shadeColor;
  // Slot 3, the shade of the product of both magnitudes, is refreshed only if it already holds a
  // value; an empty slot stays empty and counts as 0 in the adders.
  if (S.shadeColorCa[3]) {
    ShadeByBail(S, S.abs2.value_or(0) * S.ord2.value_or(0));
    S.shadeColorCa[3] = S.shadeColor;
  }
  if (S.ShadeColorByNum) S.ShadeColorByNum(S);
}

// Looks up the unshaded colour for count `colorf`, measures the magnitudes, adds the shade to the
// channels and brings them back into 0..255. `ColorPost` sets `abs2` and `ord2` to the squares
// beforehand; the switches below can replace them.
void SetColorShade(DrawState& S) {
  // 1. The table colour.
  const double cf = S.colorf;
  bool have = false;
  if (S.out2txt) {
    // All three lists must reach the count, since they are indexed separately. A NaN count fails
    // the first comparison and takes the error path.
    if (cf >= 1 && cf < static_cast<double>(S.redA.size()) && cf < static_cast<double>(S.greenA.size()) &&
        cf < static_cast<double>(S.blueA.size())) {
      const size_t k = static_cast<size_t>(cf);
      S.red = S.redA[k];
      S.green = S.greenA[k];
      S.blue = S.blueA[k];
      have = true;
    }
  } else {
    double c;
    if (tableColour(S, cf, c)) {
      S.color = c;
      S.red = chR(c);
      S.green = chG(c);
      S.blue = chB(c);
      have = true;
    }
  }
  if (!have) {
    printText(fmt(" color %d err (%d,%d): ", static_cast<int>(cf), static_cast<int>(S.it), static_cast<int>(S.z)));
    printLine(fmt("%.14g", S.abs2.value_or(0)));
    // A count outside the table gives black, unshaded.
    S.red = S.green = S.blue = 0;
    S.color = S.Im ? imageColor(S, S.Im, 0, 0, 0) : 0;
    return;
  }
  // 2.-4. The magnitudes.
  if (S.ShadeCloud) {
    // Uses the sum of the current and previous coordinates, unsquared, in place of the squares.
    S.abs2 = std::fabs(S.abs + S.absold.value_or(0));
    S.ord2 = std::fabs(S.ord + S.ordold.value_or(0));
  }
  // Runs after the cloud step, so with `ColorShadeCbase` set the raw coordinates replace the cloud
  // sums as well.
  if (!S.abs2 || S.ColorShadeCbase) {
    S.abs2 = S.abs;
    S.ord2 = S.ord;
  }
  if (!S.ord2) S.ord2 = S.ord;
  if (S.ShadeSum) S.abs2 = *S.abs2 + *S.ord2;
  // 5. The measures.
  auto measure = [&S] {
    ShadeByBail(S, *S.abs2);
    S.shadeColor0 = S.shadeColor;
    // When the second measure is skipped, `shadeColor` still holds the first one, so slots 1 and 2
    // of the shade values are then equal.
    if (!S.ShadeSum && S.ColorShadeC > 1) ShadeByBail(S, *S.ord2);
  };
  measure();
  // 6. No shade: the table colour stays.
  if (S.shadeColor0 + S.shadeColor == 0) return;
  // 7. Diagnostics.
  if (S.DebugInfo && !S.compiler)
    printLine(fmt("%d: shade color: %.14g %.14g", static_cast<int>(cf), S.shadeColor, *S.abs2));
  // 8. Add the shade values.
  SetColorShadeRGB(S);
  // 9. Second pass on the raw coordinates.
  if (S.ColorShadeCbaseP) {
    // The adders accumulate, so this pass adds the shade of the raw coordinates to channels that
    // already carry the first shade.
    S.abs2 = S.abs;
    S.ord2 = S.ord;
    measure();
    SetColorShadeRGB(S);
  }
  // 10. Overflow: the excess of one channel is taken from another.
  double r = S.red.value_or(0), g = S.green.value_or(0), b = S.blue.value_or(0);
  // The order matters: red spills into blue before blue is tested, and later steps only lower red,
  // so it needs no second test. For example (300, 100, 240) becomes (255, 100, 195). A channel
  // pushed below 0 is raised to 0 at the end.
  if (r > 255) {
    b -= r - 255;
    r = 255;
  }
  if (b > 255) {
    r -= b - 255;
    b = 255;
  }
  if (g > 255) {
    r -= g - 255;
    g = 255;
  }
  r = std::max(r, 0.0);
  g = std::max(g, 0.0);
  b = std::max(b, 0.0);
  S.red = r;
  S.green = g;
  S.blue = b;
  // 11. The image colour.
  if (S.Im) S.color = imageColor(S, S.Im, r, g, b);
}

void ColorSortTable(DrawState& S) {
  const double k = S.ColorSort;
  // Fewer than three elements means at most one real entry, since element 0 is not part of the
  // table.
  if (!(k >= 1 && k <= 8) || S.colorA.size() < 3) return;
  ColorCompare cmp = compareColors[static_cast<int>(k)];
  // Element 0 stays in place because positions count from 1. The stable sort keeps entries with
  // equal keys, such as the same red, in their former order.
  std::stable_sort(S.colorA.begin() + 1, S.colorA.end(), cmp);
}

// Without `ColorRb` the scheme number comes from argument 5, and a missing or unreadable argument
// leaves it as it was. With `ColorRb` every call moves the number on by `ColorRc`.
void ColorNumSet(DrawState& S) {
  if (!S.ColorRb) {
    if (auto a5 = argAt(S, 5))
      if (auto v = toNumber(*a5)) S.colorR = *v;
  } else {
    const double rc = S.ColorRc.value_or(0);
    S.colorR = *S.ColorRb + rc;
    S.ColorRb = S.colorR;
    // Reaching or passing the end zeroes the step, so later calls repeat the last number. From 60
    // by 2 to 64 gives 62, 64, 64; from 60 by 3 gives 63, 66, 66, as an overshoot is not cut back.
    if (S.ColorRe && ((rc > 0 && S.colorR >= *S.ColorRe) || (rc < 0 && S.colorR <= *S.ColorRe) ||
                      S.colorR == *S.ColorRe))
      S.ColorRc = 0;
  }
  if (std::isnan(S.colorR)) S.colorR = 64;
}

// Reads the strip in row 1, where `DrawColorStrip` paints the table, and fills both directions:
// position to colour in `colorA` and colour to position in `colorI`. `RecolorImage` relies on the
// second to recognise pixels.
void GetColorAfromImage(DrawState& S) {
  if (!S.Im) return;
  // Must precede the reading, so that the keys of `colorI` are packed colours and not palette
  // indices.
  toTrueColour(S.Im);
  for (int x = 1; x <= 256; ++x) {
    const int c = pixelValue(S.Im, x, 1);
    const Rgb p = channels(S.Im, c);
    // Near-black pixels, including reads past the image edge, count as no entry, and the table
    // keeps what it had there.
    if (p.r + p.g + p.b > 3) {
      setColorAEntry(S, x, c);
      S.colorI.set(c, x);
    }
  }
}

// Parses the shifts from argument 7 after dropping separators and raising case: "red=-20;blue:15"
// becomes "RED-20BLUE15", giving red -20 and blue 15. All shifts are reset first, so a missing
// argument means no shift.
void ColorShiftArgs(DrawState& S) {
  S.redshift = S.greenshift = S.blueshift = 0;
  S.colorshift = false;
  std::optional<std::string> a7 = argAt(S, 7);
  if (!a7) return;
  std::string s;
  for (char ch : *a7) {
    if (ch == '=' || ch == ';' || ch == ',' || ch == ':') continue;
    s += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  auto isLetter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
  // "<NAME>%A+": the first occurrence followed by at least one non-letter.
  auto shiftOf = [&](const std::string& name) -> double {
    for (size_t p = s.find(name); p != std::string::npos; p = s.find(name, p + 1)) {
      size_t q = p + name.size();
      size_t e = q;
      while (e < s.size() && !isLetter(s[e])) ++e;
      // A name directly followed by another letter is not a setting; the search goes on to its
      // next occurrence.
      if (e == q) continue;
      std::optional<double> v = toNumber(s.substr(q, e - q));
      return v ? *v : 0;
    }
    return 0;
  };
  S.redshift = shiftOf("RED");
  S.greenshift = shiftOf("GREEN");
  S.blueshift = shiftOf("BLUE");
  if (S.redshift != 0 || S.greenshift != 0 || S.blueshift != 0) {
    S.colorshift = true;
    std::string line = "Color Shift :";
    if (S.redshift != 0) line += fmt(" red %lld", shiftText(S.redshift));
    if (S.greenshift != 0) line += fmt(" green %lld", shiftText(S.greenshift));
    if (S.blueshift != 0) line += fmt(" blue %lld", shiftText(S.blueshift));
    printLine(line);
  }
}

// Works in one of two ways. With a shift, channels are moved and `colorI` serves as a cache from
// old to new colour; without one, `colorI` gives the table position of a pixel's colour and the
// pixel takes the current table colour there.
void RecolorImage(DrawState& S) {
  ColorShiftArgs(S);
  gdImagePtr im = S.Im;
  if (!im) return;
  toTrueColour(im);
  const int w = gdImageSX(im), h = gdImageSY(im);
  const bool shift = static_cast<bool>(S.colorshift);
  const int rs = shiftBy(S.redshift), gs = shiftBy(S.greenshift), bs = shiftBy(S.blueshift);
  // Row 0 and column 0 are not visited; reads past the edge would be black.
  for (int y = 1; y < h; ++y) {
    for (int x = 1; x < w; ++x) {
      const int c = gdImageGetPixel(im, x, y);
      const double* known = S.colorI.find(c);
      if (shift) {
        // Values up to 256 may be strip positions stored by `GetColorAfromImage`, so only larger
        // ones are taken as cached colours.
        if (known && *known > 256) {
          gdImageSetPixel(im, x, y, colorToGd(*known));
          continue;
        }
        const Rgb p = channels(im, c);
        if (p.r + p.g + p.b <= 15) continue;
        auto shifted = [](int ch, int d) {
          // A negative sum is reflected and one above 255 leaves the channel alone: 10 shifted by
          // -30 gives 20, 240 shifted by 30 stays 240.
          int v = std::abs(ch + d);
          return v > 255 ? ch : v;
        };
        const int nr = shifted(p.r, rs), ng = shifted(p.g, gs), nb = shifted(p.b, bs);
        const int nc = gdImageColorResolve(im, nr, ng, nb);
        gdImageSetPixel(im, x, y, nc);
        S.colorI.set(c, nc);
        if (S.DebugInfo)
          printText(fmt("shift %d,%d,%d to %d,%d,%d ", p.r, p.g, p.b, p.r + rs, p.g + gs, p.b + bs));
      } else if (known) {
        double nc;
        if (tableColour(S, *known, nc)) gdImageSetPixel(im, x, y, colorToGd(nc));
      }
    }
  }
}

// Colours one point from its iteration data. A `ColorPostColour` hook comes first, then shading,
// then the plain table lookup. `ptime` gathers the milliseconds spent on choosing the colour,
// without the pixel write.
void ColorPost(DrawState& S, int ii, int iy) {
  const auto t0 = std::chrono::steady_clock::now();
  S.abs2 = S.abs * S.abs;
  S.ord2 = S.ord * S.ord;
  bool have = true;
  if (S.ColorPostColour) {
    S.ColorPostColour(S);
  } else if (S.ColorShade > 0) {
    SetColorShade(S);
  } else if (S.out2txt) {
    const double cf = S.colorf;
    if (cf >= 1 && cf < static_cast<double>(S.redA.size())) {
      const size_t k = static_cast<size_t>(cf);
      S.red = S.redA[k];
      S.green = k < S.greenA.size() ? S.greenA[k] : 0;
      S.blue = k < S.blueA.size() ? S.blueA[k] : 0;
    }
  } else {
    double c;
    // A count with no table entry leaves the pixel unpainted instead of drawing the colour of the
    // previous point.
    have = tableColour(S, S.colorf, c);
    if (have) S.color = c;
  }
  S.ptime += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (S.Im && have && S.color) gdImageSetPixel(S.Im, ii, iy, colorToGd(*S.color));
  // Keeps the raw data by row and column, growing on demand, so that the point can be coloured
  // again without iterating. Skipped cells keep their default record.
  if (S.recolor && !S.recolortable && ii >= 0 && iy >= 0) {
    if (static_cast<int>(S.recolorRec.size()) <= iy) S.recolorRec.resize(iy + 1);
    auto& row = S.recolorRec[iy];
    if (static_cast<int>(row.size()) <= ii) row.resize(ii + 1);
    row[ii] = {S.colorf, S.abs, S.ord, true};
  }
}

// Writes `colorToIr` numbered JPEG frames. With an end image, pixels fade toward the pixel at the
// same place; without one, the strip fades toward the colour table and pixels follow the strip
// entry they match.
void ColorTransitionRun(DrawState& S) {
  const int n = static_cast<int>(S.colorToIr);
  // Clears old entries in this range, which could otherwise be read as strip positions further
  // down.
  for (int k = 1; k <= 512; ++k) S.colorI.set(k, 0);
  std::string startName = "vorl1.jpg";
  std::optional<std::string> endName;
  auto strip = [](const std::string& s, const std::string& what) {
    std::string out = s;
    for (size_t p; (p = out.find(what)) != std::string::npos;) out.erase(p, what.size());
    return out;
  };
  for (int i = 6; i <= 30; ++i) {
    std::optional<std::string> a = argAt(S, i);
    if (!a) continue;
    if (a->find("-csfile") != std::string::npos) startName = strip(*a, "-csfile:");
    if (a->find("-cefile") != std::string::npos) endName = strip(*a, "-cefile:");
  }
  // An end image left from before must go even when no new one is named, because its presence
  // decides how the frames are made.
  if (S.Im2) {
    gdImageDestroy(S.Im2);
    S.Im2 = nullptr;
  }
  if (endName) {
    S.Im2 = loadTransitionImage(*endName);
    if (!S.Im2) vorlStop("colour transition: cannot load the end image \"" + *endName + "\"");
  }
  const int stripLen = static_cast<int>(S.colorR);
  for (int c = 1; c <= n; ++c) {
    // Loaded anew for every frame because the loop paints into it. The fade is thus measured from
    // the original colours and does not build up from frame to frame.
    gdImagePtr im = loadTransitionImage(startName);
    if (!im) vorlStop("colour transition: cannot load the start image \"" + startName + "\"");
    gdImageAlphaBlending(im, 0);
    // The strip: the start image's colours faded toward the colour table.
    if (static_cast<int>(S.colorAb.size()) <= stripLen) S.colorAb.resize(std::max(stripLen, 0) + 1, std::nan(""));
    for (int x = 1; x <= stripLen; ++x) {
      const Rgb p = pixelRgb(im, x, 1);
      // The key is the XOR of the original channels, taken before the strip pixel is overwritten:
      // (200, 100, 50) gives 158. Keys lie in 0..255, so different colours can share one.
      S.colorI.set(p.r ^ p.g ^ p.b, x);
      double tc;
      // A strip position past the table keeps the image's own colour.
      Rgb q = tableColour(S, x, tc) ? Rgb{chR(tc), chG(tc), chB(tc)} : p;
      // The divisor is n + 1, so the last frame stops one step short of the target. With 4 frames,
      // a channel going from 100 to 200 is 140 in frame 2 and 180 in frame 4.
      const int nc = gdImageColorResolve(im, static_cast<int>(ColorToC(p.r, q.r, c, n)),
                                         static_cast<int>(ColorToC(p.g, q.g, c, n)),
                                         static_cast<int>(ColorToC(p.b, q.b, c, n)));
      S.colorAb[x] = nc;
      gdImageSetPixel(im, x, 1, nc);
    }
    const int w = gdImageSX(im), h = gdImageSY(im);
    // Starts below the strip in row 1, so its freshly faded colours are not processed a second
    // time.
    for (int y = 5; y < h; ++y) {
      for (int x = 1; x < w; ++x) {
        const int pc = gdImageGetPixel(im, x, y);
        const Rgb p = channels(im, pc);
        int nc;
        if (S.Im2) {
          // Where the end image is smaller than the start image, the missing pixels read as black
          // and the frame fades to black there.
          const Rgb q = pixelRgb(S.Im2, x, y);
          nc = gdImageColorResolve(im, static_cast<int>(ColorToC(p.r, q.r, c, n)),
                                   static_cast<int>(ColorToC(p.g, q.g, c, n)),
                                   static_cast<int>(ColorToC(p.b, q.b, c, n)));
        } else {
          const double* idx = S.colorI.find(p.r ^ p.g ^ p.b);
          const double k = idx ? *idx : 0;
          if (k >= 1 && k < static_cast<double>(S.colorAb.size()) && !std::isnan(S.colorAb[static_cast<size_t>(k)])) {
            nc = colorToGd(S.colorAb[static_cast<size_t>(k)]);
          } else if (p.r + p.g + p.b < 5) {
            nc = 0;
          } else {
            // A colour with no strip entry that is not near black keeps its value and is listed
            // with its position and channels.
            nc = pc;
            printLine(fmt(" %d,%d:%d,%d,%d;", x, y, p.r, p.g, p.b));
          }
        }
        gdImageSetPixel(im, x, y, nc);
      }
    }
    const std::string out = std::to_string(c) + ".jpg";
    // Frames go to the working directory as 1.jpg, 2.jpg and so on, replacing existing files of
    // those names.
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) {
      gdImageDestroy(im);
      vorlStop("colour transition: cannot write \"" + out + "\"");
    }
    gdImageJpeg(im, f, 100);
    std::fclose(f);
    gdImageDestroy(im);
  }
}

// The image pass: start of a ring, one point, the colour of a count.
#include <cmath>
#include <cstdio>
#include <string>

#include "cli/args.hpp"
#include "colour/scheme.hpp"
#include "colour/shade.hpp"
#include "engine/draw.hpp"
#include "engine/pass_inline.hpp"
#include "host/output.hpp"
#include "methods/fractal_lanes.hpp"
#include "methods/vorlfunc.hpp"

namespace {

// Ring colour counter: +1, and 255 becomes 2.
inline double nextCounter(double v) {
  v += 1;
  return v >= 255 ? 2 : v;
}

int rnd(double n) { return static_cast<int>(vorlRandom(n)); }

// Pixel (x, y) of an image as (r, g, b); black outside the image.
inline void pixelRGB(gdImagePtr im, int x, int y, int& r, int& g, int& b) {
  if (!im || x < 0 || y < 0 || x >= gdImageSX(im) || y >= gdImageSY(im)) {
    r = g = b = 0;
    return;
  }
  int c = gdImageGetPixel(im, x, y);
  r = gdImageRed(im, c);
  g = gdImageGreen(im, c);
  b = gdImageBlue(im, c);
}

std::string coordText(double v, const std::string& err) { return std::isnan(v) && !err.empty() ? err : shortNum(v); }

// A point that failed: an operation failed or gave no number, or a step of a
// fractal driver raised an error. Counted for the image; the first of the
// image is printed on a line of its own, as "<z>,<it> <colorf>: " and the
// failure: "value err: <a>,<b>" (an error text in place of a coordinate) or
// "step err: <entry>: <message>".
[[gnu::noinline, gnu::cold]] void failedPoint(DrawState& S) {
  S.failedPoints += 1;
  if (S.failedPointErr.empty()) {
    const bool valueErr = !S.aErr.empty() || !S.bErr.empty() || !bool(S.stepFail);
    std::string text = valueErr ? "value err: " + coordText(S.a, S.aErr) + "," + coordText(S.b, S.bErr)
                                : "step err: " + S.stepErr;
    endOpenLine();
    printLine(fmt("%lld,%lld %lld: ", static_cast<long long>(S.z), static_cast<long long>(S.it),
                  static_cast<long long>(S.colorf)) +
              text);
    S.failedPointErr = std::move(text);
  }
  S.aErr.clear();
  S.bErr.clear();
  S.stepFail = false;
}

void resetFailedPoints(DrawState& S) {
  S.imagePoints = 0;
  S.failedPoints = 0;
  S.failedPointErr.clear();
  S.stepFail = false;
}

bool modeWordIs(const DrawState& S, const char* w) {
  auto a = rawArg(S, static_cast<int>(S.optionS));
  return a && *a == w;
}

}  // namespace

double trunc4(double v) { return std::floor(v * 10000) / 10000; }

void VorlColor(DrawState& S) {
  int cf = static_cast<int>(S.colorf);
  // 1. A texture image for this count.
  if (cf >= 0 && cf < static_cast<int>(S.texture.size()) && S.texture[cf]) {
    int r, g, b;
    pixelRGB(S.texture[cf], static_cast<int>(S.it) + 1, static_cast<int>(S.z), r, g, b);
    if (S.Im) S.color = gdImageColorResolve(S.Im, r, g, b);
    return;
  }
  // 2. Shading.
  if (S.ColorShade > 0) {
    SetColorShade(S);
    return;
  }
  // 3. The colour table.
  if (S.Im) {
    if (hasColorA(S, cf))
      S.color = S.colorA[cf];
    else
      S.color.reset();
    return;
  }
  // 4. Text output: the channels of the table.
  if (cf >= 0 && cf < static_cast<int>(S.redA.size())) {
    S.red = S.redA[cf];
    S.green = S.greenA[cf];
    S.blue = S.blueA[cf];
  }
}

void advanceRingColours(DrawState& S, double rings) {
  for (double k = 0; k < rings; ++k) {
    S.pixcol = nextCounter(S.pixcol);
    if (S.screensaver) {
      S.pixcolg = nextCounter(S.pixcolg);
      S.pixcolb = nextCounter(S.pixcolb);
    } else {
      S.pixcolg = S.pixcol + 1;
      S.pixcolb = S.pixcol + 2;
    }
  }
}

void VorlImage(DrawState& S) {
  bool ringAnim = S.tim && S.gifImageOut;
  // 1. The previous frame keeps the palette of the current one.
  if (ringAnim && S.pim) gdImagePaletteCopy(S.pim, S.tim);
  // 2.
  S.i = 0;
  S.z += 1;
  if (S.z <= 1) resetFailedPoints(S);
  // A step failure from outside the pass (the first point, the empty-fractal
  // probe) is not a point of this image.
  S.stepFail = false;
  // 3. Ring colour counters.
  advanceRingColours(S, 1);
  // 4. Ring colour.
  double redm = S.redm.value_or(125), greenm = S.greenm.value_or(177), bluem = S.bluem.value_or(190);
  S.red = S.pixcol < redm ? S.pixcol : S.pixcol - redm;
  S.green = S.pixcolg < greenm ? greenm - S.pixcolg : S.pixcolg - greenm;
  S.blue = S.pixcolb < bluem ? bluem - S.pixcolb : S.pixcolb;
  bool fract = bool(S.fract);
  gdImagePtr im = S.Im;
  int r = static_cast<int>(*S.red), g = static_cast<int>(*S.green), b = static_cast<int>(*S.blue);
  // 5. Curves: from the colour scheme above 64 colours, else the ring colour.
  if (!fract) {
    if (S.colorR > 64) {
      S.colorF += 1;
      if (S.colorF > S.colorR) {
        S.colorF = 1;
        if (hasColorA(S, 1))
          S.color = S.colorA[1];
        else
          S.color.reset();
      } else {
        FractColor(S);
        int n = static_cast<int>(S.colorF);
        if (S.color) {
          if (n >= static_cast<int>(S.colorA.size())) S.colorA.resize(n + 1, NAN);
          S.colorA[n] = *S.color;
        }
      }
    } else if (im) {
      S.color = gdImageColorResolve(im, r, g, b);
    }
  }
  // 6. Per-ring animation colour.
  if (ringAnim) {
    int c = gdImageColorAllocate(S.tim, r & 255, g & 255, b & 255);
    if (c < 0) c = gdImageColorClosestHWB(S.tim, r, g, b);
    S.colorGif = c;
  }
  // 7. The image's ring colour.
  if (im) {
    if (!S.color || modeWordIs(S, "random")) {
      int c = gdImageColorAllocate(im, rnd(255), rnd(255), rnd(255));
      if (c < 0) c = gdImageColorClosestHWB(im, r, g, b);
      if (c < 0) vorlStop("can't get color");
      S.color = c;
    }
    if (!fract) gdImageColorTransparent(im, static_cast<int>(*S.color));
  } else if (S.filedout) {
    std::fputc('\n', S.filedout);
  }
  // 8. Ring colour of the 3D model.
  const size_t zi = S.z >= 0 && S.z < 1e7 ? static_cast<size_t>(S.z) : 0;
  if (!fract && (S.gl3D || S.flat_rot || S.compareSame)) {
    S.glColor = {r / 256.0, g / 256.0, b / 256.0};
    if (S.glCr.size() <= zi) S.glCr.resize(zi + 1, 0);
    if (S.glCg.size() <= zi) S.glCg.resize(zi + 1, 0);
    if (S.glCb.size() <= zi) S.glCb.resize(zi + 1, 0);
    S.glCr[zi] = S.glColor[0];
    S.glCg[zi] = S.glColor[1];
    S.glCb[zi] = S.glColor[2];
  }
  // 9. Pattern method.
  if (!S.fractal.empty()) {
    S.shortLine = false;
    S.ord = 0;
  }
  // 10. Fractals: next row of the plane.
  if (fract) {
    S.d0 += S.dy;
    S.c0 = S.xmin;
    S.colorf = 0;
    S.shortLine = false;
    S.a = S.axb.value_or(0);
  }
  // 11. The ring's entry of the 3D model: two zero points to start with.
  if (S.glXYZ.size() <= zi) S.glXYZ.resize(zi + 1);
  if (S.glXYZ[zi].size() < 3) S.glXYZ[zi].resize(3, {0, 0, 0});
}

namespace {

// A fractal point: skip rule, fill, colour, pixel or text record.
inline void fractalPoint(DrawState& S) {
  if (S.i == S.step) S.shortLine = false;
  const double cf = S.colorf;
  const double maxiter = S.maxiter;
  // The text part of a split image holds a record for every point, so that
  // the merge finds each column in its place.
  const bool partText = !S.Im && S.filedout && S.part > 0;
  if (fractalPointSkipped(S, cf)) {
    S.shortLine = false;
    if (partText) std::fprintf(S.filedout, "%d,%.4f,%.4f ", static_cast<int>(S.colorf), S.abs, S.ord);
    return;
  }
  S.shortLine = true;
  int n = static_cast<int>(cf);
  if (!hasColorA(S, n)) {
    printLine(fmt("%lld color is not defined", static_cast<long long>(cf)));
    if (partText) std::fprintf(S.filedout, "%d,%.4f,%.4f ", static_cast<int>(S.colorf), S.abs, S.ord);
    return;
  }
  if (S.colorfill && *S.colorfill == -1 && cf == maxiter) {
    if (S.ImSrc) {
      int r, g, b;
      pixelRGB(S.ImSrc, static_cast<int>(S.it) + 1, static_cast<int>(S.z), r, g, b);
      S.color = gdTrueColor(r, g, b);
    } else if (S.fillFun || S.fillFunN > 0) {
      // The fill method evaluates the point again; only its count and final
      // value are kept, its column is not used.
      S.c0 -= S.dx;
      if (S.fillFun) {
        S.opfail = nullptr;
        S.fillFun(S);
        S.opfail = nullptr;
      } else {
        double unused = 0;
        callOp(S, S.abssis, S.fillFunN, unused, S.aErr);
        S.aErr.clear();
      }
      S.stepFail = false;
    }
  } else if (S.Im && S.ColorShade <= 0 && S.texture.empty()) {
    S.color = S.colorA[n];  // the common case of VorlColor
  } else {
    VorlColor(S);
  }
  if (!S.color && S.Im)
    printText(fmt("%lld,%lld %lld: shade(%lld) ", static_cast<long long>(S.z), static_cast<long long>(S.it),
                  static_cast<long long>(S.colorf), static_cast<long long>(S.shadeColor)) +
              (S.abs2 ? shortNum(*S.abs2) : std::string("nil")));
  int px = 0, py = 0;
  bool ok = toPix(S.a, px) && toPix(S.b, py);
  if (S.Im) {
    // A point that is no number or lies outside the image is not drawn.
    if (ok && S.color) putPixel(S.Im, px, py, static_cast<int>(*S.color));
  } else if (S.filedout) {
    std::fprintf(S.filedout, "%d,%.4f,%.4f ", static_cast<int>(S.colorf), S.abs, S.ord);
  }
}

// A cell of the pattern method: drawn when set, then three cells inverted.
inline void patternPoint(DrawState& S) {
  double o = S.ord;
  if (!(o >= 1 && o < 1e7)) return;
  size_t k = static_cast<size_t>(o);
  if (S.fractal.size() < k + 2) S.fractal.resize(k + 2);
  if (!bool(S.fractal[k])) return;
  S.shortLine = true;
  int px = 0, py = 0;
  if (S.Im) {
    if (toPix(S.a, px) && toPix(S.b, py) && S.color) gdImageSetPixel(S.Im, px, py, static_cast<int>(*S.color));
  } else if (S.filedout) {
    std::fprintf(S.filedout, "%d ", static_cast<int>(S.colorf));
  }
  for (size_t q = k - 1; q <= k + 1; ++q) S.fractal[q] = !bool(S.fractal[q]);
}

// A curve segment, squashed vertically by 1.2.
inline void curvePoint(DrawState& S, double a1, double b1) {
  S.b2 = S.b / 1.2;
  int x0, y0, x1, y1;
  bool ok = toPix(S.a, x1) && toPix(std::floor(S.b2), y1);
  if (!ok) {
    S.shortLine = false;
    return;
  }
  bool prevOk = toPix(a1, x0) && toPix(std::floor(b1 / 1.2), y0);
  if (!prevOk || std::fabs(a1 - S.a) > S.xd.value_or(S.x) || std::fabs(b1 - S.b) > S.yd.value_or(S.y)) {
    S.shortLine = false;
  } else {
    S.shortLine = true;
    if (S.Im && S.color) gdImageLine(S.Im, x0, y0, x1, y1, static_cast<int>(*S.color));
  }
  if (S.Im) gdImageSetPixel(S.Im, x1, y1, static_cast<int>(S.black.value_or(0)));
  if (S.tim && S.gifImageOut && prevOk && S.colorGif) {
    gdImageLine(S.tim, static_cast<int>(std::floor((a1 - 100) * 4 / 5)),
                static_cast<int>(std::floor((b1 - 50) * 4 / 5)), static_cast<int>(std::floor((S.a - 100) * 4 / 5)),
                static_cast<int>(std::floor((S.b - 50) * 4 / 5)), static_cast<int>(*S.colorGif));
  }
}

}  // namespace

void VorlCycle(DrawState& S) {
  // 1. Advance the angles; remember the previous point.
  S.i += S.step;
  S.j += S.stepy;
  const double a1 = S.a, b1 = S.b;
  S.a1 = a1;
  S.b1 = b1;
  const bool fract = bool(S.fract);
  // 2. Parameters driven by a source image.
  if (fract && S.ImSrc && !(S.colorfill && *S.colorfill == -1)) {
    int r, g, b;
    pixelRGB(S.ImSrc, static_cast<int>(S.it) + 1, static_cast<int>(S.z), r, g, b);
    double k = S.SrcParamNum;
    S.ix = r ? S.i0x + k / r : S.i0x;
    S.iy = g ? S.i0y + k / g : S.i0y;
    S.fpar3 = b ? S.fpar03 + k / b : S.fpar03;
  }
  // 3. The method's pixel.
  const int t = static_cast<int>(S.t);
  pointOp(S, S.abssis, t, S.a, S.aErr);
  pointOp(S, S.yord, t, S.b, S.bErr);
  S.imagePoints += 1;
  if (bool(S.stepFail) || std::isnan(S.a) || std::isnan(S.b)) failedPoint(S);
  // 4.-6. Draw in the method's style.
  if (fract)
    fractalPoint(S);
  else if (!S.fractal.empty())
    patternPoint(S);
  else
    curvePoint(S, a1, b1);
}

bool fractalRing(DrawState& S, double limit, double ite) {
  if (!S.fract || !S.Im || S.ImSrc || S.colorfill || S.ColorShade > 0 || !S.texture.empty() ||
      bool(S.stepFail) || !(S.step > 0))
    return false;
  const int t = static_cast<int>(S.t);
  if (!S.yord.inRange(t) || S.yord.fn[t] != fractalRowOp() || S.yord.lua[t]) return false;
  if (std::isnan(S.a) || std::isnan(S.z)) return false;
  // The points of the ring, with the angles and the point counter as the
  // loop steps them.
  const double step = S.step, stepy = S.stepy;
  double i = S.i, j = S.j, it = S.it;
  int n = 0;
  do {
    i += step;
    j += stepy;
    it += 1;
    ++n;
  } while (!(i >= limit || it >= ite) && n < (1 << 24));
  if (!(i >= limit || it >= ite)) return false;
  thread_local std::vector<double> counts;
  if (counts.size() < static_cast<size_t>(n)) counts.resize(n);
  if (!fractal::laneRow(S, t, n, counts.data())) return false;
  // The pass over the points: the y operation (the row), the skip rule, the
  // colour and the pixel, as fractalPoint does them in the common case.
  const double a0 = S.a, row = std::floor(S.z + 20);
  Flag shortLine = S.shortLine;
  int lastColor = -1;  // colour index of the last point drawn
  const FractalSkip skip = fractalSkip(S);
  gdImagePtr im = S.Im;
  int py = 0;
  const bool rowOk = toPix(row, py);
  // Whole-number columns (the common case) are a0 + 1, a0 + 2, ... exactly
  // and step as ints; else each column is the one before plus 1, as the x
  // operation returns it.
  const bool whole = a0 == std::floor(a0) && std::fabs(a0) + n < 1e8;
  const int px0 = whole ? static_cast<int>(a0) : 0;
  double a = a0, a1 = a0;
  for (int k = 0; k < n; ++k) {
    if (!whole) {
      a1 = a;
      a = a1 + 1;
    }
    const double cf = counts[k];
    if (skip.skips(cf)) {
      shortLine = false;
      continue;
    }
    shortLine = true;
    const int c = static_cast<int>(cf);
    if (!hasColorA(S, c)) {
      printLine(fmt("%lld color is not defined", static_cast<long long>(cf)));
      continue;
    }
    lastColor = c;
    int px = px0 + k + 1;
    if (rowOk && (whole || toPix(a, px))) putPixel(im, px, py, static_cast<int>(S.colorA[c]));
  }
  if (whole) {
    a = a0 + n;
    a1 = a0 + (n - 1);
  }
  S.b1 = n > 1 ? row : S.b;
  S.i = i;
  S.j = j;
  S.it = it;
  S.a1 = a1;
  S.a = a;
  S.b = row;
  S.imagePoints += n;
  S.shortLine = shortLine;
  if (lastColor >= 0) S.color = S.colorA[lastColor];
  return true;
}

void FailedPointsEnd(DrawState& S) {
  const bool all = S.imagePoints > 0 && S.failedPoints >= S.imagePoints;
  std::string err = std::move(S.failedPointErr);
  resetFailedPoints(S);
  if (all)
    methodStop(fmt("method %lld failed at every point of the image: ", static_cast<long long>(S.t)) + err);
}

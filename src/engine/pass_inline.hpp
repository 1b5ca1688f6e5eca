#pragma once
// Small helpers of the image pass that the per-point path inlines.
#include <cmath>
#include <string>

#include "ext/lua_glue.hpp"
#include "host/state.hpp"

// After the image's points: when every point of the image failed, stops the
// run with the first failure (the pass printed it when it happened). Clears
// the image's counts.
void FailedPointsEnd(DrawState& S);

// Whether the colour table has an entry for count n.
inline bool hasColorA(const DrawState& S, int n) {
  return n >= 0 && n < static_cast<int>(S.colorA.size()) && !std::isnan(S.colorA[n]);
}

// Which fractal points are left undrawn (the background shows): counts
// below 2 (below 4 on smaller canvases, the 3D model or with the skip
// option) and the points that never escaped (count maxiter); none on other
// canvas sizes or when a fill is asked.
struct FractalSkip {
  double low, maxiter;
  bool top;
  bool skips(double cf) const { return cf < low || (top && cf == maxiter); }
};
inline FractalSkip fractalSkip(const DrawState& S) {
  const double size = S.screensize.value_or(S.xw);
  const bool gl3D = bool(S.gl3D);
  const bool small = gl3D || S.fractBskip || size < 1024;
  const bool large = !gl3D && size == 1024;
  const bool any = !S.colorfill && (small || large);
  return {any ? (small ? 4.0 : 2.0) : -INFINITY, S.maxiter, any};
}

// Whether a fractal point with count cf is left undrawn.
inline bool fractalPointSkipped(const DrawState& S, double cf) { return fractalSkip(S).skips(cf); }

// Protected call of operation n of a table. A native operation is called
// directly; on failure out is NaN and err holds the message.
inline void pointOp(DrawState& S, const OpTable<Op>& tab, int n, double& out, std::string& err) {
  if (n >= 0 && n < tab.size() && tab.fn[n] && !tab.lua[n]) {
    S.opfail = nullptr;
    out = tab.fn[n](S);
    if (!S.opfail) return;
    err = S.opfail;
    S.opfail = nullptr;
    out = NAN;
    return;
  }
  double v = 0;
  if (callOp(S, tab, n, v, err) == OpResult::ok) {
    out = v;
  } else {
    out = NAN;
  }
}

// A coordinate as a pixel index: false when it is no finite number or lies
// so far outside any image that it cannot be a pixel.
inline bool toPix(double v, int& out) {
  if (!(v > -1e8 && v < 1e8)) return false;
  out = static_cast<int>(std::floor(v));
  return true;
}

// Sets a pixel of a true-colour image without blending: the pixel store
// itself when the colour is a plain colour inside the clip rectangle, else
// gd's own routine (special colours, blending, palette images).
inline void putPixel(gdImagePtr im, int x, int y, int c) {
  if (im->trueColor && !im->alphaBlendingFlag && c >= 0 && x >= im->cx1 && x <= im->cx2 && y >= im->cy1 &&
      y <= im->cy2) {
    im->tpixels[y][x] = c;
    return;
  }
  gdImageSetPixel(im, x, y, c);
}

#pragma once
// The plane the fractal benchmarks walk: 628 columns by 400 rows over the
// default window, pixel by pixel through a method's x operation as the image
// pass calls it.
#include <string>
#include <vector>

#include "ext/lua_glue.hpp"
#include "host/state.hpp"
#include "methods/fractal_lanes.hpp"

namespace bench_plane {

constexpr int kCols = 628, kRows = 400;
constexpr double kXmin = -1.75, kYmin = -1.25;
constexpr double kDx = 3.25 / kCols, kDy = 2.5 / kRows;

// One whole plane through the catalogue's x operation of method t (the method
// steps c0 itself); the sum of the counts, each count in counts (kCols *
// kRows) when given. ok turns false when a call fails.
inline double catalogueFrame(DrawState& S, int t, bool& ok, double* counts = nullptr) {
  double out, total = 0;
  std::string err;
  S.d0 = kYmin;
  for (int r = 0; r < kRows; ++r) {
    S.d0 += kDy;
    S.c0 = kXmin;
    S.a = 0;
    for (int c = 0; c < kCols; ++c) {
      if (callOp(S, S.abssis, t, out, err) != OpResult::ok) ok = false;
      S.a = out;
      total += S.colorf;
      if (counts) *counts++ = S.colorf;
    }
  }
  return total;
}

// The plane as the image pass takes it: a whole row at once where the method
// computes its rows in lanes, else pixel by pixel through the x operation.
inline double passFrame(DrawState& S, int t, bool& ok, double* counts = nullptr) {
  thread_local std::vector<double> row(kCols);
  double out, total = 0;
  std::string err;
  S.d0 = kYmin;
  for (int r = 0; r < kRows; ++r) {
    S.d0 += kDy;
    S.c0 = kXmin;
    S.a = 0;
    double* cnt = counts ? counts + r * kCols : row.data();
    if (!fractal::laneRow(S, t, kCols, cnt)) {
      for (int c = 0; c < kCols; ++c) {
        if (callOp(S, S.abssis, t, out, err) != OpResult::ok) ok = false;
        S.a = out;
        cnt[c] = S.colorf;
      }
    }
    for (int c = 0; c < kCols; ++c) total += cnt[c];
  }
  return total;
}

}  // namespace bench_plane

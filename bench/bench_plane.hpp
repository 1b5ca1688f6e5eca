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

// The pixels of the current row one by one through the catalogue's x
// operation of method t (the method steps c0 itself), their counts to cnt.
// ok turns false when a call fails.
inline void pixelRow(DrawState& S, int t, bool& ok, double* cnt) {
  double out;
  std::string err;
  for (int c = 0; c < kCols; ++c) {
    if (callOp(S, S.abssis, t, out, err) != OpResult::ok) ok = false;
    S.a = out;
    cnt[c] = S.colorf;
  }
}

// The rows of the plane, each computed by row(cnt); the sum of the counts,
// each count in counts (kCols * kRows) when given.
template <class Row>
double planeFrame(DrawState& S, double* counts, Row row) {
  thread_local std::vector<double> buf(kCols);
  double total = 0;
  S.d0 = kYmin;
  for (int r = 0; r < kRows; ++r) {
    S.d0 += kDy;
    S.c0 = kXmin;
    S.a = 0;
    double* cnt = counts ? counts + r * kCols : buf.data();
    row(cnt);
    for (int c = 0; c < kCols; ++c) total += cnt[c];
  }
  return total;
}

// One whole plane pixel by pixel through the x operation of method t.
inline double catalogueFrame(DrawState& S, int t, bool& ok, double* counts = nullptr) {
  return planeFrame(S, counts, [&](double* cnt) { pixelRow(S, t, ok, cnt); });
}

// The plane as the image pass takes it: a whole row at once where the method
// computes its rows in lanes, else pixel by pixel through the x operation.
inline double passFrame(DrawState& S, int t, bool& ok, double* counts = nullptr) {
  return planeFrame(S, counts, [&](double* cnt) {
    if (!fractal::laneRow(S, t, kCols, cnt)) pixelRow(S, t, ok, cnt);
  });
}

}  // namespace bench_plane

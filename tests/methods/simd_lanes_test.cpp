// Pixels in SIMD lanes: driver B (method 1850 with step 301, and every other
// step and pre-step in lanes, with every escape test and with shading), the
// loops (1863: loop 300, and every other) and the two-phase loops give the
// same bits in every state field they set, whatever the lane width, over a plane with points inside, outside and on the edge of
// the set, rows of NaN and infinity, rows that restart in the middle, and
// settings the lanes must leave to the single-pixel loops. Whole rows at once
// (as the image pass takes them) give the same counts and the same state
// after the row as the row's pixels one by one.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ext/lua_glue.hpp"
#include "methods/fractal.hpp"
#include "methods/fractal_lanes.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

struct Settings {
  const char* what;
  int t;
  double fractype = 2, maxiter = 96, fpar4 = 0;  // fpar4 0: unset
  bool shade = false;
  double ix = -0.74543, iy = 0.11301;
  bool pars = false;  // fpar1, fpar2 set (steps and pre-steps that read them)
  int test = -1;      // escape test (-1: unset)
  bool early = true;  // the early-inside test of the complex drivers
};

std::unique_ptr<DrawState> makeState(const Settings& s) {
  auto S = std::make_unique<DrawState>();
  loadFractalMethods(*S);
  installDefaultUserFractal(*S);
  S->t = s.t;
  S->maxiter = s.maxiter;
  S->fractN = 2;
  S->fractS = 4;
  S->ix = s.ix;
  S->iy = s.iy;
  S->i0x = 0.01;
  S->i0y = -0.02;
  S->fractype = s.fractype;
  S->k = 60;
  S->l = 30;
  if (s.fpar4 != 0) S->fpar4 = s.fpar4;
  if (s.pars) {
    S->fpar1 = 0.3;
    S->fpar2 = 0.5;
  }
  fractPar(*S);
  if (s.shade) S->ColorShadeC = 2;
  if (s.test >= 0) S->test = s.test;
  if (!s.early) S->EarlyBail = false;
  return S;
}

// A row: start c0, step dx, imaginary part d0; restart: c0 is set back to the
// start after this many pixels (0: never).
struct Row {
  double c0, dx, d0;
  int restart = 0;
};

std::vector<Row> plane() {
  std::vector<Row> rows;
  // A whole plane across the set: escapes, inside points, the edge.
  for (int r = 0; r < 40; ++r) rows.push_back({-2.1, 0.0517, -1.3 + r * 0.0661});
  // Along the real axis and near the edge at fine steps.
  rows.push_back({-2.0, 0.01, 0.0});
  rows.push_back({-0.76, 1e-5, 0.1});
  rows.push_back({0.25, 1e-9, 0.0});
  rows.push_back({-0.75, 1e-7, -0.0});
  // Through the diagonal point (0.5, 0.5).
  rows.push_back({-1.0, 0.25, 0.5});
  // Rows that restart in the middle: the calls no longer follow each other.
  rows.push_back({-1.5, 0.03, 0.2, 17});
  rows.push_back({-1.5, 0.03, 0.35, 1});
  // Not numbers, and infinities.
  rows.push_back({-1.0, 0.02, kNaN});
  rows.push_back({kNaN, 0.02, 0.1});
  rows.push_back({-1.0, kNaN, 0.1});
  rows.push_back({-1.0, 0.02, kInf});
  rows.push_back({-kInf, 0.02, 0.1});
  rows.push_back({-1.0, kInf, 0.1});
  rows.push_back({1e300, 1e300, 1e300});
  rows.push_back({-1e160, 1e158, 1e155});
  return rows;
}

constexpr int kCols = 77;

// Every pixel's fields that the x operation sets, as bits (kFields a pixel).
constexpr int kFields = 18;
std::vector<uint64_t> render(const Settings& s) {
  auto S = makeState(s);
  std::vector<uint64_t> out;
  std::string err;
  double next = 0;
  for (const Row& row : plane()) {
    S->d0 = row.d0;
    S->dx = row.dx;
    S->c0 = row.c0;
    S->a = 0;
    for (int c = 0; c < kCols; ++c) {
      if (row.restart && c % row.restart == 0) S->c0 = row.c0 + (c / row.restart) * 1e-3;
      EXPECT_EQ(callOp(*S, S->abssis, s.t, next, err), OpResult::ok) << err;
      EXPECT_EQ(next, S->a + 1);
      S->a = next;
      for (double v : {S->colorf, S->abs, S->ord, S->c0, S->abs2.value_or(-1),
                       S->ord2.value_or(-1), S->sum, S->ix, S->iy, S->timeInCalcB,
                       double(S->bailexit.v), S->cz.r, S->cz.i, S->cu.r, S->cu.i, S->cc.r, S->cc.i,
                       double(S->cz.pair + 2 * S->cu.pair + 4 * S->cc.pair)})
        out.push_back(std::bit_cast<uint64_t>(v));
    }
  }
  return out;
}

// The fields of the state after a pixel, as bits.
void fields(const DrawState& S, std::vector<uint64_t>& out) {
  for (double v : {S.colorf, S.abs, S.ord, S.c0, S.abs2.value_or(-1), S.ord2.value_or(-1), S.sum, S.ix,
                   S.iy, S.timeInCalcB, double(S.bailexit.v), double(S.sfn), S.UsrFunN.value_or(-1), S.cz.r,
                   S.cz.i, S.cu.r, S.cu.i, S.cc.r, S.cc.i, double(S.lastPreStep), double(S.lastStep1)})
    out.push_back(std::bit_cast<uint64_t>(v));
}

// Every row of the plane (rows that restart left out): the count of each
// pixel and the state after the row; the whole row at once through laneRow
// when rows is set and it takes the row, else pixel by pixel. taken: rows
// laneRow took.
std::vector<uint64_t> renderRows(const Settings& s, bool rows, int& taken) {
  auto S = makeState(s);
  std::vector<uint64_t> out;
  std::vector<double> counts(kCols);
  std::string err;
  double next = 0;
  taken = 0;
  for (const Row& row : plane()) {
    if (row.restart) continue;
    S->d0 = row.d0;
    S->dx = row.dx;
    S->c0 = row.c0;
    S->a = 0;
    if (rows && fractal::laneRow(*S, s.t, kCols, counts.data())) {
      ++taken;
    } else {
      for (int c = 0; c < kCols; ++c) {
        EXPECT_EQ(callOp(*S, S->abssis, s.t, next, err), OpResult::ok) << err;
        S->a = next;
        counts[c] = S->colorf;
      }
    }
    for (double v : counts) out.push_back(std::bit_cast<uint64_t>(v));
    fields(*S, out);
  }
  return out;
}

const Settings kSettings[] = {
    {"1850 plane", 1850},
    {"1850 start at i0", 1850, 1},
    {"1850 maxiter below the probe", 1850, 2, 6},
    {"1850 large bailout", 1850, 2, 200, 1e300},
    {"1850 shading stays single", 1850, 2, 96, 0, true},
    {"1850 inside after the probe", 1850, 2, 96, 0, false, 0, 0},
    {"1850 inside after the probe, start at i0", 1850, 1, 96, 0, false, 0, 0},
    {"1863 plane", 1863},
    {"1863 maxiter 1", 1863, 2, 1},
    {"1863 c = 0", 1863, 2, 50, 0, false, 0, 0},
    // Driver A, step 359: with c = 0, cu = z² has a zero real part on the
    // diagonal; z and c the point, a zero imaginary part on the real axis.
    {"2681 cu with a zero real part", 2681, 2, 96, 0, false, 0, 0},
    {"2681 cu real", 2681, 3},
    // Driver M: the early-inside test on and off, started at i0, shading
    // and another escape test (single pixels).
    {"2696 plane", 2696, 2, 96, 0, false, -0.74543, 0.11301, true},
    {"2696 start at i0", 2696, 1, 96, 0, false, -0.74543, 0.11301, true},
    {"2696 without the early test", 2696, 2, 96, 0, false, -0.74543, 0.11301, true, -1, false},
    {"2696 shading stays single", 2696, 2, 96, 0, true, -0.74543, 0.11301, true},
};

class Lanes : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { fractal::setLaneWidth(0); }
};

// How many items of two renderings differ; the first in first.
size_t differences(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b, size_t& first) {
  EXPECT_EQ(a.size(), b.size());
  size_t differ = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i] && differ++ == 0) first = i;
  return differ;
}

#define SKIP_WITHOUT_WIDTH(w)                                                                       \
  if ((w) > fractal::maxLaneWidth())                                                               \
  GTEST_SKIP() << "the processor has no " << (w) << "-lane vectors (widest " << fractal::maxLaneWidth() \
               << ")"

// Draws s pixel by pixel and at width w, the fields of every pixel the
// same; returns the pixels computed in lanes at width w.
long sameBitsInLanes(const Settings& s, int w) {
  EXPECT_TRUE(fractal::setLaneWidth(1));
  const std::vector<uint64_t> single = render(s);
  EXPECT_TRUE(fractal::setLaneWidth(w));
  const long before = fractal::lanePixels();
  size_t first = 0;
  EXPECT_EQ(differences(single, render(s), first), 0u)
      << "first at pixel " << first / kFields << ", field " << first % kFields;
  return fractal::lanePixels() - before;
}

// The same for whole rows (the counts and the state after each row); returns
// the rows taken whole at width w.
int sameRowsInLanes(const Settings& s, int w) {
  int taken = 0;
  EXPECT_TRUE(fractal::setLaneWidth(1));
  const std::vector<uint64_t> pixels = renderRows(s, false, taken);
  EXPECT_TRUE(fractal::setLaneWidth(w));
  size_t first = 0;
  EXPECT_EQ(differences(pixels, renderRows(s, true, taken), first), 0u) << "whole rows, first at " << first;
  return taken;
}

TEST_P(Lanes, SameBitsAsSinglePixels) {
  const int w = GetParam();
  SKIP_WITHOUT_WIDTH(w);
  for (const Settings& s : kSettings) {
    SCOPED_TRACE(s.what);
    sameBitsInLanes(s, w);
  }
}

TEST_P(Lanes, WholeRowsSameAsPixels) {
  const int w = GetParam();
  SKIP_WITHOUT_WIDTH(w);
  for (const Settings& s : kSettings) {
    SCOPED_TRACE(s.what);
    int taken = 0;
    ASSERT_TRUE(fractal::setLaneWidth(1));
    const std::vector<uint64_t> single = renderRows(s, false, taken);
    ASSERT_TRUE(fractal::setLaneWidth(w));
    const std::vector<uint64_t> rows = renderRows(s, true, taken);
    size_t first = 0;
    const size_t perRow = kCols + 22;
    EXPECT_EQ(differences(single, rows, first), 0u) << "first in row " << first / perRow << ", "
                          << (first % perRow < kCols ? "count of pixel " : "state field ")
                          << (first % perRow < kCols ? first % perRow : first % perRow - kCols);
    // Driver B with shading stays pixel by pixel; the other rows are taken
    // whole except the ones with a NaN.
    const bool whole = !s.shade;
    if (whole)
      EXPECT_GE(taken, 40 + 4 + 3) << "rows taken whole";
    else
      EXPECT_EQ(taken, 0);
  }
}

// The fractal methods that run in lanes with the catalogue's settings.
std::vector<int> laneMethods() {
  std::vector<int> m;
  for (int t = 1809; t <= 2800; ++t)
    if (fractal::laneMethod(t)) m.push_back(t);
  return m;
}

// Every method that runs in lanes, each step, pre-step and loop of the lane
// list: the plane above, starting on the plane and at i0 (the complex
// drivers also with z and c both the point), gives the same bits in lanes as
// pixel by pixel, and whole rows give the same counts and state as the row's
// pixels. The lanes did compute the pixels.
TEST_P(Lanes, EveryLaneMethodSameBits) {
  const int w = GetParam();
  SKIP_WITHOUT_WIDTH(w);
  const std::vector<int> methods = laneMethods();
  EXPECT_GE(methods.size(), 498u);
  for (int t : methods) {
    const FractDriver d = fractRowOf(t).driver;
    const bool complex = d == FractDriver::A || d == FractDriver::M;
    for (double fractype : {2.0, 1.0, 3.0}) {
      if (fractype == 3 && !complex) continue;
      const Settings s{"", t, fractype, 48, 0, false, -0.74543, 0.11301, true};
      SCOPED_TRACE("method " + std::to_string(t) + " start mode " + std::to_string(int(fractype)));
      EXPECT_GT(sameBitsInLanes(s, w), 40 * kCols) << "pixels computed in lanes";
      EXPECT_GE(sameRowsInLanes(s, w), 40 + 4 + 3) << "rows taken whole";
    }
  }
}

// Driver B with every escape test, with and without shading, and loop 311
// (the loop that runs the escape test): the same bits in lanes as pixel by
// pixel, also the cells tests 3 and 4 and shading leave; whole rows the same
// counts and state. Tests 7 and 8 carry their memory from one pixel to the
// next and stay with single pixels.
TEST_P(Lanes, EscapeTestsAndShading) {
  const int w = GetParam();
  SKIP_WITHOUT_WIDTH(w);
  // 301/2 on the plane, 383 with square roots, 301 with pre-step 11, loop 311.
  for (int t : {1850, 2259, 2152, 1809}) {
    for (int test = 0; test <= 10; ++test) {
      for (bool shade : {false, true}) {
        Settings s{"", t, 2, 48, 0, shade, -0.74543, 0.11301, true, test};
        SCOPED_TRACE("method " + std::to_string(t) + " test " + std::to_string(test) + (shade ? " shading" : ""));
        const long inLanes = sameBitsInLanes(s, w);
        const bool lanes = test != 7 && test != 8;
        if (lanes)
          EXPECT_GT(inLanes, 40 * kCols) << "pixels computed in lanes";
        else
          EXPECT_EQ(inLanes, 0);
        if (shade) continue;
        const int taken = sameRowsInLanes(s, w);
        if (lanes)
          EXPECT_GE(taken, 40 + 4 + 3) << "rows taken whole";
        else
          EXPECT_EQ(taken, 0);
      }
    }
  }
}

// Driver M (2696): its early-inside test ends points of the plane in lanes
// as one by one (bailexit), none with the test off.
TEST_P(Lanes, DriverMEarlyInside) {
  const int w = GetParam();
  SKIP_WITHOUT_WIDTH(w);
  for (bool early : {true, false}) {
    const Settings s{"", 2696, 2, 96, 0, false, -0.74543, 0.11301, true, -1, early};
    SCOPED_TRACE(early ? "early test on" : "early test off");
    ASSERT_TRUE(fractal::setLaneWidth(1));
    const std::vector<uint64_t> single = render(s);
    ASSERT_TRUE(fractal::setLaneWidth(w));
    const long before = fractal::lanePixels();
    const std::vector<uint64_t> lanes = render(s);
    EXPECT_GT(fractal::lanePixels() - before, 40 * kCols) << "pixels computed in lanes";
    size_t first = 0;
    EXPECT_EQ(differences(single, lanes, first), 0u)
        << "first at pixel " << first / kFields << ", field " << first % kFields;
    size_t inside = 0;
    for (size_t i = 10; i < lanes.size(); i += kFields) inside += lanes[i] != 0;
    if (early) {
      EXPECT_GT(inside, 100u) << "points inside by the early test";
    } else {
      EXPECT_EQ(inside, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, Lanes, ::testing::Values(2, 4, 8),
                         [](const auto& info) { return "w" + std::to_string(info.param); });

// A row is left to the pixel-by-pixel path, untouched, when a step of the
// loop or the method's x operation is replaced (by userfunc.lua), the
// pre-step in force has no lanes, the escape test is 7 or 8 (memory from pixel to
// pixel) or shading reads every pixel's values.
TEST(LaneRow, LeftToSinglePixels) {
  if (fractal::maxLaneWidth() < 4) GTEST_SKIP() << "no AVX2 or AVX-512 here";
  std::vector<double> counts(kCols);
  auto fresh = [] {
    auto S = makeState({"1850 plane", 1850});
    S->d0 = 0.1;
    S->dx = 0.01;
    S->c0 = -1.5;
    return S;
  };
  EXPECT_TRUE(fractal::laneRow(*fresh(), 1850, kCols, counts.data()));
  struct Change {
    const char* what;
    void (*apply)(DrawState&);
  } changes[] = {
      {"step 301 from Lua", [](DrawState& S) { S.mfi.lua[301] = 1; }},
      {"pre-step 2 from Lua", [](DrawState& S) { S.sfi.lua[2] = 1; }},
      {"x operation from Lua", [](DrawState& S) { S.abssis.lua[1850] = 1; }},
      {"another pre-step", [](DrawState& S) { S.sfn = 3; }},
      {"escape test 7", [](DrawState& S) { S.test = 7; }},
      {"escape test 8", [](DrawState& S) { S.test = 8; }},
      {"shading", [](DrawState& S) { S.ColorShadeC = 2; }},
      {"NaN row", [](DrawState& S) { S.d0 = std::nan(""); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    auto S = fresh();
    c.apply(*S);
    const double c0 = S->c0, abs = S->abs;
    EXPECT_FALSE(fractal::laneRow(*S, 1850, kCols, counts.data()));
    EXPECT_EQ(S->c0, c0);
    EXPECT_EQ(S->abs, abs);
  }
  // Loop 300 is taken whole, unless its entry is replaced; driver C never.
  auto S = makeState({"1863 plane", 1863});
  S->d0 = 0.1;
  S->dx = 0.01;
  S->c0 = -1.5;
  EXPECT_TRUE(fractal::laneRow(*S, 1863, kCols, counts.data()));
  S->abssis.lua[1863] = 1;
  EXPECT_FALSE(fractal::laneRow(*S, 1863, kCols, counts.data()));
  EXPECT_FALSE(fractal::laneRow(*S, 2668, kCols, counts.data()));
}

// Drivers A (2680) and M (2696) are taken whole with their own steps; a row
// is left to the pixels when a step comes from Lua or is another table
// entry, an alternate, morphing or user step or an initialisation is set,
// and for driver M with another escape test, shading, an early-inside test
// that could end a point at its first step or a parameter that is no pair.
// Their pixels too: none in lanes.
TEST(LaneRow, ComplexDriversLeftToSinglePixels) {
  if (fractal::maxLaneWidth() < 4) GTEST_SKIP() << "no AVX2 or AVX-512 here";
  std::vector<double> counts(kCols);
  auto fresh = [](int t) {
    auto S = makeState({"", t, 2, 96, 0, false, -0.74543, 0.11301, true});
    S->d0 = 0.1;
    S->dx = 0.01;
    S->c0 = -1.5;
    return S;
  };
  EXPECT_TRUE(fractal::laneRow(*fresh(2680), 2680, kCols, counts.data()));
  EXPECT_TRUE(fractal::laneRow(*fresh(2696), 2696, kCols, counts.data()));
  struct Change {
    int t;
    const char* what;
    void (*apply)(DrawState&);
  } changes[] = {
      {2680, "step 358 from Lua", [](DrawState& S) { S.mfi.lua[358] = 1; }},
      {2680, "pre-step 47 from Lua", [](DrawState& S) { S.sfi.lua[47] = 1; }},
      {2680, "pre-step 47 another entry", [](DrawState& S) { S.sfi.set(47, S.sfi.native(48)); }},
      {2680, "step 358 another entry", [](DrawState& S) { S.mfi.set(358, S.mfi.native(361)); }},
      {2680, "alternate step", [](DrawState& S) { S.mfic0n = 361; }},
      {2696, "step 361 from Lua", [](DrawState& S) { S.mfi.lua[361] = 1; }},
      {2696, "a user step 361", [](DrawState& S) { S.UserFractal.set(361, S.mfi.native(361)); }},
      {2696, "initialisation", [](DrawState& S) { S.altinit = 389; }},
      {2696, "alternate step", [](DrawState& S) { S.mfic0n = 358; }},
      {2696, "morphing", [](DrawState& S) { S.fractMorf = true; }},
      {2696, "escape test 3", [](DrawState& S) { S.test = 3; }},
      {2696, "shading", [](DrawState& S) { S.ColorShadeC = 2; }},
      {2696, "early test at the first step", [](DrawState& S) { S.maxit = 1; }},
      {2696, "p3 a plain number", [](DrawState& S) { S.p3 = Cx::real(1); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(std::to_string(c.t) + " " + c.what);
    auto S = fresh(c.t);
    c.apply(*S);
    const double c0 = S->c0, abs = S->abs;
    EXPECT_FALSE(fractal::laneRow(*S, c.t, kCols, counts.data()));
    EXPECT_EQ(S->c0, c0);
    EXPECT_EQ(S->abs, abs);
    const long before = fractal::lanePixels();
    std::string err;
    double next = 0;
    for (int k = 0; k < 20; ++k) callOp(*S, S->abssis, c.t, next, err);
    EXPECT_EQ(fractal::lanePixels(), before);
  }
  auto S = fresh(2680);
  S->abssis.lua[2680] = 1;
  EXPECT_FALSE(fractal::laneRow(*S, 2680, kCols, counts.data())) << "x operation from Lua";
}

TEST(LaneWidth, ForcingAndLimits) {
  const int best = fractal::maxLaneWidth();
  EXPECT_TRUE(best == 2 || best == 4 || best == 8);
  EXPECT_TRUE(fractal::setLaneWidth(1));
  EXPECT_EQ(fractal::laneWidth(), 1);
  EXPECT_FALSE(fractal::setLaneWidth(3));
  EXPECT_FALSE(fractal::setLaneWidth(16));
  EXPECT_EQ(fractal::laneWidth(), 1);
  EXPECT_TRUE(fractal::setLaneWidth(best));
  EXPECT_EQ(fractal::laneWidth(), best);
  EXPECT_TRUE(fractal::setLaneWidth(0));
}

}  // namespace

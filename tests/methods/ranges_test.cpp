/*
 * Checks the per-method lookup that gives a method its kind, exponent, escape limit, window
 * offsets, colour divisor and starting constant. methodRanges is called with a method number and
 * the image values k and l, and its result is compared field by field with values written out
 * here. The smaller row functions are then run over the whole number range, so that a shifted or
 * overlapping row shows up even where no single case looks. Expected constants are written as
 * formulas in K and L and compared exactly, so regrouping the arithmetic in the lookup can fail a
 * test through rounding alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "methods/ranges.hpp"

namespace {

// k and l as a 1024 image with diameter 100, radius 20 gives them.
constexpr double K = 420 - 200;
// With K = 220 this keeps each divisor used below away from zero: L - 70 is -30 and 330 - K is
// 110.
constexpr double L = 40;

struct KindCase {
  int t;
  RangeKind kind;
};

// The fractal numbers are not one block: 1820-1822 are curves and 1823 is a pattern, between
// fractals 1819 and 1824. Numbers just outside 1-2800 have no kind.
TEST(RangeTables, KindsAtRangeBoundaries) {
  const KindCase cases[] = {
      {0, RangeKind::none},       {1, RangeKind::curve},     {1717, RangeKind::curve},
      {1718, RangeKind::orbit},   {1808, RangeKind::orbit},  {1809, RangeKind::fractal},
      {1819, RangeKind::fractal}, {1820, RangeKind::curve},  {1822, RangeKind::curve},
      {1823, RangeKind::pattern}, {1824, RangeKind::fractal}, {2800, RangeKind::fractal},
      {2801, RangeKind::none},
  };
  for (const auto& c : cases) EXPECT_EQ(methodKind(c.t), c.kind) << c.t;
}

// One line per method: everything the lookup must return.
struct FractalCase {
  int t;
  double fractN, fractS;
  double xm, ym, xm2, ym2;
  // Empty means the lookup must return no value, which is not the same as returning 0.
  std::optional<double> colorR;
  // Most rows add a term in K to ix and one in L to iy, but 1919 and 1920 swap them: for 1920, ix
  // is 40 / 400 = 0.1 and iy is (220 - 440) / 400 = -0.55.
  double ix, iy;  // expected constant at K, L
};

TEST(RangeTables, FractalLookupReturnsEveryTable) {
  const FractalCase cases[] = {
      {1850, 3, 4, 0, 0, 0, 0, {}, 0.10204081632653061 + 2 / K, 0.5555555555555556 + 2 / L},
      {2500, 2, 4, 0, 0, 0, 0, {}, 20 / K, 20 / L},
      {1910, 0.5, 3, -0.25, -0.65, 0.4, 0.65, 128, 0.16666666666666666 + 2 / K, 0.17857142857142858 + 2 / L},
      {2700, 2, 4, 0, 0, 0, 0, {}, 20 / K, 20 / L},
      {2800, 2, 4, 0, 0, 0, 0, {}, 20 / K, 20 / L},
      // the escape-limit row's offsets replaced by the window table
      {1814, 1, 5, -0.2, -0.15, -0.7, -0.85, {}, -1.2475 - (332 - K) / 12800, 0.05632183908045977 + L / 12800},
      {1812, -1, 5, 0.9, 0.7, 0.1, 0.3, {}, 0.3232594936708861 + (332 - K) / 30000, 0.3543452380952381 - L / 30000},
      // offsets from the escape-limit row, repeated by the window table
      {1887, 2, 5.5, -0.8, -1, 0, 0, {}, -1.1235955056179776 + 2 / K, 0.07936507936507936 + 2 / L},
      {2035, 0.5, 2, -0.5, -2, 2.5, 0.4, 390, 20 / K, 20 / L},
      {1809, 3, 4, 0.55, 0, -0.5, -0.2, 241, 0.6086956521739131 - 10 / (330 - K),
       0.42276422764227645 + 1 / (332.3 + L / 20)},
      {1919, -1, 4, -0.25, -0.65, 0.4, 0.65, {}, -0.9090909090909091 - L / 400, 1.6726546906187625 + (K - 440) / 400},
      {1920, -1, 4, -0.25, -0.65, 0.4, 0.65, {}, L / 400, (K - 440) / 400},
      {2027, -0.5, 4, 0.3, 0.5, -0.1, 0.1, {}, -0.9230769230769231 + (332 - K) / 25600, 0.08590102707749767 - L / 25600},
      {2028, 2, 4, 0, 0, 0, 0, {}, 20 / K, 20 / L},
      {2673, 2, 5, 0, 0, 0, 0, {}, 20 / K, 20 / L},
      {2687, -0.5, 4, 0, 0, 0, 0, {}, 20 / K, 20 / L},
      {2688, 2, 4, 0, 0, 0, 0, {}, 20 / K, 20 / L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    MethodRanges m = methodRanges(c.t, K, L);
    EXPECT_EQ(m.kind, RangeKind::fractal);
    EXPECT_EQ(m.fractN, c.fractN);
    EXPECT_EQ(m.fractS, c.fractS);
    EXPECT_EQ(m.xm, c.xm);
    EXPECT_EQ(m.ym, c.ym);
    EXPECT_EQ(m.xm2, c.xm2);
    EXPECT_EQ(m.ym2, c.ym2);
    EXPECT_EQ(m.colorR, c.colorR);
    // Stops here if either constant is missing, because both are dereferenced next.
    ASSERT_TRUE(m.ix && m.iy);
    EXPECT_EQ(*m.ix, c.ix);  // bit-exact: same operations in the same order
    EXPECT_EQ(*m.iy, c.iy);
  }
}

struct OrbitCase {
  int t;
  // An empty field means the method must get no such value. 1804 and 1808 are orbit methods with
  // all five empty.
  std::optional<double> ix, iy, xm, ym, roty;
};

TEST(RangeTables, OrbitRows) {
  const OrbitCase cases[] = {
      {1718, 0.023529411764705882 + 2 / K, -0.5 + 2 / (L - 70), {}, {}, {}},
      {1725, -0.5027863777089783 + 1 / K, -0.4880952380952381 + 1 / (L - 70), 300, -150, {}},
      {1737, 0.2744783306581059 + 0.5 / K, 0.03284098051539912 + 0.5 / (L - 70), -300, -200, {}},
      {1738, 0.2857142857142857 + 2 / K, 0.02702702702702703 + 2 / (L - 70), {}, {}, 50},
      {1797, 0.2857142857142857 + 2 / K, 0.02702702702702703 + 2 / (L - 70), {}, {}, 50},
      {1798, 0.0342820999367489 + 1 / K, -0.5833333333333334 + 1 / (L - 70), {}, {}, {}},
      {1802, 0.18746383799421407 + 1 / K, -0.4866666666666667 + 1 / (L - 70), {}, {}, {}},
      {1803, 0.023529411764705882 + 4 / K, -0.5 + 4 / (L - 70), {}, {}, {}},
      {1804, {}, {}, {}, {}, {}},
      {1808, {}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    MethodRanges m = methodRanges(c.t, K, L);
    EXPECT_EQ(m.kind, RangeKind::orbit);
    EXPECT_EQ(m.ix, c.ix);
    EXPECT_EQ(m.iy, c.iy);
    EXPECT_EQ(m.orbitXm, c.xm);
    EXPECT_EQ(m.orbitYm, c.ym);
    EXPECT_EQ(m.roty, c.roty);
    // fractal tables do not apply to orbit methods
    EXPECT_EQ(m.fractN, 2);
    EXPECT_EQ(m.fractS, 4);
    EXPECT_FALSE(m.hasWindow);
  }
}

TEST(RangeTables, CurvesGetNothing) {
  // The last curve before the orbits, and the curve and pattern numbers lying between the
  // fractals, are where a row reaching too far would show.
  for (int t : {1, 1717, 1820, 1823}) {
    MethodRanges m = methodRanges(t, K, L);
    EXPECT_FALSE(m.ix || m.iy || m.orbitXm || m.roty || m.colorR) << t;
    EXPECT_EQ(fractNRowOf(t), -1);
    EXPECT_EQ(constantRowOf(t), -1);
  }
}

// Coverage the tables promise, over every method number.
TEST(RangeTables, CoverageOverAllMethods) {
  int perFractN[8] = {};
  int defaults = 0;
  for (int t = 1; t <= 2800; ++t) {
    bool fractal = isFractalMethod(t);
    // Holds both ways: each fractal method has a constant row, and no other method has one.
    EXPECT_EQ(constantRowOf(t) >= 0, fractal) << t;
    EXPECT_EQ(orbitRowOf(t) >= 0, isOrbitMethod(t)) << t;
    if (fractNRowOf(t) >= 0) ++perFractN[fractNRowOf(t)];
    if (constantRowOf(t) == constantDefaultRow()) ++defaults;
    if (t >= 2700) {
      EXPECT_EQ(fractNOf(t), 2) << t;
    }
  }
  // Methods per exponent row, 654 together. Moving a range end by one changes a count, even if no
  // boundary case names that method.
  const int counts[] = {163, 140, 112, 79, 99, 61};
  // Must hold before the loop, which reads six entries of counts.
  ASSERT_EQ(fractNRowCount(), 6);
  for (int r = 0; r < 6; ++r) EXPECT_EQ(perFractN[r], counts[r]) << r;
  // 2028-2800 and the 19 earlier methods no other row names
  EXPECT_EQ(defaults, (2800 - 2028 + 1) + 19);
}

// Row boundaries: the method just inside a listed range and the one just outside.
struct BoundaryCase {
  int t;
  double fractN, fractS;
  bool window;
};

TEST(RangeTables, RowBoundaries) {
  // Neighbours mostly differ in one column, which shows whose range ends there: from 1863 to 1864
  // both exponent and limit change, from 1921 to 1923 the window stops for 1922 alone.
  const BoundaryCase cases[] = {
      {1844, 1, 4, false}, {1845, 3, 4, false}, {1852, 3, 4, false}, {1853, 4, 4, false},
      {1859, 4, 4, false}, {1860, 0.5, 4, false}, {1863, 0.5, 3.8, false}, {1864, 1, 6, false},
      {1867, 4, 6, false}, {1868, 2, 4, false}, {1880, 1, 3, false}, {1881, 1, 5, true},
      {1886, 1, 5, true},  {1887, 2, 5.5, true}, {1911, 0.5, 8, true}, {1921, -0.5, 4, true},
      {1922, 2, 4, false}, {1923, 2, 4, true},   {2066, -1, 4, false}, {2067, -0.5, 4, true},
      {2069, 1, 4, true},  {2070, 3, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    MethodRanges m = methodRanges(c.t, K, L);
    EXPECT_EQ(m.fractN, c.fractN);
    EXPECT_EQ(m.fractS, c.fractS);
    EXPECT_EQ(m.hasWindow, c.window);
  }
}

TEST(RangeTables, ConstantFollowsKAndL) {
  double ix = 0, iy = 0;
  // Uses other values than K and L, to show that the arguments count: 20 / 100 = 0.2 and 20 / 10 =
  // 2.
  ASSERT_TRUE(fractalConstant(2500, 100, 10, ix, iy));
  EXPECT_EQ(ix, 0.2);
  EXPECT_EQ(iy, 2);
  ASSERT_TRUE(fractalConstant(1902, 500, 60, ix, iy));
  // 500.0 keeps the division in floating point; with integers 80 / 1200 would be 0 and the offset
  // of about 0.067 would vanish.
  EXPECT_EQ(ix, -0.10642570281124497 + (500.0 - 420) / 1200);
  EXPECT_EQ(iy, 0.30884425651867514 + 60.0 / 1200);
  // A method without a constant is reported by the return value: 1823 is a pattern, and 1806 is an
  // orbit method that has none.
  EXPECT_FALSE(fractalConstant(1823, 100, 10, ix, iy));
  EXPECT_FALSE(orbitConstant(1806, 100, 10, ix, iy));
}

}  // namespace

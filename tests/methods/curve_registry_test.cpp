// The curve part of the method catalogue: pair table, formulas, protected calls.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "ext/lua_complex.hpp"
#include "ext/lua_glue.hpp"
#include "methods/vorlfunc.hpp"
#include "tests/test_support.hpp"

namespace {

constexpr double kPi = 3.14159265359;

struct Catalogue : ::testing::Test {
  std::unique_ptr<DrawState> state = std::make_unique<DrawState>();
  DrawState& S = *state;
  void SetUp() override { loadCatalogue(S); }
  void TearDown() override { luaStop(S); }

  // Protected call; failure texts come back in err.
  OpResult call(const OpTable<Op>& tab, int n, double& out, std::string& err) {
    return callOp(S, tab, n, out, err);
  }
  double value(const OpTable<Op>& tab, int n) {
    double v = -1e300;
    std::string err;
    EXPECT_EQ(call(tab, n, v, err), OpResult::ok) << "entry " << n << ": " << err;
    return v;
  }
  double formula(int n) { return value(S.mfi, n); }
};

TEST_F(Catalogue, PairTableIsWellFormedAndFullyLoaded) {
  ASSERT_EQ(curvePairTableProblem(), nullptr) << curvePairTableProblem();
  for (int t = 1; t <= 1808; ++t) {
    const int xf = curveXFormula(t), yf = curveYFormula(t);
    ASSERT_TRUE(S.mfi.has(xf) && S.mfi.has(yf)) << "method " << t << ": " << xf << ", " << yf;
    EXPECT_EQ(S.abssis.native(t), S.mfi.native(xf)) << "method " << t;
    EXPECT_EQ(S.yord.native(t), S.mfi.native(yf)) << "method " << t;
  }
  for (int t = 1820; t <= 1823; ++t) EXPECT_TRUE(S.abssis.has(t) && S.yord.has(t)) << t;
  for (int t : {1809, 1819, 1823, 1824, 2695, 2800})
    EXPECT_EQ(S.yord.native(t), S.mfi.native(299)) << t;
  EXPECT_EQ(S.yord.native(1821), S.mfi.native(297));
  EXPECT_EQ(S.yord.native(1822), S.mfi.native(298));
}

// Range boundaries, lists with a-b entries and the series S expansions.
TEST_F(Catalogue, MethodsTakeTheFormulasOfTheirRow) {
  struct { int t, x, y; } rows[] = {
      {1, 1, 151},      {5, 19, 163},     {6, 2, 163},      {16, 10, 178},    {17, 10, 183},
      {52, 19, 151},    {66, 19, 194},    {103, 16, 194},   {104, 16, 194},   {217, 2, 198},
      {232, 17, 198},   {241, 1, 200},    {253, 15, 200},   {305, 2, 156},    {374, 1, 207},
      {393, 20, 207},   {609, 1, 214},    {625, 17, 214},   {1008, 33, 231},  {1009, 34, 151},
      {1054, 34, 216},  {1064, 34, 231},  {1065, 126, 151}, {1110, 126, 216}, {1120, 126, 231},
      {1196, 41, 151},  {1253, 41, 231},  {1312, 42, 231},  {1447, 50, 231},  {1463, 52, 151},
      {1522, 52, 231},  {1582, 53, 231},  {1709, 63, 230},  {1710, 261, 262}, {1711, 250, 251},
      {1712, 252, 253}, {1714, 65, 241},  {1716, 67, 241},  {1737, 69, 243},  {1738, 69, 151},
      {1797, 69, 231},  {1798, 70, 243},  {1808, 70, 243},
  };
  for (auto r : rows) {
    EXPECT_EQ(curveXFormula(r.t), r.x) << "method " << r.t;
    EXPECT_EQ(curveYFormula(r.t), r.y) << "method " << r.t;
  }
  const auto& s = curveSeriesS();
  ASSERT_EQ(s.size(), 60u);
  // A full series block walks the series in order; a block "without" skips entries.
  for (int n = 0; n < 60; ++n) EXPECT_EQ(curveYFormula(1463 + n), s[n]) << n;
  EXPECT_EQ(curveYFormula(1009 + 8), 159);
  EXPECT_EQ(curveYFormula(1009 + 9), 161);  // 160 dropped
  EXPECT_EQ(curveYFormula(1389 + 58), 231);  // only 211 dropped
}

TEST_F(Catalogue, MethodOneAtTheCentre) {
  S.x = 445, S.y = 320, S.k = 100, S.l = 50, S.i = 0, S.j = 0;
  EXPECT_EQ(value(S.abssis, 1), 595);
  EXPECT_EQ(value(S.yord, 1), 320);
}

TEST_F(Catalogue, ClampedFormulas) {
  S.y = 100, S.x = 100, S.k = 0, S.i = 0;
  struct { double u; double want; } cases[] = {{-150, 1}, {150, 200}, {40.4, 140}};
  for (auto c : cases) {
    S.l = 1, S.j = std::atan(c.u);  // formula 210: u = tan(j)·l
    EXPECT_EQ(formula(210), c.want) << c.u;
    EXPECT_NEAR(S.ord, c.u, 1e-9);
    // formula 36 on x: u = sqrt(|tan i|)/(tan j + cos j)·l = l with i = pi/4, j = 0
    S.i = std::atan(1.0), S.j = 0, S.l = c.u;
    EXPECT_EQ(formula(36), c.want) << c.u;
    S.i = 0;
  }
  // formula 230 turns the sign: u = (atan(j) - sin(i))·l
  S.i = 0, S.j = std::tan(1.0), S.l = 150;  // atan(j) = 1, so u = l
  EXPECT_EQ(formula(230), 1);
  S.l = -150;
  EXPECT_EQ(formula(230), 200);
  S.l = 40.4;
  EXPECT_EQ(formula(230), 60);
}

TEST_F(Catalogue, Formula50KeepsItsDivisorAwayFromZero) {
  S.x = 0, S.i = 1.3, S.l = 10, S.j = 0;
  struct { double k, divisor; } cases[] = {{0.5, 1.3}, {-0.2, -1.3}, {4, 4}};
  for (auto c : cases) {
    S.k = c.k;
    const double want = std::floor(1.3 * 10 / c.divisor + std::sin(1.3) * 10 + 0.5);
    EXPECT_EQ(formula(50), want) << c.k;
    EXPECT_EQ(S.ord, c.divisor);
  }
}

TEST_F(Catalogue, Formula69RestartsASettledOrbit) {
  S.x = 420, S.xm = 5, S.z = 3;
  S.c0 = 0.3, S.d0 = 0.1, S.ix = 0.1, S.iy = 0.2;
  EXPECT_EQ(formula(69), std::floor(0.18 * 703 + 425));
  EXPECT_NEAR(S.c0, 0.18, 1e-12);
  EXPECT_NEAR(S.d0, 0.26, 1e-12);
  S.ord = 0.26;
  EXPECT_EQ(formula(243), std::floor(std::fabs(0.26 * 703) + S.y + S.ym));
  // (0.5, 0) is a fixed point of z² + 0.25: the next point starts again from 0.
  S.c0 = 0.5, S.d0 = 0, S.ix = 0.25, S.iy = 0;
  EXPECT_EQ(formula(69), 425);
  EXPECT_EQ(S.c0, 0);
  EXPECT_EQ(S.d0, 0);
  EXPECT_EQ(S.abs, 0);
}

TEST_F(Catalogue, Method1823CountsColumns) {
  S.x = 420, S.ord = 0, S.z = 7;
  EXPECT_EQ(value(S.abssis, 1823), 107);  // x - 313
  EXPECT_EQ(value(S.abssis, 1823), 108);
  EXPECT_EQ(value(S.yord, 1823), 27);     // formula 299: z + 20
}

TEST_F(Catalogue, Method1820FindsItsRingOnTheFirstRing) {
  S.x = 420, S.y = 320, S.k = 100, S.l = 100, S.z = 0, S.i = 0;
  const double z0 = std::atan2(100.0, 100.0), w0 = 100 / std::sin(z0);
  EXPECT_EQ(value(S.abssis, 1820), std::floor(std::cos(z0) * w0 + 420));
  EXPECT_EQ(value(S.yord, 1820), std::floor(std::sin(z0) * w0 + 320));
  S.z = 2, S.k = 5;  // later rings keep z0 and w0
  value(S.abssis, 1820);
  EXPECT_DOUBLE_EQ(S.z0, z0);
  EXPECT_DOUBLE_EQ(S.w0, w0);
}

TEST_F(Catalogue, ParameterChosenMethods) {
  S.x = 420, S.y = 320, S.k = 100, S.l = 50, S.i = 0.7, S.j = 0.2;
  // 1710 with fpar1 unset: x = 0 at every point
  for (int p = 0; p < 3; ++p, S.i += 0.1) {
    EXPECT_EQ(value(S.abssis, 1710), 0);
    EXPECT_EQ(S.abs, 0);
  }
  S.fpar1 = 1, S.fpar2 = 151;
  EXPECT_EQ(value(S.abssis, 1710), formula(1));
  EXPECT_EQ(S.abs, formula(1));
  EXPECT_EQ(value(S.yord, 1710), formula(151));

  // A chosen number without a formula, or the chooser itself, fails with a text.
  double v;
  std::string err;
  for (double bad : {5000.0, 1.5, 100.0, 261.0}) {
    S.fpar1 = bad;
    EXPECT_EQ(call(S.abssis, 1710, v, err), OpResult::failed) << bad;
    EXPECT_FALSE(err.empty());
  }

  // 1711: (sin i + cos j)·k with fpar5 unset
  S.fpar1 = 1, S.fpar2 = 5, S.fpar3 = 1;
  EXPECT_EQ(value(S.abssis, 1711), std::floor(420 + (std::sin(S.i) + std::cos(S.j)) * 100));
  // a function with a complex outcome contributes its real part: asin(2) -> pi/2
  S.fpar1 = 3, S.fpar2.reset(), S.i = 2;
  const double halfPi = 1.5707963267948966;
  EXPECT_EQ(value(S.abssis, 1711), std::floor(420 + halfPi * 100));
  EXPECT_NEAR(S.abs, halfPi, 1e-12);
  EXPECT_EQ(S.ord, 0);  // fpar5 unset
  // y of 1711 with fpar7 unset, and 1712 on the same values
  EXPECT_EQ(value(S.yord, 1711), 320);
  EXPECT_EQ(value(S.abssis, 1712), std::floor(420 + std::cos(halfPi) * 100 + 50));
  // operator or function number outside its table
  S.fpar2 = 5, S.fpar3 = 9;
  EXPECT_EQ(call(S.abssis, 1711, v, err), OpResult::failed);
  S.fpar3 = 1, S.fpar1 = 28;
  EXPECT_EQ(call(S.abssis, 1711, v, err), OpResult::failed);
}

// Function numbers follow the name list sin ... log10; complex outcomes give their real part.
TEST_F(Catalogue, NumberedRealFunctions) {
  struct { int n; double u, want; } cases[] = {
      {1, 0.5, std::sin(0.5)},   {2, 0.5, std::sinh(0.5)},  {3, 2, 1.5707963267948966},
      {4, 1, 0.881373587},       {5, 0.5, std::cos(0.5)},   {6, 0.5, std::cosh(0.5)},
      {7, 2, 0},                 {8, 2, 1.316957897},       {9, 0.5, std::tan(0.5)},
      {10, 0.5, std::tanh(0.5)}, {11, 0.5, std::atan(0.5)}, {12, 2, 0.549306144},
      {13, 0.5, 1 / std::tan(0.5)}, {14, 0.5, 1 / std::tanh(0.5)}, {15, -3, 9},
      {16, -4, 0},               {17, std::exp(2.0), 2},    {18, 2, std::exp(2.0)},
      {19, -3, 3},               {20, -3, 3},               {21, -3, -3},
      {22, 7, 0},                {23, -3, -3},              {24, 4, 0.25},
      {25, -2, -8},              {26, 8, 2},                {27, 1000, 3},
  };
  for (auto c : cases) {
    S.opfail = nullptr;
    EXPECT_NEAR(mgeofun(S, c.n, c.u), c.want, 1e-8) << "function " << c.n;
    EXPECT_EQ(S.opfail, nullptr);
  }
  EXPECT_TRUE(std::isnan(mgeofun(S, 26, -8)));  // root3 of a negative number
  for (double bad : {0.0, 28.0, 2.5, -1.0}) {
    S.opfail = nullptr;
    mgeofun(S, bad, 1);
    EXPECT_NE(S.opfail, nullptr) << bad;
  }
  S.opfail = nullptr;
  EXPECT_EQ(geofun1(S, 15.0, 15.0, 5.0), 1);  // (i·i)^(j·j) = 0^0 at i = j = 0
  EXPECT_EQ(geofun1(S, {}, 1.0, 1.0), 0);
  EXPECT_EQ(geofun1(S, 1.0, 1.0, {}), 0);
}

TEST_F(Catalogue, NonFiniteCoordinatesComeBackAsNumbers) {
  S.x = 420, S.k = 100, S.l = 50, S.i = 0, S.j = 0;
  EXPECT_TRUE(std::isnan(formula(25)));
  S.i = 1, S.j = 0;
  EXPECT_FALSE(std::isfinite(formula(30)));
}

TEST_F(Catalogue, IteratedMapHandsItsStateToTheYFormula) {
  S.x = 420, S.y = 320, S.k = 60, S.l = 40, S.c0 = S.d0 = 0.02;
  value(S.abssis, 1584);  // formula 55: computes abs, ord only
  const double a = S.abs, o = S.ord;
  EXPECT_EQ(S.c0, 0.02);
  EXPECT_EQ(value(S.yord, 1584), std::floor(o * 40 + 320));  // formula 233 takes both
  EXPECT_EQ(S.c0, a);
  EXPECT_EQ(S.d0, o);
  // formula 235 restarts a run-away map from the step
  S.c0 = 2000, S.step = 0.01, S.z = 2, S.ord = 1;
  formula(235);
  EXPECT_DOUBLE_EQ(S.c0, 0.01 + 0.01 / (2 * 40 * 60));
  EXPECT_EQ(S.d0, S.c0);
}

TEST_F(Catalogue, MethodsWithoutXOperationFail) {
  double v;
  std::string err;
  for (int t : {2695, 2720, 2799}) EXPECT_EQ(call(S.abssis, t, v, err), OpResult::failed) << t;
}

// userfunc.lua sees the tables and the complex functions.
TEST_F(Catalogue, UserFileReplacesAndCallsEntries) {
  luaStart(S);
  luaBindComplex(S);
  S.x = 445, S.y = 320, S.k = 100, S.l = 50;
  const double before = value(S.abssis, 5);
  const std::string dir = makeTempDir("curve_userfunc");
  writeFile(dir + "/userfunc.lua",
            "native5 = abssis[5]\n"
            "abssis[5] = function() return native5() + 1000 end\n"
            "mfi[1] = function() return -7 end\n");
  std::string err;
  const bool ran = luaRunFile(S, dir + "/userfunc.lua", err);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(ran) << err;
  EXPECT_EQ(value(S.abssis, 5), before + 1000);
  S.fpar1 = 1;
  EXPECT_EQ(value(S.abssis, 1710), -7);  // 1710 calls the replaced mfi[1]
  EXPECT_EQ(value(S.abssis, 1), 595);    // abssis[1] keeps the native formula
}

TEST_F(Catalogue, ComplexFunctionsInLua) {
  luaStart(S);
  luaBindComplex(S);
  std::string err;
  const char* chunk = R"(
    local function near(a, b) return math.abs(a - b) < 1e-4 end
    assert(type(c_pow2({r=3, i=0})) == "number" and c_pow2({r=3, i=0}) == 9)
    local w = c_atanh(2)
    assert(type(w) == "table" and near(w.r, 0.5493) and near(w.i, 1.5708))
    assert(c_log(-1) ~= c_log(-1))
    local p = c_pow(-2, {r=2, i=0})
    assert(near(p.r, 4) and near(p.i, 0))
    assert(c_flip(5).i == 5 and conj(5) == 5 and cabs({r=3, i=4}) == 5)
    local m = c_mul(c_add(1, {r=0, i=1}), {r=0, i=1})
    assert(m.r == -1 and m.i == 1)
    assert(not pcall(c_sin, "x"))
  )";
  EXPECT_TRUE(luaRunString(S, chunk, err)) << err;
}

}  // namespace

// The compiled host step of a command-line formula: whole-number powers as
// products, the rows of the formula driver in lanes against the driver pixel
// by pixel, the formula against the built-in step and the user step of the
// same math, and every formula on every kind of fractal method.
#include <gtest/gtest.h>

#include <gd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ext/lua_complex.hpp"
#include "ext/lua_fractal.hpp"
#include "ext/lua_glue.hpp"
#include "gpu/formula.hpp"
#include "gpu/formula_ops.hpp"
#include "methods/fractal.hpp"
#include "methods/fractal_core.hpp"
#include "methods/fractal_lanes.hpp"
#include "tests/test_support.hpp"

namespace {

// A drawing state with the catalogue and the Lua library, for method 2800 on
// a plane of dx = 0.013 at most 200 steps.
struct Plane {
  std::unique_ptr<DrawState> S = std::make_unique<DrawState>();
  Plane() {
    loadFractalMethods(*S);
    luaStart(*S);
    luaBindComplex(*S);
    luaBindFractal(*S);
    S->t = 2800;
    S->maxiter = 200;
    S->fractS = 4;
    S->dx = 0.013;
    S->k = 60;
    S->l = 30;
    fractPar(*S);
    S->p1 = Cx::cplx(0.3, -0.2);
    S->p2 = Cx::real(-0.5);
  }
  ~Plane() { luaStop(*S); }
  void user(const std::string& rest) {
    std::string cmfu, err;
    ASSERT_TRUE(userFormulaFromOption(rest, cmfu, err)) << rest << ": " << err;
    S->cmfu = cmfu;
    FormulaParser(*S);
  }
};

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Restores the default lane width at the end of a scope.
struct LaneWidth {
  ~LaneWidth() { fractal::setLaneWidth(0); }
};

// ---- whole-number powers ---------------------------------------------------------------

TEST(FormulaPowers, WholeNumberPowersOfPairsAreProducts) {
  struct Case {
    const char* text;
    const char* out;
  } cases[] = {
      {"z=z^2;", "z=c_sqr(z);"},
      {"z=z^3;", "z=c_mul(c_sqr(z),z);"},
      {"z=z^4+c;", "z=c_add(c_mul(c_mul(c_sqr(z),z),z),c);"},
      // a base that is more than a name is computed once
      {"z=(z+1)^3;", "t_1=c_add(z,1);z=c_mul(c_sqr(t_1),t_1);"},
      {"z=(z+1)^2;", "z=c_sqr(c_add(z,1));"},
      // other exponents keep the power
      {"z=z^2.5;", "z=c_pow(z,2.5);"},
      {"z=z^17;", "z=c_pow(z,17);"},
      {"z=z^1;", "z=c_pow(z,1);"},
      {"z=z^c;", "z=c_pow(z,c);"},
      // a power of real values stays as it is
      {"a=z.r^2;z=z*a;", "a=z.r^2;z=c_mul(z,a);"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    ASSERT_TRUE(rewriteFormula(c.text, out, err)) << c.text << ": " << err;
    EXPECT_EQ(out, c.out) << c.text;
  }
}

// z^2 is c_sqr(z): the step of method 2800 with "-cl:z^2" gives the values of
// the built-in step 301 with fractN = 2 (z² + c), bit for bit, and z^3 those of
// (z·z)·z.
TEST(FormulaPowers, TheSquareIsTheBuiltInStep) {
  Plane P;
  P.user("z^2");
  DrawState& S = *P.S;
  std::string err;
  for (double x : {-1.7, -0.75, -0.1, 0.0, 0.26, 0.9}) {
    for (double y : {-0.8, 0.0, 0.3, 1.1}) {
      const double ix = -0.74543, iy = 0.11301;
      double a = x, o = y;
      S.abs = x;
      S.ord = y;
      for (int n = 1; n <= 40 && a * a + o * o < 1e6; ++n) {
        double A = 0, O = 0;
        fractal::preB<2>(a, o, 2.0, 0.0, 0.0, A, O);
        fractal::stepB<301>(a, o, A, O, 2.0, ix, iy, 0.0, 0.0);
        Cx z;
        S.colorf = n;
        ASSERT_EQ(S.formulaStep(S, z, Cx::cplx(ix, iy), err), 0);
        ASSERT_TRUE(same(S.abs, a) && same(S.ord, o)) << x << "," << y << " step " << n;
      }
    }
  }
  Plane Q;
  Q.user("z^3");
  DrawState& T = *Q.S;
  for (double x : {-1.2, 0.0, 0.4}) {
    for (double y : {-0.5, 0.0, 0.7}) {
      T.abs = x;
      T.ord = y;
      T.colorf = 1;
      Cx z;
      ASSERT_EQ(T.formulaStep(T, z, Cx::cplx(0.1, 0.2), err), 0);
      const Cx w = c_add(c_mul(c_sqr(cxPair(x, y)), cxPair(x, y)), cxPair(0.1, 0.2));
      EXPECT_TRUE(same(T.abs, w.r) && same(T.ord, w.i)) << x << "," << y;
    }
  }
}

// ---- rows in lanes ---------------------------------------------------------------------------

// The next n pixels of the row at (c0, d0) pixel by pixel through the driver:
// their counts and the state after the last.
struct RowOut {
  std::vector<double> cnt;
  double abs = 0, ord = 0, colorf = 0, c0 = 0, sum = 0;
  bool bailexit = false;
};
RowOut byPixel(DrawState& S, double c0, double d0, int n) {
  RowOut r;
  S.c0 = c0;
  S.d0 = d0;
  for (int k = 0; k < n; ++k) {
    FractFunFormula(S);
    r.cnt.push_back(S.colorf);
  }
  r.abs = S.abs, r.ord = S.ord, r.colorf = S.colorf, r.c0 = S.c0, r.sum = S.sum, r.bailexit = bool(S.bailexit);
  return r;
}
bool byLanes(DrawState& S, double c0, double d0, int n, RowOut& r) {
  S.c0 = c0;
  S.d0 = d0;
  r.cnt.assign(n, -1);
  if (!formulaRowLanes(S, n, r.cnt.data())) return false;
  r.abs = S.abs, r.ord = S.ord, r.colorf = S.colorf, r.c0 = S.c0, r.sum = S.sum, r.bailexit = bool(S.bailexit);
  return true;
}

// Every operation with a form of its own in the lanes, the ones that run lane
// by lane, values that turn into plain numbers, and the inputs cc, p1, p2 and
// zp1: the rows in lanes give the counts the driver gives pixel by pixel, and
// the state its last call leaves, at every lane width the processor has, in
// the three start modes, with and without the early-inside test.
TEST(FormulaLanes, RowsAreTheDriversPixelByPixel) {
  const char* formulas[] = {
      "z^2",
      "z*z",
      "z=c_sqr(z)",
      "z^3+cc*0.1",
      "z=c_add(c_sub(z,p2),c_mul(z,p1))*z",
      "z=c_div(z*z,c_recip(z)+p1)",
      "z=c_cube(z)+c_abs(z)*0.5",
      "z=c_conj(z)*c_flip(z)+c_cabs(z)*0.1",
      "a=z.r;b=z.i;z=z*z+a*b-a/3",
      "z=-z*z+2*z.r",
      "z.r=z.r*0.9;z=z*z",
      "z.i=z.r-z.i;z=z*z",
      "z=z*z+zp1*0.3",
      "z=z.r*z.r-z.i",
      "z=c_sin(z)*z",
      "z=c_log(z)*z+c_sqrt(z)",
      "z=z^1.5",
      "z=v_sin(z)*z+v_abs(z)*0.1",
      "z=p2*z*z+z.r^2-z.i^2",
  };
  LaneWidth restore;
  int ran = 0;
  for (int w : {2, 4, 8}) {
    if (w > fractal::maxLaneWidth()) continue;
    ASSERT_TRUE(fractal::setLaneWidth(w));
    for (const char* f : formulas) {
      for (int type : {2, 1, 3}) {
        // Without the early test the inside runs to the limit, or stops
        // where its z comes back (a whole-number limit only).
        // The whole formula z=c_sqr(z) runs the early test's first step by
        // the lanes' counts: maxit before, at and after the first steps of
        // a pixel and at every place in a round of four steps.
        const bool whole = std::string(f) == "z^2" || std::string(f) == "z*z";
        for (double limit : {0.0, 150.5}) {
        for (bool early : {true, false}) {
        for (double maxit : {12.0, 0.0, 5.0, 8.0, 9.0, 10.0, 11.0, 17.0}) {
          if ((limit > 0 || !whole) && maxit != 12) continue;
          if (limit > 0 && early) continue;
          Plane P;
          P.user(f);
          DrawState& S = *P.S;
          if (limit > 0) S.maxiter = limit;
          S.fractype = type;
          S.EarlyBail = early;
          S.maxit = maxit;
          S.ix = type == 1 ? 0.02 : -0.74543;
          S.iy = type == 1 ? -0.01 : 0.11301;
          const std::string at = std::string(f) + " width " + std::to_string(w) + " start mode " +
                                 std::to_string(type) + (early ? " early, maxit " + std::to_string(maxit) : "");
          for (double d0 : {-0.61, 0.0, 0.23}) {
            const int n = 93;
            const RowOut a = byPixel(S, -1.6, d0, n);
            RowOut b;
            ASSERT_TRUE(byLanes(S, -1.6, d0, n, b)) << at;
            ++ran;
            for (int k = 0; k < n; ++k) ASSERT_EQ(a.cnt[k], b.cnt[k]) << at << " row " << d0 << " pixel " << k;
            EXPECT_TRUE(same(a.abs, b.abs) && same(a.ord, b.ord) && same(a.sum, b.sum)) << at;
            EXPECT_EQ(a.colorf, b.colorf) << at;
            EXPECT_EQ(a.c0, b.c0) << at;
            EXPECT_EQ(a.bailexit, b.bailexit) << at;
          }
        }
        }
        }
      }
    }
  }
  if (fractal::maxLaneWidth() > 1) {
    EXPECT_GT(ran, 0);
  }
}

// Julia rows of z² + c whose c has an attracting cycle (lengths 1, 2, 3, 4, 7,
// and one that attracts slowly): the lanes find the inside by discs around
// the cycle; the counts are the driver's, with and without the early test.
TEST(FormulaLanes, JuliaRowsOfAnAttractingCycleAreTheDriversPixelByPixel) {
  const double cs[][2] = {{-0.1, 0.1}, {-1.0, 0.0}, {-0.12, 0.75}, {-1.3, 0.0}, {0.107169, 0.605556},
                          {0.2499, 0.0}, {-1.7548, 0.0}};
  LaneWidth restore;
  int ran = 0;
  for (int w : {2, 4, 8}) {
    if (w > fractal::maxLaneWidth()) continue;
    ASSERT_TRUE(fractal::setLaneWidth(w));
    for (const char* f : {"z^2", "z*z"}) {
      for (const auto& c : cs) {
        for (bool early : {false, true}) {
          Plane P;
          P.user(f);
          DrawState& S = *P.S;
          S.fractype = 2;
          S.EarlyBail = early;
          S.maxit = 20;
          S.ix = c[0];
          S.iy = c[1];
          const std::string at = std::string(f) + " width " + std::to_string(w) + " c " + std::to_string(c[0]) +
                                 "," + std::to_string(c[1]) + (early ? " early" : "");
          for (double d0 : {-0.3, 0.0, 0.17, 0.45}) {
            const int n = 260;
            const RowOut a = byPixel(S, -1.7, d0, n);
            RowOut b;
            ASSERT_TRUE(byLanes(S, -1.7, d0, n, b)) << at;
            ++ran;
            for (int k = 0; k < n; ++k) ASSERT_EQ(a.cnt[k], b.cnt[k]) << at << " row " << d0 << " pixel " << k;
            EXPECT_TRUE(same(a.abs, b.abs) && same(a.ord, b.ord) && same(a.sum, b.sum)) << at;
            EXPECT_EQ(a.colorf, b.colorf) << at;
          }
        }
      }
    }
  }
  if (fractal::maxLaneWidth() > 1) {
    EXPECT_GT(ran, 0);
  }
}

// The lanes stand in for the driver only while it would give the same: not
// for single pixels, another escape test, a step that is not the compiled
// one, NaN inputs, or without vector lanes.
TEST(FormulaLanes, LeaveToTheDriverWhatTheyCannotGiveAlike) {
  LaneWidth restore;
  if (fractal::maxLaneWidth() < 2) GTEST_SKIP() << "no vector lanes";
  fractal::setLaneWidth(2);
  double cnt[8];
  {
    Plane P;
    P.user("z*z");
    DrawState& S = *P.S;
    S.c0 = -1;
    S.d0 = 0.1;
    EXPECT_TRUE(formulaRowLanes(S, 8, cnt));
    EXPECT_FALSE(formulaRowLanes(S, 1, cnt));
    S.test = 1;
    EXPECT_FALSE(formulaRowLanes(S, 8, cnt));
    S.test.reset();
    S.d0 = std::nan("");
    EXPECT_FALSE(formulaRowLanes(S, 8, cnt));
    S.d0 = 0.1;
    S.formulaStep = formulaPendingStep;
    EXPECT_FALSE(formulaRowLanes(S, 8, cnt));
  }
  fractal::setLaneWidth(1);
  Plane P;
  P.user("z*z");
  EXPECT_FALSE(formulaRowLanes(*P.S, 8, cnt));
}

// ---- through the program ---------------------------------------------------------------

struct Runs {
  std::string dir = makeTempDir("formula_sweep");
  std::string none = dir + "/no-devices";
  Runs() {
    std::filesystem::create_directory(none);
    setenv("POCL_CACHE_DIR", (dir + "/pocl").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  }
  ~Runs() { std::filesystem::remove_all(dir); }
  // A run in a folder of its own; without an OpenCL device unless device.
  RunResult vorl(const std::string& sub, const std::vector<std::string>& args, bool device = false) {
    std::filesystem::create_directories(dir + "/" + sub);
    if (!device) setenv("OCL_ICD_VENDORS", none.c_str(), 1);
    RunResult r = runVorl(dir + "/" + sub, args, "", 180);
    unsetenv("OCL_ICD_VENDORS");
    return r;
  }
  std::string png(const std::string& sub) { return dir + "/" + sub + "/vorl.png"; }
};

// A formula draws the image of the user step of the same math (method 2700
// with the steps of the shipped userfunc.lua), pixel for pixel, and the rows
// in lanes draw what the driver draws pixel by pixel (VORL_LANES=1).
TEST(FormulaRun, FormulasDrawAsTheUserStepsAndAsTheDriverPixelByPixel) {
  Runs R;
  struct Case {
    const char* method;
    const char* formula;
  } cases[] = {{"user2", "c_sin(z)*z"}, {"user3", "z*z*z"}, {"user3", "z^3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.formula);
    const std::string sub = std::string(c.method) + "-" + std::to_string(&c - cases);
    RunResult a = R.vorl(sub + "-user", {c.method, "100", "20", "2", "64", "x", "-seed=7"});
    ASSERT_EQ(a.status, 0) << a.err;
    RunResult b = R.vorl(sub + "-formula", {c.method, "100", "20", "2", "64", "x", "-seed=7",
                                            std::string("-cl:") + c.formula});
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(differingPixels(R.png(sub + "-user"), R.png(sub + "-formula")), 0);
  }
  for (const char* f : {"-cl:z^2", "-cl:a=z*p1;z=c_div(a,z+1)+zp1*0.2"}) {
    SCOPED_TRACE(f);
    const std::string sub = std::string("lanes") + (f[5] == 'z' ? "1" : "2");
    RunResult a = R.vorl(sub, {"1850", "100", "20", "2", "64", "x", "-seed=7", f});
    ASSERT_EQ(a.status, 0) << a.err;
    setenv("VORL_LANES", "1", 1);
    RunResult c = R.vorl(sub + "-pixels", {"1850", "100", "20", "2", "64", "x", "-seed=7", f});
    unsetenv("VORL_LANES");
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(differingPixels(R.png(sub), R.png(sub + "-pixels")), 0);
  }
}

// Every valid formula draws on every kind of fractal method (a sample of the
// drivers: B, A, C, M, the user step, D, E, P, the methods with a formula of
// their own, 2800) without an OpenCL device, and on the device when one
// opens; every text that is no formula stops with its message.
TEST(FormulaRun, EveryFormulaDrawsOnEveryKindOfMethod) {
  Runs R;
  const char* formulas[] = {
      "z^2",         "z*z",       "c_sqr(z)",        "c_sin(z)*z", "z^3+cc*0.1", "a=z*p1;z=c_div(a,z+1)+zp1*0.2",
      "v_sin(z)*z",  "z.r=z.r*0.9;z=z*z",  "c_pow(z,1.5)+p2",
  };
  const char* methods[] = {"1809", "1850", "2630", "2668", "2680", "2696", "2699", "2700",
                           "2701", "2702", "2711", "2715", "2719", "2800"};
  int k = 0;
  for (const char* f : formulas) {
    for (const char* m : methods) {
      SCOPED_TRACE(std::string(m) + " -cl:" + f);
      const std::string sub = "ok" + std::to_string(++k);
      RunResult r = R.vorl(sub, {std::string("scr200I") + m, "100", "20", "2", "64", "x", "-seed=3",
                                 std::string("-cl:") + f});
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.err.find("function for"), std::string::npos) << r.err;
      EXPECT_TRUE(std::filesystem::exists(R.png(sub)));
    }
    for (const char* m : {"1850", "2711", "2800"}) {
      SCOPED_TRACE(std::string("device ") + m + " -cl:" + f);
      const std::string sub = "dev" + std::to_string(++k);
      RunResult r = R.vorl(sub, {std::string("scr200I") + m, "100", "20", "2", "64", "x", "-seed=3",
                                 std::string("-cl:") + f},
                           true);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(std::filesystem::exists(R.png(sub)));
    }
  }
  const char* invalid[] = {"z^^2", "z=c_nosuch(z)", "os.execute('touch pwned')", "z=(z+1", "q=z;"};
  for (const char* f : invalid) {
    for (const char* m : {"1850", "2700", "2711", "2800"}) {
      SCOPED_TRACE(std::string(m) + " -cl:" + f);
      const std::string sub = "bad" + std::to_string(++k);
      RunResult r = R.vorl(sub, {std::string("scr200I") + m, "100", "20", "2", "64", "x", std::string("-cl:") + f});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.rfind("formula error at position ", 0), 0u) << r.err;
      EXPECT_FALSE(std::filesystem::exists(R.png(sub)));
      EXPECT_FALSE(std::filesystem::exists(R.dir + "/" + sub + "/pwned"));
    }
  }
}

}  // namespace

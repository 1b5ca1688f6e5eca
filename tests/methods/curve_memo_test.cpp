// What the curve formulas keep between calls: the sine/cosine memo of the
// angles and the resolved parameter choices of methods 1711 and 1712. Neither
// may change a result.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "ext/lua_glue.hpp"
#include "methods/vorlfunc.hpp"

namespace {

std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }

// Same number bit for bit (any NaN matches any NaN).
::testing::AssertionResult sameBits(double got, double want) {
  if (bitsOf(got) == bitsOf(want) || (std::isnan(got) && std::isnan(want)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " instead of " << want;
}

// A memo that matches no angle, so that every request computes afresh.
void forget(TrigMemo& m) {
  m.ks = m.kc = 0x7ff4dead0000beefull;  // a signalling NaN no formula produces
  m.both = m.pending = 0;
}

// Random requests on a small pool of angles (so that they repeat, alternate
// between sine and cosine, come as pairs and alone): every answer is the
// library's value for exactly that angle.
TEST(AngleMemo, AnswersAreTheLibraryValuesOfThatAngle) {
  const double pool[] = {0.0, -0.0, 1e-300, 0.5, -0.5, 0.5000000000000001, 3.14159265359,
                         1e22, -7e5, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()};
  std::mt19937 rng(7);
  TrigMemo m;
  for (int step = 0; step < 200000; ++step) {
    const double v = pool[rng() % std::size(pool)];
    // Phases: pairs only, single functions only, mixed.
    const int phase = (step / 5000) % 3;
    const bool sine = phase == 0 ? (step % 2 == 0) : phase == 1 ? (step / 700) % 2 : rng() % 2;
    if (sine)
      ASSERT_TRUE(sameBits(trigSin(m, v), std::sin(v))) << "sin(" << v << ") at step " << step;
    else
      ASSERT_TRUE(sameBits(trigCos(m, v), std::cos(v))) << "cos(" << v << ") at step " << step;
  }
}

struct Twin {
  std::unique_ptr<DrawState> warm = std::make_unique<DrawState>(),
                             cold = std::make_unique<DrawState>();
  Twin() {
    loadCatalogue(*warm);
    loadCatalogue(*cold);
  }
  template <class F>
  void both(F f) {
    f(*warm);
    f(*cold);
  }
  // Calls entry t of a table in both states; the cold one without memo.
  void call(OpTable<Op> DrawState::*tab, int t, double& w, double& c, OpResult& rw, OpResult& rc) {
    std::string err;
    rw = callOp(*warm, (*warm).*tab, t, w, err);
    forget(cold->trigI);
    forget(cold->trigJ);
    rc = callOp(*cold, (*cold).*tab, t, c, err);
  }
};

// Every curve method gives the same coordinates (and running state) with the
// memo carried from formula to formula as with a memo that never answers;
// also when an angle changes between the x and the y formula of a point.
TEST(AngleMemo, CurveMethodsGiveTheSameCoordinatesWithAndWithoutIt) {
  for (int t = 1; t <= 1822; ++t) {
    if (t > 1808 && t < 1820) continue;
    Twin tw;
    tw.both([](DrawState& S) {
      S.x = 420, S.y = 320, S.k = 120, S.l = 60, S.z = 2, S.step = 0.02;
      S.c0 = 0.3, S.d0 = 0.1, S.e0 = 0.05, S.ix = 0.1, S.iy = 0.2, S.iz = 0.05;
      S.fpar1 = 1, S.fpar2 = 5, S.fpar3 = 1, S.fpar4 = 3, S.fpar5 = 13, S.fpar6 = 6;
      S.fpar7 = 5, S.fpar8 = 1, S.fpar9 = 11, S.fpar10 = 13;
    });
    for (int p = 0; p < 40; ++p) {
      const double i = -1 + p * 0.07, j = p % 5 == 0 ? -0.0 : 0.5 - p * 0.11;
      tw.both([&](DrawState& S) { S.i = i, S.j = j; });
      double w = 0, c = 0;
      OpResult rw, rc;
      tw.call(&DrawState::abssis, t, w, c, rw, rc);
      ASSERT_EQ(rw, rc) << "method " << t;
      ASSERT_TRUE(sameBits(w, c)) << "x of method " << t << " at point " << p;
      if (p % 3 == 2) tw.both([](DrawState& S) { S.i = -S.i, S.j += 1e-9; });
      tw.call(&DrawState::yord, t, w, c, rw, rc);
      ASSERT_EQ(rw, rc) << "method " << t;
      ASSERT_TRUE(sameBits(w, c)) << "y of method " << t << " at point " << p;
      ASSERT_TRUE(sameBits(tw.warm->abs, tw.cold->abs) && sameBits(tw.warm->ord, tw.cold->ord) &&
                  sameBits(tw.warm->c0, tw.cold->c0) && sameBits(tw.warm->d0, tw.cold->d0))
          << "running state of method " << t << " at point " << p;
    }
  }
}

// ---- methods 1711, 1712: the plan follows every change ------------------------

struct Chosen : ::testing::Test {
  std::unique_ptr<DrawState> state = std::make_unique<DrawState>();
  DrawState& S = *state;
  void SetUp() override {
    loadCatalogue(S);
    S.x = 420, S.y = 320, S.k = 100, S.l = 50, S.i = 0.7, S.j = 0.2;
    S.fpar1 = 1, S.fpar2 = 5, S.fpar3 = 1, S.fpar5 = 2, S.fpar6 = 6;
    S.fpar7 = 5, S.fpar8 = 1, S.fpar4 = 3, S.fpar9 = 11, S.fpar10 = 11;
  }
  void TearDown() override { luaStop(S); }
  OpResult call(const OpTable<Op>& tab, int t, double& v, std::string& err) {
    return callOp(S, tab, t, v, err);
  }
  double value(const OpTable<Op>& tab, int t) {
    double v = 0;
    std::string err;
    EXPECT_EQ(call(tab, t, v, err), OpResult::ok) << err;
    return v;
  }
  // What formulas 250 and 251 give by geofun1 (no plan) for the present state.
  double wantX() {
    const double a = geofun1(S, S.fpar1, S.fpar2, S.fpar3), o = geofun1(S, S.fpar5, S.fpar6, S.fpar3);
    return std::floor(S.x + a * S.k + o * S.l);
  }
  double wantY() {
    const double a = geofun1(S, S.fpar7, S.fpar8, S.fpar4), o = geofun1(S, S.fpar9, S.fpar10, S.fpar4);
    return std::floor(S.y - a * S.k - o * S.l);
  }
  // Runs a few points of 1711 and compares both coordinates with geofun1.
  void expectPoints(const char* what) {
    for (int p = 0; p < 3; ++p, S.i += 0.13, S.j -= 0.07) {
      const double x = value(S.abssis, 1711), y = value(S.yord, 1711);
      S.opfail = nullptr;
      EXPECT_TRUE(sameBits(x, wantX())) << what << ", point " << p;
      EXPECT_TRUE(sameBits(y, wantY())) << what << ", point " << p;
    }
  }
};

Cx fortyTwo(double) { return cxReal(42); }
double firstOnly(double a, double) { return a; }

TEST_F(Chosen, PlanFollowsParametersAndTableEntries) {
  expectPoints("start");
  // Parameters changed between points, set and unset, -0 for 0.
  struct { std::optional<double> DrawState::*par; std::optional<double> v; } changes[] = {
      {&DrawState::fpar1, 18.0},  {&DrawState::fpar3, 3.0},  {&DrawState::fpar6, std::nullopt},
      {&DrawState::fpar2, 13.0},  {&DrawState::fpar4, 5.0},  {&DrawState::fpar9, 25.0},
      {&DrawState::fpar10, 15.0}, {&DrawState::fpar7, std::nullopt}, {&DrawState::fpar7, 1.0},
      {&DrawState::fpar6, 6.0},   {&DrawState::fpar3, std::nullopt}, {&DrawState::fpar3, 2.0},
  };
  for (auto& c : changes) {
    S.*c.par = c.v;
    expectPoints("after a parameter change");
  }
  // A native entry replaced after the plan was made is the one called.
  S.mfs.set(18, fortyTwo);
  expectPoints("mfs[18] replaced");
  value(S.abssis, 1711);
  EXPECT_DOUBLE_EQ(S.abs, 42 - std::cos(S.j) / std::sin(S.j));  // fpar1 18, fpar2 13, fpar3 sub
  S.mo.set(2, firstOnly);
  expectPoints("mo[2] replaced");
  value(S.abssis, 1711);
  EXPECT_EQ(S.abs, 42);
  S.mfs.set(18, kMfsBuiltin[18]);
  S.mo.set(2, kMoBuiltin[2]);
  expectPoints("entries restored");
  // A table without the chosen entry: the formula fails.
  S.mfs.set(18, nullptr);
  double v;
  std::string err;
  EXPECT_EQ(call(S.abssis, 1711, v, err), OpResult::failed);
  EXPECT_EQ(err, "function number without a function");
  S.mfs.resize(10);
  EXPECT_EQ(call(S.abssis, 1711, v, err), OpResult::failed);
}

// Entries of mfs and mo replaced by Lua functions are called, also after the
// plan was made; their errors come back as failures.
TEST_F(Chosen, LuaEntriesOfFunctionsAndOperatorsAreCalled) {
  luaStart(S);
  expectPoints("start");
  auto luaRef = [&](const char* code) {
    std::string err;
    EXPECT_TRUE(luaRunString(S, std::string("__f = ") + code, err)) << err;
    lua_getglobal(S.L, "__f");
    return luaL_ref(S.L, LUA_REGISTRYINDEX);
  };
  S.mfs.lua[1] = luaRef("function(u) return 1000 + u end");
  const double i = S.i, j = S.j;
  const double x = value(S.abssis, 1711);
  EXPECT_EQ(x, std::floor(420 + (1000 + i + std::cos(j)) * 100 + (std::sinh(i) + std::cosh(j)) * 50));
  S.mo.lua[1] = luaRef("function(a, b) return {r = a * 2, i = 5} end");
  EXPECT_EQ(value(S.abssis, 1711),
            std::floor(420 + (1000 + i) * 2 * 100 + std::sinh(i) * 2 * 50));
  S.mfs.lua[1] = luaRef("function(u) error('no sine today') end");
  double v;
  std::string err;
  EXPECT_EQ(call(S.abssis, 1711, v, err), OpResult::failed);
  EXPECT_NE(err.find("no sine today"), std::string::npos) << err;
  S.mfs.lua[1] = luaRef("function(u) return 'text' end");
  EXPECT_EQ(call(S.abssis, 1711, v, err), OpResult::failed);
  S.mfs.lua[1] = 0;
  S.mo.lua[1] = 0;
  expectPoints("Lua entries removed");
}

}  // namespace

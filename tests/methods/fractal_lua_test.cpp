// User fractal steps from userfunc.lua, run by method 2700.
#include <gtest/gtest.h>

#include <complex>
#include <filesystem>
#include <memory>

#include "ext/lua_fractal.hpp"
#include "ext/lua_glue.hpp"
#include "host/output.hpp"
#include "methods/fractal.hpp"
#include "tests/test_support.hpp"

namespace {

struct LuaState {
  std::unique_ptr<DrawState> S = std::make_unique<DrawState>();
  std::string dir = makeTempDir("fractal_lua");
  ~LuaState() {
    luaStop(*S);
    std::filesystem::remove_all(dir);
  }
  // Loads the catalogue, binds it, runs the user file, installs the default step.
  void load(const std::string& userfile) {
    loadFractalMethods(*S);
    luaStart(*S);
    luaBindFractal(*S);
    writeFile(dir + "/userfunc.lua", userfile);
    std::string err;
    ASSERT_TRUE(luaRunFile(*S, dir + "/userfunc.lua", err)) << err;
    installDefaultUserFractal(*S);
    S->maxiter = 50;
    S->EarlyBail = false;
    S->bailout = 4;
    S->dx = 0.01;
    S->ix = -0.7;
    S->iy = 0.27;
    S->t = 2700;
  }
  double pixel(double x, double y) {
    S->c0 = x - S->dx;
    S->d0 = y;
    S->opfail = nullptr;
    S->abssis.native(2700)(*S);
    EXPECT_EQ(S->opfail, nullptr);
    return S->colorf;
  }
};

// Iterations of z <- z² + c until |z|² > 4 (driver M with test 0 and no early test).
int juliaCount(double x, double y, int maxiter) {
  std::complex<double> z(x, y), c(-0.7, 0.27);
  int n = 0;
  do {
    ++n;
    z = z * z + c;
  } while (!(std::norm(z) - 4 > 0) && n < maxiter);
  return n;
}

const char* kUserFile = R"(
UserFractal = UserFractal or {}
UserFractal[2] = function()
  cz = {r = cz.r * cz.r - cz.i * cz.i + cc.r, i = 2 * cz.r * cz.i + cc.i}
end
UserFractal[3] = function() error("boom") end
inits = 0
UserFractalInit[2] = function() inits = inits + 1 end
)";

TEST(FractalUserLua, UserFractalTwoDrivesMethod2700) {
  LuaState L;
  L.load(kUserFile);
  L.S->UsrFunN = 2;
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 7; ++col) {
      double x = -1.2 + 0.4 * col, y = -0.9 + 0.3 * row;
      EXPECT_EQ(L.pixel(x, y), juliaCount(x, y, 50)) << x << "," << y;
    }
  // The initialisation ran once per pixel.
  lua_getglobal(L.S->L, "inits");
  EXPECT_EQ(lua_tonumber(L.S->L, -1), 7 * 7);
  lua_pop(L.S->L, 1);
  // The default first step is there too, as the file did not define one.
  EXPECT_TRUE(L.S->UserFractal.has(1));
  EXPECT_EQ(L.S->UserFractal.lua[1], 0);
}

TEST(FractalUserLua, ErrorInsideAStepIsContained) {
  LuaState L;
  L.load(kUserFile);
  L.S->UsrFunN = 3;
  EXPECT_EQ(L.pixel(0.1, 0.1), 50);  // cz never changes: the point stays inside
}

TEST(FractalUserLua, DefaultStepAndPlainTableOfTheUser) {
  LuaState L;
  // The file replaces the table by a plain one of its own; its entries count.
  L.load("UserFractal = { [1] = function() cz = 0 end }\n");
  ASSERT_NE(L.S->UserFractal.lua[1], 0);
  L.S->UsrFunN = 1;
  L.pixel(0.3, 0.2);
  EXPECT_EQ(L.S->cz.r, 0);

  LuaState M;
  M.load("-- nothing here\n");
  M.S->UsrFunN = 1;
  M.S->k3 = 1;
  M.S->p1 = Cx::cplx(2, 0);
  for (double x : {-0.5, 0.2, 0.9}) {
    // cz^p1·k3 + cc with p1 = (2, 0), k3 = 1: the Julia iteration, up to rounding
    // of the complex power; compare away from the boundary only.
    double n = M.pixel(x, 0.8);
    EXPECT_NEAR(n, juliaCount(x, 0.8, 50), 1) << x;
  }
}

// The formula driver calls a Lua FractFunCLu(z, c) as the compiled formulas
// are written: load z from abs, ord, step, AbsOrdFromZ(z), return z.
TEST(FractalUserLua, FormulaDriverRunsALuaStep) {
  LuaState L;
  L.load(R"(
function FractFunCLu(z, c)
  local z = z
  z.r = abs; z.i = ord
  z = {r = z.r * z.r - z.i * z.i, i = 2 * z.r * z.i}
  AbsOrdFromZ(z)
  return z
end
)");
  L.S->t = 2800;
  L.S->c0 = 0.3 - L.S->dx;
  L.S->d0 = 0.2;
  ASSERT_NE(L.S->abssis.native(2800)(*L.S), 0);
  EXPECT_EQ(L.S->colorf, juliaCount(0.3, 0.2, 50));

  std::string err;
  ASSERT_TRUE(luaRunString(*L.S, "function FractFunCLu(z, c) error('bad step') end", err)) << err;
  L.S->c0 = 0.3 - L.S->dx;
  try {
    L.S->abssis.native(2800)(*L.S);
    FAIL() << "the run should stop";
  } catch (const VorlError& e) {
    EXPECT_NE(std::string(e.what()).find("function for user method is missing 0.3,0.2 : "),
              std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("bad step"), std::string::npos) << e.what();
  }
}

}  // namespace

// What a fractal method says when it cannot be drawn: the failing x operation
// names the parameter or the missing step, and an error raised by a Lua step
// inside a driver is kept (entry and message) for the image pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ext/lua_fractal.hpp"
#include "ext/lua_glue.hpp"
#include "host/output.hpp"
#include "methods/fractal.hpp"
#include "tests/test_support.hpp"

namespace {

// The fractal catalogue with the user file text lua (bound as the start-up does).
struct Catalogue {
  std::unique_ptr<DrawState> S = std::make_unique<DrawState>();
  std::string dir = makeTempDir("fractal_msg");
  explicit Catalogue(const std::string& lua = "") {
    loadFractalMethods(*S);
    luaStart(*S);
    luaBindFractal(*S);
    writeFile(dir + "/userfunc.lua", lua);
    std::string err;
    EXPECT_TRUE(luaRunFile(*S, dir + "/userfunc.lua", err)) << err;
    installDefaultUserFractal(*S);
    S->maxiter = 40;
    S->fractN = 2;
    S->fractS = 4;
    S->bailout = 4;
    S->dx = 0.01;
    S->ix = -0.7;
    S->iy = 0.27;
  }
  ~Catalogue() {
    luaStop(*S);
    std::filesystem::remove_all(dir);
  }
  // The protected x operation of method t on one pixel: its error text, empty when it drew.
  std::string pixelError(int t) {
    S->t = t;
    S->c0 = 0.3;
    S->d0 = 0.2;
    double out = 0;
    std::string err;
    return callOp(*S, S->abssis, t, out, err) == OpResult::ok ? "" : err;
  }
};

struct ParCase {
  int t;
  const char* pars;  // fpar1 ... as "n=v" pairs
  std::vector<const char*> said;
};

void setPars(DrawState& S, const std::string& pars) {
  std::optional<double>* f[] = {&S.fpar1, &S.fpar2, &S.fpar3, &S.fpar4, &S.fpar5,
                                &S.fpar6, &S.fpar7, &S.fpar8, &S.fpar9, &S.fpar10};
  size_t p = 0;
  while (p < pars.size()) {
    size_t eq = pars.find('=', p), end = pars.find(' ', p);
    if (end == std::string::npos) end = pars.size();
    f[std::stoi(pars.substr(p, eq - p)) - 1]->emplace(std::stod(pars.substr(eq + 1, end - eq - 1)));
    p = end + 1;
  }
}

// A driver-D method without its operator parameter names the operator first,
// then each other function or operator parameter that holds no such number.
TEST(FractalMessages, OperatorMethodsNameTheWrongParameters) {
  const ParCase cases[] = {
      {2706, "1=30", {"par3 is not set (an operator number 1-5 is needed)", "par1 = 30 is not a function number (1-27)"}},
      {2706, "1=3 2=4 6=5", {"par3 is not set (an operator number 1-5 is needed)"}},
      {2699, "1=1.3646 2=45", {"par3 is not set", "par1 = 1.3646 is not a function number (1-39)",
                               "par2 = 45 is not a function number (1-39)"}},
      {2716, "1=3 2=4 3=9 5=1 6=2", {"par7 is not set (an operator number 1-5 is needed)",
                                     "par3 = 9 is not an operator number (1-5)"}},
      {2707, "1=3 2=4 6=5", {"par3 is not set", "par7 is not set (a number is needed)"}},
  };
  for (const ParCase& c : cases) {
    Catalogue C;
    setPars(*C.S, c.pars);
    fractPar(*C.S);
    const std::string err = C.pixelError(c.t);
    ASSERT_FALSE(err.empty()) << c.t << " " << c.pars;
    EXPECT_EQ(err.find(c.said[0]), 0u) << err;  // the cause comes first
    for (const char* s : c.said) EXPECT_NE(err.find(s), std::string::npos) << c.t << ": " << err;
    EXPECT_EQ(err.find("nil"), std::string::npos) << err;
  }
  // With the operator given the method draws, whatever the other parameters hold.
  Catalogue C;
  setPars(*C.S, "1=30 3=1");
  fractPar(*C.S);
  EXPECT_EQ(C.pixelError(2706), "");
}

// Every driver names an escape-test number outside 0-10; a user method
// without a step and driver B without a pre-step say what is missing.
TEST(FractalMessages, FailingDriversSayWhatIsWrong) {
  struct Case {
    int t;
    double test;  // -1: none
    std::optional<double> usr;
    double sfn;   // 0: keep
    const char* said;
  } cases[] = {
      {1850, 12, {}, 0, "test = 12 is not an escape-test number (0-10)"},  // driver B
      {1809, 11, {}, 0, "test = 11 is not an escape-test number (0-10)"},  // loop 311
      {2668, 11, {}, 0, "test = 11 is not an escape-test number (0-10)"},  // driver C
      {2700, 11, {}, 0, "test = 11 is not an escape-test number (0-10)"},  // driver M
      {2701, 11, {}, 0, "test = 11 is not an escape-test number (0-10)"},  // driver E
      {2700, -1, 5, 0, "user step 5 is missing: define UserFractal[5] in userfunc.lua"},
      {2700, -1, 7, 0, "user step 7 is missing: define UserFractal[7] in userfunc.lua"},
      {2700, -1, 2.5, 0, "UsrFunN = 2.5 is not a user step number"},
      {1850, -1, {}, 99, "sfn = 99 is not a pre-step number (2-58)"},
  };
  for (const Case& c : cases) {
    Catalogue C;
    if (c.test >= 0) C.S->test = c.test;
    C.S->UsrFunN = c.usr;
    if (c.sfn) C.S->sfn = c.sfn;
    C.S->fpar1 = 2;
    C.S->fpar2 = 0;
    fractPar(*C.S);
    EXPECT_EQ(C.pixelError(c.t), c.said) << c.t;
  }
  // A step of the user file, or a fractal step of mfi, is a usable step.
  Catalogue C("UserFractal[7] = function() cz = cc end\n");
  C.S->UsrFunN = 7;
  EXPECT_EQ(C.pixelError(2700), "");
  C.S->UsrFunN = 361;
  EXPECT_EQ(C.pixelError(2700), "");
}

// Method 2800 without a formula says where the formula comes from, and is a
// method that cannot be drawn (loops and the screen saver go on after it).
TEST(FractalMessages, FormulaMethodWithoutAFormula) {
  struct Case {
    bool luaStep;
    std::optional<std::string> cl;
    const char* said;
  } cases[] = {
      {true, {}, "attempt to call global 'FractFunCLu' (a nil value) ; method 2800 needs a formula given with -cl:<formula>"},
      {false, {}, "attempt to call a nil value ; method 2800 needs a formula given with -cl:<formula>"},
      {true, "z*z+c", "; the formula given with -cl: has no compiled step FractFunCLu"},
  };
  for (const Case& c : cases) {
    Catalogue C;
    if (!c.luaStep) C.S->formulaStep = nullptr;
    C.S->cmfu = c.cl;
    try {
      C.pixelError(2800);
      ADD_FAILURE() << "no stop";
    } catch (const MethodError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("function for user method is missing 0.31,0.2 : ", 0), 0u) << what;
      EXPECT_NE(what.find(c.said), std::string::npos) << what;
    }
  }
}

// An error raised by a Lua step is contained (the x operation draws on) and
// kept with the entry that raised it, the first one until it is taken.
TEST(FractalMessages, LuaStepErrorIsKeptForThePass) {
  Catalogue C(R"(
UserFractal[3] = function() error("uf boom") end
UserFractal[4] = function() cz = cc end
mfl[23] = function() error("ident boom") end
)");
  C.S->UsrFunN = 4;
  EXPECT_EQ(C.pixelError(2700), "");
  EXPECT_FALSE(bool(C.S->stepFail));

  C.S->UsrFunN = 3;
  EXPECT_EQ(C.pixelError(2700), "");
  ASSERT_TRUE(bool(C.S->stepFail));
  EXPECT_EQ(C.S->stepErr.rfind("UserFractal[3]: ", 0), 0u) << C.S->stepErr;
  EXPECT_NE(C.S->stepErr.find("uf boom"), std::string::npos) << C.S->stepErr;

  // A later error does not replace the one waiting.
  setPars(*C.S, "1=3 2=4 3=1 6=5");
  fractPar(*C.S);
  EXPECT_EQ(C.pixelError(2706), "");
  EXPECT_NE(C.S->stepErr.find("uf boom"), std::string::npos);
  C.S->stepFail = false;
  EXPECT_EQ(C.pixelError(2706), "");
  ASSERT_TRUE(bool(C.S->stepFail));
  EXPECT_EQ(C.S->stepErr.rfind("mfl[23]: ", 0), 0u) << C.S->stepErr;
  EXPECT_NE(C.S->stepErr.find("ident boom"), std::string::npos);
}

}  // namespace

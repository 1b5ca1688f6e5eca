// User steps written in Lua: the complex functions and the state fields on the
// fast path give the results of the C++ functions bit for bit, and the values a
// user file passes (plain numbers, tables {r=, i=}) keep working.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "ext/lua_complex.hpp"
#include "ext/lua_fractal.hpp"
#include "ext/lua_glue.hpp"
#include "methods/fractal.hpp"
#include "methods/vorlfun.hpp"

namespace {

struct Lua {
  std::unique_ptr<DrawState> S = std::make_unique<DrawState>();
  explicit Lua(const std::string& code) {
    loadFractalMethods(*S);
    luaStart(*S);
    luaBindComplex(*S);
    luaBindFractal(*S);
    std::string err;
    EXPECT_TRUE(luaRunString(*S, code, err)) << err;
    installDefaultUserFractal(*S);
  }
  ~Lua() { luaStop(*S); }
  // Runs UserFractal[n] once; the error text, empty when it ran (a step
  // returns nothing).
  std::string step(int n) {
    double v = 0;
    std::string err;
    const OpResult r = callOp(*S, S->UserFractal, n, v, err);
    return r == OpResult::ok || err == "returned nil" ? std::string() : err;
  }
  // Evaluates an expression; false with the message when it fails or gives no
  // complex value.
  bool eval(const std::string& expr, Cx& out, std::string& err) {
    lua_State* L = S->L;
    std::string code = "return " + expr;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=expr") || lua_pcall(L, 0, 1, 0)) {
      err = lua_tostring(L, -1);
      lua_pop(L, 1);
      return false;
    }
    bool ok = luaToCx(L, -1, out);
    lua_pop(L, 1);
    return ok;
  }
};

// Same kind and the same bits (any NaN equals any NaN).
bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}
::testing::AssertionResult sameCx(const Cx& a, const Cx& b) {
  if (a.pair == b.pair && same(a.r, b.r) && (!a.pair || same(a.i, b.i))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.r << ", " << a.i << (a.pair ? ", pair" : ", plain") << ") vs ("
                                       << b.r << ", " << b.i << (b.pair ? ", pair" : ", plain") << ")";
}

std::string lit(const Cx& z) {
  char buf[96];
  if (z.pair) std::snprintf(buf, sizeof buf, "{r = %.17g, i = %.17g}", z.r, z.i);
  else std::snprintf(buf, sizeof buf, "%.17g", z.r);
  return buf;
}

// Steps in Lua next to the same step in C++.
struct StepCase {
  const char* lua;
  Cx (*cpp)(const DrawState&, Cx);
};
const StepCase kSteps[] = {
    {"cz = c_add(c_mul(c_sin(cz), cz), cc)", [](const DrawState& S, Cx z) { return c_add(c_mul(c_sin(z), z), S.cc); }},
    {"cz = c_add(c_mul(c_pow(cz, p1), k3), cc)",
     [](const DrawState& S, Cx z) { return c_add(c_mul(c_pow(z, S.p1), cxReal(S.k3)), S.cc); }},
    {"cz = c_add(c_div(c_exp(cz), c_sub(cz, 3)), cc)",
     [](const DrawState& S, Cx z) { return c_add(c_div(c_exp(z), c_sub(z, cxReal(3))), S.cc); }},
    {"cz = c_sub(c_flip(c_conj(c_sqr(cz))), c_div(2, c_add(cz, cc)))",
     [](const DrawState& S, Cx z) { return c_sub(c_flip(c_conj(c_sqr(z))), c_div(cxReal(2), c_add(z, S.cc))); }},
    {"cz = c_add(c_mul({r = cz.r, i = cz.i}, {r = 0.5, i = 0.75}), c_ident(cc))",
     [](const DrawState& S, Cx z) { return c_add(c_mul(z, cxPair(0.5, 0.75)), S.cc); }},
    {"local w = c_tanh(c_log(cz)) cz = c_add(c_pow2(c_cosh(w)), c_mul(c_root3(cz), cc))",
     [](const DrawState& S, Cx z) {
       Cx w = c_tanh(c_log(z));
       return c_add(c_pow2(c_cosh(w)), c_mul(c_root3(z), S.cc));
     }},
};

// Starting points; an orbit that escapes starts again from the next one.
const Cx kStarts[] = {cxPair(0.3, 0.2), cxPair(-0.4, 0.6), cxPair(1.1, -0.05), cxPair(0, 0.5), cxPair(0.2, 0)};

TEST(UserStepFast, StepsGiveTheCppSequencesBitForBit) {
  for (const StepCase& c : kSteps) {
    Lua L(std::string("UserFractal[2] = function() ") + c.lua + " end");
    DrawState& S = *L.S;
    S.cc = cxPair(-0.7, 0.27);
    S.p1 = cxPair(2.5, 0.25);
    S.k3 = 1.25;
    int start = 0;
    Cx z = kStarts[0];
    S.cz = z;
    // Enough steps for LuaJIT to compile the step and leave through its exits.
    for (int n = 0; n < 3000; ++n) {
      ASSERT_EQ(L.step(2), "") << c.lua;
      z = c.cpp(S, z);
      ASSERT_TRUE(sameCx(S.cz, z)) << c.lua << " step " << n;
      if (!(z.r * z.r + z.i * z.i < 1e6)) {
        start = (start + 1) % std::size(kStarts);
        z = S.cz = kStarts[start];
      }
    }
  }
}

TEST(UserStepFast, PlainNumbersStayPlain) {
  Lua L("UserFractal[2] = function() cz = c_add(c_mul(c_cos(cz), 0.5), 0.25) end");
  DrawState& S = *L.S;
  Cx z = S.cz = cxReal(0.3);
  for (int n = 0; n < 500; ++n) {
    ASSERT_EQ(L.step(2), "");
    z = c_add(c_mul(c_cos(z), cxReal(0.5)), cxReal(0.25));
    ASSERT_TRUE(sameCx(S.cz, z)) << n;
  }
}

// Every function at pairs and plain numbers, inside and outside its real domain.
TEST(UserStepFast, FunctionsMatchTheCppOnes) {
  struct Fn {
    const char* name;
    Cx (*f)(Cx);
  };
  const Fn fns[] = {
      {"c_pow2", c_pow2},   {"c_sqr", c_sqr},     {"c_cube", c_cube},     {"c_recip", c_recip},
      {"c_sqrt", c_sqrt},   {"c_exp", c_exp},     {"c_log", c_log},       {"c_log10", c_log10},
      {"c_sin", c_sin},     {"c_cos", c_cos},     {"c_sinh", c_sinh},     {"c_cosh", c_cosh},
      {"c_tan", c_tan},     {"c_tanh", c_tanh},   {"c_asin", c_asin},     {"c_acos", c_acos},
      {"c_asinh", c_asinh}, {"c_acosh", c_acosh}, {"c_atan", c_atan},     {"c_atanh", c_atanh},
      {"c_abs", c_abs},     {"c_cabs", c_cabs},   {"c_conj", c_conj},     {"conj", conj},
      {"c_flip", c_flip},   {"flip", flip},       {"c_ident", c_ident},   {"c_cotan", c_cotan},
      {"c_cotanh", c_cotanh}, {"c_root3", c_root3},
  };
  const Cx args[] = {cxReal(0.5),        cxReal(-2),         cxReal(0),          cxReal(3),
                     cxPair(0.5, 0),     cxPair(0, 0),       cxPair(0, -1.5),    cxPair(-0.75, 0.6),
                     cxPair(2, -3),      cxReal(-0.0)};
  Lua L("");
  for (const Fn& f : fns)
    for (const Cx& a : args) {
      Cx got;
      std::string err;
      const std::string expr = std::string(f.name) + "(" + lit(a) + ")";
      ASSERT_TRUE(L.eval(expr, got, err)) << expr << ": " << err;
      EXPECT_TRUE(sameCx(got, f.f(a))) << expr;
    }
  struct Bin {
    const char* name;
    Cx (*f)(Cx, Cx);
  };
  const Bin bins[] = {{"c_add", c_add}, {"c_sub", c_sub}, {"c_mul", c_mul}, {"c_div", c_div}, {"c_pow", c_pow}};
  for (const Bin& f : bins)
    for (const Cx& a : args)
      for (const Cx& b : {cxReal(2), cxReal(-0.5), cxPair(0.25, -1), cxPair(0, 0), cxReal(0)}) {
        Cx got;
        std::string err;
        const std::string expr = std::string(f.name) + "(" + lit(a) + ", " + lit(b) + ")";
        ASSERT_TRUE(L.eval(expr, got, err)) << expr << ": " << err;
        EXPECT_TRUE(sameCx(got, f.f(a, b))) << expr;
      }
}

// Values of a user file: tables, numbers, other fields, globals of its own.
TEST(UserStepFast, FieldsTablesAndNumbersKeepWorking) {
  Lua L(R"(
UserFractal[2] = function()
  local z = cz
  z = {r = z.r + p1.r, i = z.i + k3}    -- a table of the user's own
  cz = z
  k3 = k3 + 1
  if fpar1 then cc = fpar1 else cc = {r = 1, i = 2} end
  count = (count or 0) + 1
end
UserFractal[3] = function() cz = "text" end
UserFractal[4] = function() cz = c_add("x", 1) end
UserFractal[5] = function() p3 = c_mul(cz, cz); fpar2 = nil; k3 = true end
)");
  DrawState& S = *L.S;
  S.cz = cxPair(1, 2);
  S.p1 = cxPair(0.5, -1);
  S.k3 = 3;
  ASSERT_EQ(L.step(2), "");
  EXPECT_TRUE(sameCx(S.cz, cxPair(1.5, 5)));
  EXPECT_EQ(S.k3, 4);
  EXPECT_TRUE(sameCx(S.cc, cxPair(1, 2)));
  S.fpar1 = 7;
  ASSERT_EQ(L.step(2), "");
  EXPECT_TRUE(sameCx(S.cc, cxReal(7)));
  EXPECT_EQ(S.k3, 5);
  Cx n;
  std::string err;
  ASSERT_TRUE(L.eval("count", n, err)) << err;
  EXPECT_EQ(n.r, 2);

  EXPECT_NE(L.step(3).find("cannot store a string in field cz"), std::string::npos) << L.step(3);
  EXPECT_NE(L.step(4).find("bad argument #1 to 'c_add' (number or complex {r=, i=} expected)"), std::string::npos)
      << L.step(4);

  S.cz = cxPair(1, 1);
  S.fpar2 = 3;
  ASSERT_EQ(L.step(5), "");
  EXPECT_TRUE(sameCx(S.p3, cxPair(0, 2)));
  EXPECT_FALSE(S.fpar2.has_value());
  EXPECT_EQ(S.k3, 1);

  // A pair made in Lua reads back through the C side as the pair it is, with
  // its fields r and i.
  ASSERT_TRUE(L.eval("c_sin({r = 0.5, i = 0.25})", n, err)) << err;
  EXPECT_TRUE(sameCx(n, c_sin(cxPair(0.5, 0.25))));
  ASSERT_TRUE(L.eval("c_sin(cz).i", n, err)) << err;
  EXPECT_TRUE(sameCx(n, cxReal(c_sin(cxPair(1, 1)).i)));
}

// Method 2700 with the step of the README in Lua gives the image of the same
// step in C++.
TEST(UserStepFast, ReadmeStepDrawsTheImageOfTheCppStep) {
  Lua L("UserFractal[2] = function() cz = c_add(c_mul(c_sin(cz), cz), cc) end");
  DrawState& S = *L.S;
  S.UserFractal.set(3, [](DrawState& S) {
    S.cz = c_add(c_mul(c_sin(S.cz), S.cz), S.cc);
    return 0.0;
  });
  S.maxiter = 64;
  S.EarlyBail = false;
  S.bailout = 4;
  S.dx = 0.05;
  S.ix = -0.7;
  S.iy = 0.27;
  S.t = 2700;
  for (int row = 0; row < 24; ++row)
    for (int col = 0; col < 32; ++col) {
      double got[2];
      Cx end[2];
      for (int k = 0; k < 2; ++k) {
        S.UsrFunN = 2 + k;
        S.c0 = -1.6 + 0.1 * col - S.dx;
        S.d0 = -1.2 + 0.1 * row;
        S.opfail = nullptr;
        S.abssis.native(2700)(S);
        ASSERT_EQ(S.opfail, nullptr);
        got[k] = S.colorf;
        end[k] = S.cz;
      }
      EXPECT_EQ(got[0], got[1]) << col << "," << row;
      EXPECT_TRUE(sameCx(end[0], end[1])) << col << "," << row;
    }
}

}  // namespace

// The formula compiler: the rewriting of formula texts into the kernel's step
// and library, the host step of a command-line formula (Lua FractFunCLu and
// the native step the driver calls), the infix form, and what is refused.
#include <gtest/gtest.h>

#include <gd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ext/lua_complex.hpp"
#include "ext/lua_formula.hpp"
#include "ext/lua_fractal.hpp"
#include "ext/lua_glue.hpp"
#include "gpu/formula.hpp"
#include "gpu/formula_lang.hpp"
#include "host/output.hpp"
#include "methods/fractal.hpp"
#include "tests/test_support.hpp"

namespace {

constexpr int kMaxVariablesForTest = formula::kMaxVariables;

// A drawing state with the catalogue loaded and the complex library and the
// fractal functions bound in Lua, as after start-up.
struct Compiler {
  std::unique_ptr<DrawState> S = std::make_unique<DrawState>();
  Compiler() {
    loadFractalMethods(*S);
    luaStart(*S);
    luaBindComplex(*S);
    luaBindFractal(*S);
    S->t = 2800;
  }
  ~Compiler() { luaStop(*S); }
  DrawState& operator*() { return *S; }
  DrawState* operator->() { return S.get(); }
  // Compiles a command-line formula as "-cl:<rest>" gives it.
  void user(const std::string& rest) {
    std::string cmfu, err;
    ASSERT_TRUE(userFormulaFromOption(rest, cmfu, err)) << rest << ": " << err;
    S->cmfu = cmfu;
    FormulaParser(*S);
  }
  // The message the compilation stops with ("" when it does not stop).
  std::string stops() {
    try {
      FormulaParser(*S);
    } catch (const VorlError& e) {
      return e.what();
    }
    return "";
  }
};

// Names of the functions defined in a library text, in order.
std::vector<std::string> definedFunctions(const std::string& lib) {
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = lib.find('\n', at)) != std::string::npos) {
    ++at;
    for (const std::string type : {"float2 ", "float "}) {
      if (lib.compare(at, type.size(), type) != 0) continue;
      size_t b = at + type.size(), e = lib.find('(', b);
      names.push_back(lib.substr(b, e - b));
      break;
    }
  }
  return names;
}

// ---- examples of the language -----------------------------------------------------

TEST(FormulaParser, Method2711WithSinSqrtLogExp) {
  Compiler C;
  C->t = 2711;
  C->FractCombo3 = true;
  C->fpar7 = 1;   // fn1 sin
  C->fpar8 = 16;  // fn2 sqrt
  C->fpar9 = 17;  // fn3 log
  C->fpar10 = 18; // fn4 exp
  FormulaParser(*C);
  EXPECT_EQ(C->formula, "z=c_exp(c_div(p1,c_log(c_sqr(c_sqrt(c_mul(p2,c_sin(z)))))));");
  EXPECT_EQ(C->cVers, std::string(" ") + " p2.x=input[12]; p2.y=input[13]; ");
  EXPECT_EQ(definedFunctions(C->cFuns),
            (std::vector<std::string>{"c_add", "c_mul", "c_div", "loghypot", "sqrthypot", "c_sin", "c_sqr", "c_sqrt",
                                      "c_log", "c_exp"}));
  EXPECT_EQ(C->fractFormula, std::string(BaseC) + C->formula + BaseCP);
  EXPECT_EQ(C->fnstr[1], 1);
  EXPECT_EQ(C->fnstr[4], 18);
}

TEST(FormulaParser, PlaceholdersAndTheirV_Forms) {
  struct Case {
    const char* text;
    std::optional<double> fpar1;
    const char* formula;
  } cases[] = {
      {"z=fn2(z);", {}, "z=(z);"},           // no parameter: the parentheses stay
      {"z=v_fn1(z);", 20, "z=fabs(z);"},     // cabs
      {"z=v_fn1(z);", 15, "z=z*(z);"},       // sqr
      {"z=v_fn1(z);", 1, "z=sin(z);"},       // sin
      {"z=v_fn1(z);", {}, "z=(z);"},         // no parameter
      {"z=v_fn1(z);", 23, "z=(z);"},         // ident
      {"z=fn1(z);", 23, "z=(z);"},
      {"z=ident(z);", {}, "z=(z);"},
      {"z=v_cotanh(z);", {}, "z=1/tanh(z);"},
      {"z=v_cube(z);", {}, "z=z*z*(z);"},
  };
  for (const Case& c : cases) {
    Compiler C;
    C->fpar1 = c.fpar1;
    C->cmfu = c.text;
    FormulaParser(*C);
    EXPECT_EQ(C->formula, c.formula) << c.text;
  }
}

TEST(FormulaParser, Method2715DeclaresItsVariable) {
  Compiler C;
  C->t = 2715;
  C->FractCombo3 = true;
  C->fpar7 = 1;
  C->fpar8 = 2;
  C->fpar9 = 5;
  C->fpar10 = 6;
  FormulaParser(*C);
  EXPECT_EQ(C->cVers.rfind("float2 z2; ", 0), 0u) << C->cVers;
  EXPECT_EQ(C->formula,
            "z2=c_pow(c_sin(z),p1);z2=c_pow(z2,z2);z=c_cosh(c_cos(c_mul(c_sinh(z),c_div(c_sub(p2,z2),c_add(p2,z2)))));");
}

TEST(FormulaParser, UserFormulaInBothForms) {
  Compiler C;
  std::string cmfu, err;
  ASSERT_TRUE(userFormulaFromOption("z=c_sqr(z)", cmfu, err));
  EXPECT_EQ(cmfu, "z=c_sqr(z); ");
  C->cmfu = cmfu;
  FormulaParser(*C);
  EXPECT_EQ(C->fractFormulaCu,
            "function (z,c) local z=z;  z.r=abs; z.i=ord; z=c_sqr(z); AbsOrdFromZ(z);  return z; end");
  EXPECT_EQ(C->fractFormula, " z.x=xabs; z.y=ord; z=c_sqr(z); xabs = z.x + c.x; ord = z.y + c.y; ");
  // The same formula written without z=: the same compilation.
  Compiler D;
  D.user("c_sqr(z)");
  EXPECT_EQ(D->fractFormula, C->fractFormula);
  EXPECT_EQ(D->fractFormulaCu, C->fractFormulaCu);
  // FractFunCLu is the compiled host text: z from abs, ord; abs, ord = z² + c.
  lua_State* L = C->L;
  C->formulaC = Cx::cplx(0.1, 0.2);  // the constant of the point the driver iterates
  C->abs = 0.5;
  C->ord = 0.25;
  std::string run;
  ASSERT_TRUE(luaRunString(*C, "local z = FractFunCLu({r=9, i=9}, {r=0.1, i=0.2}); zr, zi = z.r, z.i", run)) << run;
  lua_getglobal(L, "zr");
  lua_getglobal(L, "zi");
  EXPECT_EQ(lua_tonumber(L, -2), 0.5 * 0.5 - 0.25 * 0.25);
  EXPECT_EQ(lua_tonumber(L, -1), 2 * 0.5 * 0.25);
  lua_pop(L, 2);
  EXPECT_EQ(C->abs, 0.5 * 0.5 - 0.25 * 0.25 + 0.1);
  EXPECT_EQ(C->ord, 2 * 0.5 * 0.25 + 0.2);
}

TEST(FormulaParser, FcreateRunsTheTextOnceAndStopsWhenItDoesNotCompile) {
  Compiler C;
  fcreate(*C, "1 + 2");
  EXPECT_EQ(lua_tonumber(C->L, -1), 3);
  lua_pop(C->L, 1);
  try {
    fcreate(*C, "function (z,c) return z +");
    FAIL() << "the run should stop";
  } catch (const VorlError& e) {
    EXPECT_NE(std::string(e.what()).find("the formula does not compile on the host: formula:1:"), std::string::npos)
        << e.what();
  }
}

TEST(FormulaParser, StartMode3TakesCcForTheSecondFunction) {
  Compiler C;
  C->fractype = 3;
  C->fpar1 = 1;
  C->fpar2 = 5;
  C->cmfu = "z=c_add(fn1(z),fn2(z));";
  FormulaParser(*C);
  EXPECT_EQ(C->formula, "z=c_add(c_sin(z),c_cos(cc));");
}

TEST(FormulaParser, TheStepKeepsTheIterateBeforeWhenTheFormulaReadsZp1) {
  Compiler C;
  C.user("z=c_add(c_sqr(z),c_mul(p1,zp1))");
  EXPECT_EQ(C->fractFormula.find(BaseZp1), std::string(BaseC).size());
  Compiler D;
  D.user("z=c_sqr(z)");
  EXPECT_EQ(D->fractFormula.find("zp1"), std::string::npos);
}

// ---- failures ------------------------------------------------------------------------

TEST(FormulaParser, ParametersThatNameNoFunctionStop) {
  struct Case {
    const char* text;
    int par;             // 1: fpar1 (fn1), 3: fpar3 (op1)
    std::optional<double> value;
    const char* message;
  } cases[] = {
      {"z=fn1(z);", 1, 28, "missing fractal par1"},
      {"z=fn1(z);", 1, 0, "missing fractal par1"},
      {"z=fn1(z);", 1, -3, "missing fractal par1"},
      {"z=fn1(z);", 1, 2.5, "missing fractal par1"},
      {"z=fn1(z);", 1, 1e300, "missing fractal par1"},
      {"z=fn1(z);", 1, NAN, "missing fractal par1"},
      {"z=op1(z,c);", 3, {}, "missing fractal operation par1"},
      {"z=op1(z,c);", 3, 6, "missing fractal operation par1"},
      {"z=op1(z,c);", 3, 0, "missing fractal operation par1"},
      {"z=op1(z,c);", 3, 1.5, "missing fractal operation par1"},
  };
  for (const Case& c : cases) {
    Compiler C;
    (c.par == 1 ? C->fpar1 : C->fpar3) = c.value;
    C->fpar[c.par] = c.value;  // given with -par<n>
    C->cmfu = c.text;
    EXPECT_EQ(C.stops(), c.message) << c.text << " " << (c.value ? *c.value : -1);
  }
  // A second operator placeholder without its parameter, in a method's text.
  Compiler M;
  M->t = 2716;
  M->fpar1 = 1;
  M->fpar2 = 2;
  M->fpar3 = 1;
  M->fpar5 = 3;
  M->fpar6 = 4;
  EXPECT_EQ(M.stops(), "missing fractal operation par2");
  M->fpar7 = 3;
  EXPECT_EQ(M.stops(), "");
  EXPECT_EQ(M->formula, "z=(c_mul(c_add(c_sin(z),c_sinh(z)),c_add(c_asin(z),c_asinh(z))));");
}

TEST(FormulaParser, UnusedParametersDoNotMatter) {
  Compiler C;
  C->fpar5 = 0.25;  // a number, not a function: fn3 is not in the formula
  C.user("z=c_sin(fn1(z))");
  EXPECT_EQ(C->formula, "z=c_sin((z));");
}

TEST(FormulaParser, KernelSourceIsAssembledInItsOrder) {
  Compiler C;
  C.user("z^2");
  C->test = 3;
  std::string src = kernelSource(*C);
  EXPECT_EQ(src, C->cFuns + sourceFun + C->cVers + sourceBeg + C->fractFormula + bailouttest + bailoutft[3] +
                     "} " + sourceend);
  C->test.reset();
  EXPECT_NE(kernelSource(*C).find(bailoutft[0]), std::string::npos);
  for (double t : {7.0, -1.0, 2.5}) {
    C->test = t;
    EXPECT_THROW(kernelSource(*C), VorlError) << t;
  }
}

// ---- the infix form --------------------------------------------------------------------

TEST(FormulaInfix, RewritesIntoCalls) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // call form: unchanged, blanks and all
      {" z=fn3(op1(z,fn2(fn4(fn1(z))))); ", " z=fn3(op1(z,fn2(fn4(fn1(z))))); "},
      {"z2=pow(fn1(z),p1);z2=pow(z2,z2);z=fn4(fn3(mul(fn2(z),div(sub(p2,z2),add(p2,z2)))));",
       "z2=pow(fn1(z),p1);z2=pow(z2,z2);z=fn4(fn3(mul(fn2(z),div(sub(p2,z2),add(p2,z2)))));"},
      {"z=z^2+p1;", "z=c_add(c_sqr(z),p1);"},      // a whole power is a product
      {"z = c_sin(z) * z;", "z=c_mul(c_sin(z),z);"},
      {"z=z+c*z;", "z=c_add(z,c_mul(c,z));"},            // * before +
      {"z=(z+c)*(z-c);", "z=c_mul(c_add(z,c),c_sub(z,c));"},
      {"z=z-c-z;", "z=c_sub(c_sub(z,c),z);"},            // left to right
      {"z=z^p1^p2;", "z=c_pow(z,c_pow(p1,p2));"},        // ^ from the right
      {"z=-z^2;", "z=c_sub(0,c_sqr(z));"},             // -(z^2)
      {"z=-2*z;", "z=c_mul((-2),z);"},
      {"z=z*-z;", "z=c_mul(z,c_sub(0,z));"},
      {"z=1/z+2.5e-1;", "z=c_add(c_div(1,z),2.5e-1);"},
      {"z=z*(2+3);", "z=c_mul(z,(2+3));"},               // real parts stay real
      {"z.r=z.r*z.i-1;z=c_sin(z);", "z.r=z.r*z.i-1;z=c_sin(z);"},
      {"z=z*z.r^2;", "z=c_mul(z,z.r^2);"},
      {"a=z*z;z=a/c+a.i;", "a=c_mul(z,z);z=c_add(c_div(a,c),a.i);"},
      {"z=c_sin(z*z).r*z;", "z=c_mul(c_sin(c_mul(z,z)).r,z);"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    ASSERT_TRUE(rewriteFormula(c.in, out, err)) << c.in << "\n" << err;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(FormulaInfix, KernelAndHostFormsOfAnInfixFormula) {
  Compiler C;
  C.user("z^2+p1");
  EXPECT_EQ(C->formula, "z=c_add(c_sqr(z),p1);");
  EXPECT_EQ(C->fractFormula, std::string(BaseC) + "z=c_add(c_sqr(z),p1);" + BaseCP);
  EXPECT_EQ(C->fractFormulaCu,
            "function (z,c) local z=z;  z.r=abs; z.i=ord; z=c_add(c_sqr(z),p1); AbsOrdFromZ(z);  return z; end");
  // In the kernel a number where a pair is needed is the pair (n, 0).
  Compiler E;
  E.user("z^2.5+p1");
  EXPECT_EQ(E->fractFormula, std::string(BaseC) + "z=c_add(c_pow(z,(float2)(2.5f,0.0f)),p1);" + BaseCP);
  Compiler D;
  D.user("a=z.r*2;z=c_mul(a,z^0.5)+a");
  EXPECT_EQ(D->fractFormula, std::string(BaseC) +
                                 "a=(float2)(z.x*2,0.0f);z=c_add(c_mul(a,c_pow(z,(float2)(0.5f,0.0f))),a);" + BaseCP);
  EXPECT_EQ(D->cVers.rfind("float2 a; ", 0), 0u);
  EXPECT_NE(D->fractFormulaCu.find("local z=z; local a;"), std::string::npos) << D->fractFormulaCu;
}

TEST(FormulaInfix, OptionRestsThatAreFormulas) {
  struct Case {
    const char* rest;
    bool formula;
    const char* cmfu;  // or the start of the message
  } cases[] = {
      {"z=c_sqr(z)", true, "z=c_sqr(z); "},
      {"sin(z)*z+c", true, " z=sin(z)*z+c; "},
      {"z^2", true, " z=z^2; "},
      {"z^2+p1;", true, " z=z^2+p1;"},
      {"a=z*z;z=a+c", true, "a=z*z;z=a+c"},
      {"zp1", true, " z=zp1; "},
      {"2*c", true, " z=2*c; "},    // a formula without z
      {"z:^2", true, " z=z^2; "},   // a ":" is dropped
      {"", false, ""},
      {"  ", false, ""},
      // every position is counted in the text after "-cl:"
      {"zoom", false, "formula error at position 1: unknown name zoom"},
      {"z^^2", false, "formula error at position 3: a value is expected\n  z^^2\n    ^"},
      {"sin(z)**z", false, "formula error at position 8: a value is expected"},
      {"z:^^2", false, "formula error at position 4: a value is expected\n  z:^^2\n     ^"},
      {"z=z;x=1", false, "formula error at position 5: the last assignment must give z"},
  };
  for (const Case& c : cases) {
    std::string cmfu, err;
    EXPECT_EQ(userFormulaFromOption(c.rest, cmfu, err), c.formula) << c.rest;
    if (c.formula)
      EXPECT_EQ(cmfu, c.cmfu) << c.rest;
    else
      EXPECT_EQ(err.substr(0, std::string(c.cmfu).size()), c.cmfu) << c.rest << "\n" << err;
  }
}

// ---- texts that are refused ------------------------------------------------------------

TEST(FormulaRefuses, TextsOutsideTheLanguage) {
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"z=os.execute('x')", "position 5: only .r and .i may follow a value"},
      {"z=z;end;os.exit(1)", "position 11: only .r and .i"},
      {"z=z;end", "position 5: end is a reserved word"},
      {"z=c_sin(z);return(z)", "position 12: return is a reserved word"},
      {"z=[[x]]", "position 3: only round brackets"},
      {"z=z..z", "position 4: '..' is not part"},
      {"z=z--x", "position 4: '--' is not allowed"},
      {"z=\"x\"", "position 3: quotes"},
      {"z=print(z)", "position 3: unknown function print"},
      {"z=c_sin(z) or z", "position 12: ';' is expected"},
      {"z=loadstring(z)", "unknown function loadstring"},
      {"z=z;x=1", "position 5: the last assignment must give z"},
      {"z=k3", "position 3: unknown name k3"},
      {"abs=z;z=abs", "position 1: abs is a reserved word"},
      {"c=z;z=c", "position 1: c is an input"},
      {"z=c_sin(z,c)", "c_sin takes one argument"},
      {"z=c_add(z)", "c_add takes two arguments"},
      {"z=v_recip(z)", "v_recip has no form"},
      {"z=v_add(z,c)", "the v_ form exists only"},
      {"z=LogHypot(z)", "unknown function LogHypot"},
      {"z.r=z", "a part takes a real value"},
      {"q.r=1;z=q", "a part can only be set"},
      {"z=2x", "malformed number"},
      {"z=z;;", "position 5: an assignment"},
      {"z=#z", "the character '#'"},
      {"z=z\\z", "the character '\\'"},
      {"z=(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((z)))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))",
       "nested too deeply"},
  };
  for (const Case& c : cases) {
    Compiler C;
    C->cmfu = c.text;
    std::string msg = C.stops();
    EXPECT_NE(msg.find(c.why), std::string::npos) << c.text << "\n" << msg;
    EXPECT_EQ(msg.rfind("formula error at position ", 0), 0u) << msg;
    // Nothing reached Lua.
    lua_getglobal(C->L, "FractFunCLu");
    EXPECT_TRUE(lua_isnil(C->L, -1)) << c.text;
    lua_pop(C->L, 1);
    std::string cmfu, err;
    EXPECT_FALSE(userFormulaFromOption(c.text, cmfu, err) && cmfu.empty()) << c.text;
  }
  // A formula longer than the limit is refused as a whole.
  std::string huge = "z=z";
  while (huge.size() < 5000) huge += "+1";
  Compiler C;
  C->cmfu = huge;
  EXPECT_NE(C.stops().find("formula error at position"), std::string::npos);
}

// ---- the host step -----------------------------------------------------------------------

// Runs one pixel through the formula driver with the compiled step.
double drive(DrawState& S, double x, double y) {
  S.c0 = x - S.dx;
  S.d0 = y;
  S.abssis.native(2800)(S);
  return S.colorf;
}

// The native step and the Lua FractFunCLu give the same values, bit for bit,
// step after step (both call the host library); covers every library
// function, numbers, parts, variables, p1, p2, cc and zp1.
TEST(FormulaHostStep, SameValuesAsTheLuaStep) {
  const char* formulas[] = {
      "z=c_sqr(z)",  // one function: a step of its own
      "z*c",         // one operator: a step of its own
      "c_add(z,p1)",
      "2-z",
      "z^2+p1",
      "z=c_sin(z)*z",
      "z=c_add(c_sinh(z),c_asin(z))",
      "z=c_sub(c_asinh(z),c_cos(z))",
      "z=c_mul(c_cosh(z),c_acos(z.r))",
      "z=c_div(c_acosh(z),c_tan(z))",
      "z=c_pow(c_tanh(z),c_atan(z))",
      "z=c_add(c_atanh(z),c_cotan(z.i))",
      "z=c_add(c_cotanh(z),c_sqrt(z))",
      "z=c_mul(c_log(z),c_exp(z))",
      "z=c_add(c_abs(z),c_cabs(z))",
      "z=c_sub(c_conj(z),c_flip(z))",
      "z=c_mul(c_recip(z),c_cube(z))",
      "z=c_add(c_root3(z),c_log10(z))",
      "a=z*p2;b=c_mul(a,z.i);z.i=b.r-a.i;z=c_div(a,z)-1.5",
      "z=z*z+cc*0.1",
      "z=z*z+zp1*p1",
      "z=-z^3/(z-2)",
      "z=c_sqr(z.r)+c_sqrt(z.i-1)",
  };
  for (const char* f : formulas) {
    Compiler C;
    C->p1 = Cx::cplx(0.3, -0.2);
    C->p2 = Cx::cplx(-0.5, 0.7);
    C.user(f);
    ASSERT_TRUE(C->formulaStep && C->formulaStep != luaFormulaStep) << f;
    DrawState& S = *C;
    std::string err;
    for (double x : {-1.3, -0.4, 0.0, 0.35, 1.1}) {
      for (double y : {-0.9, 0.0, 0.45}) {
        const Cx c = Cx::cplx(0.11, -0.07);
        S.abs = x;
        S.ord = y;
        Cx zn{}, zl{};
        for (int n = 1; n <= 6; ++n) {
          S.colorf = n;
          const double a = S.abs, o = S.ord;
          ASSERT_EQ(S.formulaStep(S, zn, c, err), 0);
          const double an = S.abs, on = S.ord;
          S.abs = a;
          S.ord = o;
          zl = Cx::cplx(a, o);  // the Lua text takes z as a pair and loads it from abs, ord
          S.formulaC = c;
          ASSERT_EQ(luaFormulaStep(S, zl, c, err), 0) << f << ": " << err;
          const std::string at = std::string(f) + " at " + std::to_string(x) + "," + std::to_string(y) +
                                 " step " + std::to_string(n);
          EXPECT_EQ(zn.pair, zl.pair) << at;
          EXPECT_TRUE(zn.r == zl.r || (std::isnan(zn.r) && std::isnan(zl.r))) << at << " " << zn.r << " " << zl.r;
          EXPECT_TRUE(zn.i == zl.i || (std::isnan(zn.i) && std::isnan(zl.i))) << at << " " << zn.i << " " << zl.i;
          EXPECT_TRUE(S.abs == an || (std::isnan(an) && std::isnan(S.abs))) << at;
          EXPECT_TRUE(S.ord == on || (std::isnan(on) && std::isnan(S.ord))) << at;
          if (!(std::fabs(an) < 1e6 && std::fabs(on) < 1e6)) break;
          S.abs = an;
          S.ord = on;
        }
      }
    }
  }
}

TEST(FormulaHostStep, DrivesMethod2800LikeTheMandelbrotStep) {
  Compiler C;
  C.user("z=c_sqr(z)");
  DrawState& S = *C;
  S.maxiter = 60;
  S.EarlyBail = false;
  S.bailout = 4;
  S.dx = 0.01;
  S.fractype = 1;  // the pixel is c, z starts at (ix, iy)
  S.ix = 0;
  S.iy = 0;
  for (double x : {-1.8, -0.75, 0.0, 0.3, 0.42}) {
    for (double y : {0.05, 0.3, 0.62}) {
      // z <- z² + c with z0 = 0, |z|² > 4 ends
      double zr = 0, zi = 0, n = 0;
      do {
        ++n;
        double r = zr * zr - zi * zi + x;
        zi = 2 * zr * zi + y;
        zr = r;
      } while (!(zr * zr + zi * zi - 4 > 0) && n < 60);
      EXPECT_EQ(drive(S, x, y), n) << x << "," << y;
    }
  }
}

// ---- through the program ------------------------------------------------------------------

struct VorlRuns {
  std::string dir = makeTempDir("formula_run");
  VorlRuns() { setenv("POCL_CACHE_DIR", dir.c_str(), 1); }  // for runs that open OpenCL
  ~VorlRuns() { std::filesystem::remove_all(dir); }
  RunResult vorl(const std::string& sub, const std::string& cl) {
    std::filesystem::create_directory(dir + "/" + sub);
    std::vector<std::string> args = {"1850", "100", "20", "2", "64", "x", "-seed=7"};
    if (!cl.empty()) args.push_back(cl);
    return runVorl(dir + "/" + sub, args, "", 120);
  }
  std::string image(const std::string& sub) { return readFile(dir + "/" + sub + "/images/vorl1.jpg"); }
};

// Share of the image's pixels that are not (nearly) black.
double litShare(const std::string& jpeg) {
  gdImagePtr im = gdImageCreateFromJpegPtr(static_cast<int>(jpeg.size()), const_cast<char*>(jpeg.data()));
  if (!im) return 0;
  long lit = 0, all = 0;
  for (int y = 0; y < gdImageSY(im); ++y)
    for (int x = 0; x < gdImageSX(im); ++x, ++all) {
      int p = gdImageGetTrueColorPixel(im, x, y);
      if (gdTrueColorGetRed(p) + gdTrueColorGetGreen(p) + gdTrueColorGetBlue(p) > 60) ++lit;
    }
  gdImageDestroy(im);
  return all ? static_cast<double>(lit) / all : 0;
}

TEST(FormulaRun, AnInfixFormulaDrawsAsItsCallForm) {
  VorlRuns R;
  RunResult a = R.vorl("infix", "-cl:z*z");
  ASSERT_EQ(a.status, 0) << a.err;
  RunResult b = R.vorl("call", "-cl:c_mul(z,z)");
  ASSERT_EQ(b.status, 0) << b.err;
  const std::string img = R.image("infix");
  ASSERT_FALSE(img.empty());
  EXPECT_EQ(img, R.image("call"));
  EXPECT_GT(litShare(img), 0.1);
  // Method 1850 itself iterates (z.r² - z.i², 3·z.r·z.i) + c: the formula's
  // z² + c draws another image of the same plane.
  RunResult m = R.vorl("method", "");
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_NE(img, R.image("method"));
  RunResult c = R.vorl("power", "-cl:z^2");
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_GT(litShare(R.image("power")), 0.1);
}

TEST(FormulaRun, MalformedAndHostileFormulasStopTheRun) {
  VorlRuns R;
  RunResult a = R.vorl("bad", "-cl:z^^2");
  EXPECT_EQ(a.status, 1);
  EXPECT_NE(a.err.find("formula error at position 3: a value is expected"), std::string::npos) << a.err;
  RunResult b = R.vorl("hostile", "-cl:z=c_sin(z);os.execute('touch pwned')");
  EXPECT_EQ(b.status, 1);
  EXPECT_NE(b.err.find("formula error at position"), std::string::npos) << b.err;
  EXPECT_FALSE(std::filesystem::exists(R.dir + "/hostile/pwned"));
  EXPECT_FALSE(std::filesystem::exists(R.dir + "/hostile/images/vorl1.jpg"));
}

// ---- the formula after "-cl:" ---------------------------------------------------------

// Every text after "-cl:" that is not blank is a formula: one outside the
// language is refused, with the place counted in the text as typed and a
// mark under it; names the kernel language keeps for itself are refused as
// variables.
TEST(FormulaOption, TextsThatAreNoFormulaAreRefusedAtTheirPlace) {
  struct Case {
    const char* rest;
    int pos;
    const char* why;
  } cases[] = {
      {"end", 1, "end is a reserved word"},
      {"float", 1, "float is a reserved word"},
      {"while", 1, "while is a reserved word"},
      {"return z", 8, "';' is expected"},
      {"sin z", 5, "';' is expected"},
      {"Z^2", 1, "unknown name Z"},
      {"z\xc2\xb2", 2, "the character code 194"},
      {"z..z", 2, "'..' is not part"},
      {"z[1]", 2, "only round brackets"},
      {"z.q", 2, "only .r and .i"},
      {"os.execute(\"touch pwned\")", 3, "only .r and .i"},
      {"NAN=z; z=NAN", 1, "NAN is a reserved word"},
      {"INFINITY=z; z=INFINITY", 1, "INFINITY is a reserved word"},
      {"MAXFLOAT=z; z=MAXFLOAT", 1, "MAXFLOAT is a reserved word"},
      {"pipe=z; z=pipe", 1, "pipe is a reserved word"},
      {"generic=z; z=generic", 1, "generic is a reserved word"},
      {"a=z; float4=a; z=float4", 6, "float4 is a reserved word"},
      {"a=z; complex=a; z=complex", 6, "complex is a reserved word"},
  };
  for (const Case& c : cases) {
    std::string cmfu, err;
    EXPECT_FALSE(userFormulaFromOption(c.rest, cmfu, err)) << c.rest;
    const std::string head = "formula error at position " + std::to_string(c.pos) + ": ";
    EXPECT_EQ(err.rfind(head, 0), 0u) << c.rest << "\n" << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << c.rest << "\n" << err;
    // The text as typed, and the mark under the place.
    EXPECT_NE(err.find("\n  " + std::string(c.rest) + "\n  " + std::string(c.pos - 1, ' ') + "^"),
              std::string::npos)
        << c.rest << "\n" << err;
  }
}

// ---- limits ------------------------------------------------------------------------------

// The deepest nesting of parentheses in a text.
int parenDepth(const std::string& s) {
  int d = 0, most = 0;
  for (char ch : s) {
    if (ch == '(') most = std::max(most, ++d);
    if (ch == ')') --d;
  }
  return most;
}

// One step of the compiled formula on the host, natively and through the
// Lua text: the new (abs, ord) from z = (0.5, 0.25), c = (0.1, 0.2).
struct StepResult {
  double abs, ord, luaAbs, luaOrd;
};
StepResult stepFrom(DrawState& S) {
  const Cx c = Cx::cplx(0.1, 0.2);
  std::string err;
  Cx z;
  S.colorf = 1;
  S.abs = 0.5;
  S.ord = 0.25;
  EXPECT_EQ(S.formulaStep(S, z, c, err), 0) << err;
  StepResult r{S.abs, S.ord, 0, 0};
  S.abs = 0.5;
  S.ord = 0.25;
  S.formulaC = c;
  z = Cx::cplx(0.5, 0.25);
  EXPECT_EQ(luaFormulaStep(S, z, c, err), 0) << err;
  r.luaAbs = S.abs;
  r.luaOrd = S.ord;
  return r;
}

// A chain z+z+...+z is no nesting: it compiles at any length the text
// takes, and the texts for the host and the kernel stay shallow.
TEST(FormulaLimits, AChainOfTermsIsNoNesting) {
  for (int n : {64, 65, 300, 1999}) {
    std::string chain = "z";
    for (int k = 1; k < n; ++k) chain += (k % 2 ? "+z" : "*1");
    Compiler C;
    C.user(chain);
    ASSERT_FALSE(C->fractFormulaCu.empty()) << n;
    EXPECT_LE(parenDepth(C->fractFormula), 40) << n;
    EXPECT_LE(parenDepth(C->fractFormulaCu), 40) << n;
    // z + z*1 + z*1 ... : (n+1)/2 times z, then + c.
    const double times = 1 + n / 2;
    StepResult r = stepFrom(*C);
    EXPECT_EQ(r.abs, times * 0.5 + 0.1) << n;
    EXPECT_EQ(r.ord, times * 0.25 + 0.2) << n;
    EXPECT_EQ(r.luaAbs, r.abs) << n;
    EXPECT_EQ(r.luaOrd, r.ord) << n;
  }
}

// The limits are those of the text as typed: 100 variables, 64 levels of
// parentheses and calls, 4000 characters; what goes beyond is refused at
// its place in that text.
TEST(FormulaLimits, LimitsAreCheckedOnTheTextAsTyped) {
  auto vars = [](int n) {
    std::string s = "v1=z";
    for (int k = 2; k <= n; ++k) s += ";v" + std::to_string(k) + "=v" + std::to_string(k - 1) + "*1";
    return s + ";z=v" + std::to_string(n);
  };
  Compiler C;
  C.user(vars(kMaxVariablesForTest));
  StepResult r = stepFrom(*C);
  EXPECT_EQ(r.abs, 0.6);
  EXPECT_EQ(r.luaOrd, r.ord);
  for (int n : {101, 199}) {
    const std::string text = vars(n);
    std::string cmfu, err;
    EXPECT_FALSE(userFormulaFromOption(text, cmfu, err));
    const size_t at = text.find("v101=");
    EXPECT_EQ(err.rfind("formula error at position " + std::to_string(at + 1) +
                            ": a formula has at most 100 variables; v101 is one more",
                        0),
              0u)
        << err.substr(0, 200);
  }
  struct Case {
    std::string text;
    int pos;  // 0: taken
    const char* why;
  } cases[] = {
      {std::string(64, '(') + "z" + std::string(64, ')'), 0, ""},
      {std::string(65, '(') + "z" + std::string(65, ')'), 65, "the formula is nested too deeply"},
      {"z=" + std::string(63, '(') + "c_sin(z" + std::string(64, ')'), 0, ""},
      {"z=" + std::string(64, '(') + "c_sin(z" + std::string(65, ')'), 72, "the formula is nested too deeply"},
      {"z=z" + std::string(3997, ' '), 0, ""},
      {"z=z" + std::string(3998, ' '), 4001, "the formula is longer than 4000 characters"},
  };
  for (const Case& c : cases) {
    std::string cmfu, err;
    const bool taken = userFormulaFromOption(c.text, cmfu, err);
    EXPECT_EQ(taken, c.pos == 0) << c.text.size() << " " << err.substr(0, 120);
    if (!c.pos) continue;
    EXPECT_EQ(err.rfind("formula error at position " + std::to_string(c.pos) + ": " + c.why, 0), 0u)
        << err.substr(0, 120);
  }
}

// ---- values the kernel language takes otherwise -------------------------------------------

// ".r" of a real value is the value, ".i" 0, and 1/2 is a half: in the
// kernel's text as on the host.
TEST(FormulaParser, APartOfARealValueIsTheValueOrZero) {
  struct Case {
    const char* text;
    const char* kernelStep;
    double abs, ord;  // from z = (0.5, 0.25), c = (0.1, 0.2)
  } cases[] = {
      {"z=(2).r*z", "z=c_mul((float2)(((2)),0.0f),z);", 1.1, 0.7},
      {"z=(1e-3).r+z", "z=c_add((float2)(((1e-3)),0.0f),z);", 0.501 + 0.1, 0.45},
      {"z=(z.r).i+z", "z=c_add((float2)(0.0f,0.0f),z);", 0.6, 0.45},
      {"z=c_mul(z,(z.i).r)", "z=c_mul(z,(float2)(((z.y)),0.0f));", 0.5 * 0.25 + 0.1, 0.25 * 0.25 + 0.2},
      // a quotient of whole numbers is no whole-number division in the kernel
      {"z=(1/2)*z", "z=c_mul((float2)((1.0f/2.0f),0.0f),z);", 0.35, 0.325},
  };
  for (const Case& c : cases) {
    Compiler C;
    C.user(c.text);
    EXPECT_EQ(C->fractFormula, std::string(BaseC) + c.kernelStep + BaseCP) << c.text;
    StepResult r = stepFrom(*C);
    EXPECT_DOUBLE_EQ(r.abs, c.abs) << c.text;
    EXPECT_DOUBLE_EQ(r.ord, c.ord) << c.text;
    EXPECT_EQ(r.luaAbs, r.abs) << c.text;
    EXPECT_EQ(r.luaOrd, r.ord) << c.text;
  }
}

// ---- the method texts with the host's parameters -------------------------------------------

// A method's kernel takes the parameters its host step takes: the operator
// k3 of 2713 when par3 is not given, and functions and operators left out
// where their parameters name none (as the random par1, par2 of a run
// without -par1). Where the host stops too, the image stops (a loop goes on).
TEST(FormulaParser, MethodTextsTakeWhatTheHostStepTakes) {
  struct Case {
    int t;
    std::optional<double> fpar1, fpar2, fpar3;
    double k3;
    const char* formula;  // "" when it stops
    const char* message;
  } cases[] = {
      {2713, {}, {}, {}, 3, "z=c_exp(c_div(p1,c_log(c_sqr(c_mul(c_cos(z),c_sin(z))))));", ""},
      {2713, {}, {}, {}, 0.8, "z=c_exp(c_div(p1,c_log(c_sqr((c_sin(z))))));", ""},
      {2713, {}, {}, 4, 0.8, "z=c_exp(c_div(p1,c_log(c_sqr(c_div(c_cos(z),c_sin(z))))));", ""},
      {2717, -0.1818, -1.935, {}, 0.8, "z=(((((z)))));", ""},
      {2717, 1, 5, 2, 0.8, "z=(((c_sub(c_sin(z),c_cos(z)))));", ""},
      {2718, -0.1818, -1.935, {}, 0.8, "z=(((c_sub(c_pow(z,p2),cc))));", ""},
      {2719, -0.1818, -1.935, {}, 0.8, "z=c_add(c_mul(((zp1)),p1),(((z))));", ""},
      {2706, 1, 5, {}, 0.8, "", "missing fractal operation par1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    Compiler C;
    C->t = c.t;
    if (c.t == 2713) {
      C->FractCombo3 = true;
      C->fpar7 = 1;    // fn1: sin
      C->fpar8 = 5;    // fn2: cos
      C->fpar9 = 17;   // fn3: log
      C->fpar10 = 18;  // fn4: exp
    }
    C->fpar1 = c.fpar1;
    C->fpar2 = c.fpar2;
    C->fpar3 = c.fpar3;
    C->k3 = c.k3;
    if (!*c.message) {
      EXPECT_EQ(C.stops(), "");
      EXPECT_EQ(C->formula, c.formula);
    } else {
      EXPECT_THROW(FormulaParser(*C), MethodError);
      EXPECT_EQ(C.stops(), c.message);
    }
  }
}

// A function placeholder takes the function named with -par<k> also where a
// random number was put in its place (par1 and par2 are drawn when -par1 is
// not given), and is left out when its parameter was not given at all.
TEST(FormulaParser, PlaceholdersTakeTheFunctionTheUserNamed) {
  Compiler C;
  C->fpar1 = 0.4711;  // drawn
  C->fpar2 = -1.25;   // drawn over -par2=sin
  C->fpar[2] = 1;
  C->fpar3 = 3;
  C->fpar[3] = 3;
  C.user("op1(z^2,fn2(z))");
  EXPECT_EQ(C->formula, "z=c_mul(c_sqr(z),c_sin(z));");
  Compiler D;
  D->fpar1 = 0.4711;
  D.user("fn1(z)*z");
  EXPECT_EQ(D->formula, "z=c_mul((z),z);");
}

// ---- whole runs: method 2800, the device and the loop -----------------------------------------

size_t occurrences(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

// Number of different colours in the image (a flat image has one or two).
int colours(const std::string& path) {
  Img im = readImageFile(path);
  if (!im) return 0;
  std::vector<int> seen;
  for (int y = 0; y < gdImageSY(im.get()); y += 3)
    for (int x = 0; x < gdImageSX(im.get()); x += 3) {
      int p = gdImageGetTrueColorPixel(im.get(), x, y);
      if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
      if (seen.size() > 50) return 50;
    }
  return static_cast<int>(seen.size());
}

// The loop of the methods from 2706 on, eight kernel builds among them.
constexpr int kLoopSeconds = 300;

struct Runs {
  std::string dir = makeTempDir("formula_runs");
  ~Runs() { std::filesystem::remove_all(dir); }
  // A run in a folder of its own, with OCL_ICD_VENDORS set when given.
  RunResult vorl(const std::string& sub, const std::vector<std::string>& args, const std::string& icd = "",
                 int timeout = 180) {
    std::filesystem::create_directory(dir + "/" + sub);
    setenv("POCL_CACHE_DIR", (dir + "/pocl").c_str(), 1);
    if (!icd.empty()) setenv("OCL_ICD_VENDORS", icd.c_str(), 1);
    RunResult r = runVorl(dir + "/" + sub, args, "", timeout);
    if (!icd.empty()) unsetenv("OCL_ICD_VENDORS");
    return r;
  }
  std::string path(const std::string& sub, const std::string& file) { return dir + "/" + sub + "/" + file; }
};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

TEST(FormulaRun, Method2800DrawsFormulasOnTheDeviceAndTheProcessor) {
  Runs R;
  const std::string none = R.dir + "/no-icd";
  std::filesystem::create_directory(none);
  const std::vector<std::string> base = {"2800", "100", "20", "2", "64", "x", "-seed=7"};
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string icd;
    bool device;
  } cases[] = {
      {"square", {"-cl:z^2", "-gpu1"}, "", true},
      {"square-gpu", {"-cl:z^2", "-gpu1"}, "", true},
      {"square-processor", {"-cl:z^2", "-gpu"}, "", false},
      {"square-gpu9", {"-cl:z^2", "-gpu9"}, "", false},
      {"square-no-device", {"-cl:z^2"}, none, false},
      {"readme", {"-cl:a=z*z; z=a/(c_exp(a)+1)", "-gpu1"}, "", true},
      {"readme-no-device", {"-cl:a=z*z; z=a/(c_exp(a)+1)", "-gpu"}, none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = R.vorl(c.name, with(base, c.extra), c.icd);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find(" work unit ") != std::string::npos, c.device) << r.out;
    EXPECT_GT(colours(R.path(c.name, "images/vorl1.jpg")), 5);
  }
}

TEST(FormulaRun, MalformedFormulasRunNothing) {
  Runs R;
  const char* texts[] = {"-cl:end", "-cl:return z", "-cl:z.q", "-cl:os.execute(\"touch pwned\")",
                         "-cl:NAN=z; z=NAN"};
  int k = 0;
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    const std::string sub = "bad" + std::to_string(++k);
    RunResult r = R.vorl(sub, {"1850", "100", "20", "2", "64", "x", t});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("formula error at position ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\n  " + std::string(t + 4) + "\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(R.path(sub, "images/vorl1.jpg")));
    EXPECT_FALSE(std::filesystem::exists(R.path(sub, "pwned")));
  }
  // A valid formula is used: zp1 (the step before) draws another image than
  // the method's own step.
  RunResult a = R.vorl("zp1", {"1850", "100", "20", "2", "64", "x", "-seed=7", "-cl:zp1", "-gpu9"});
  ASSERT_EQ(a.status, 0) << a.err;
  RunResult b = R.vorl("plain", {"1850", "100", "20", "2", "64", "x", "-seed=7"});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_NE(readFile(R.path("zp1", "images/vorl1.jpg")), readFile(R.path("plain", "images/vorl1.jpg")));
}

// A loop reports a method that cannot be drawn and goes on: a malformed
// formula stops every image with its message (until the run gives up), the
// kernel of a method without its parameters stops that method only.
TEST(FormulaRun, ALoopGoesOnAfterAMethodThatCannotBeDrawn) {
  Runs R;
  RunResult a = R.vorl("bad", {"loop1850", "100", "20", "2", "8", "x", "-cl:z^^2"});
  EXPECT_EQ(a.status, 1);
  EXPECT_GT(occurrences(a.err, "formula error at position 3: a value is expected"), 2u) << a.err.substr(0, 500);
  RunResult b = R.vorl("gpu", {"loop2706", "100", "20", "2", "8", "x", "-gpu1"}, "", kLoopSeconds);
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_NE(b.err.find("function for method 2706 is missing"), std::string::npos) << b.err;
  // 2706-2709 stop; the other methods with a formula text are drawn on the device.
  EXPECT_NE(b.out.find(" work unit "), std::string::npos) << b.out;
  for (const char* t : {"2710", "2713", "2715", "2717", "2718", "2719"})
    EXPECT_TRUE(std::filesystem::exists(R.path("gpu", std::string("images/vorl") + t + ".jpg"))) << t;
}

TEST(FormulaRun, GpuRunsOfTheMethodTextsDrawAsWithoutIt) {
  Runs R;
  for (const char* t : {"2713", "2717", "2718", "2719"}) {
    SCOPED_TRACE(t);
    RunResult r = R.vorl(t, {t, "100", "20", "2", "64", "x", "-seed=3", "-gpu1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" work unit "), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(R.path(t, "images/vorl1.jpg")));
  }
}

}  // namespace

// Fractal drivers: driver B's probe, the escape tests, the early-inside test,
// the start modes, error containment and the formula driver.
#include <gtest/gtest.h>

#include <complex>
#include <memory>

#include "host/output.hpp"
#include "methods/fractal.hpp"

namespace {

std::unique_ptr<DrawState> fractalState() {
  auto S = std::make_unique<DrawState>();
  loadFractalMethods(*S);
  installDefaultUserFractal(*S);
  S->maxiter = 64;
  S->fractN = 2;
  S->fractS = 4;
  S->bailout = 4;
  S->dx = 0.01;
  return S;
}

// Runs the x operation of method t on pixel (x, y); false when it failed.
bool runPixel(DrawState& S, int t, double x, double y) {
  S.t = t;
  S.c0 = x - S.dx;
  S.d0 = y;
  S.a = 10;
  S.opfail = nullptr;
  double next = S.abssis.native(t)(S);
  if (S.opfail) return false;
  EXPECT_EQ(next, 11);
  return true;
}

struct BCase {
  const char* what;
  double x, y;
  std::optional<double> test;
  double colorf;
  bool bailexit;
};

TEST(FractalDriverB, ProbeAndEscapeTests) {
  const BCase cases[] = {
      {"inside after the probe", 0.1, 0.1, std::nullopt, 64, true},
      {"escapes at once", 2, 2, std::nullopt, 1, false},
      {"test 4 stops after one iteration", 0.1, 0.1, 4.0, 1, false},
      {"test 4 outside too", 0.6, 0.7, 4.0, 1, false},
      {"test 0 as unset", 0.1, 0.1, 0.0, 64, true},
  };
  for (const BCase& c : cases) {
    auto S = fractalState();
    S->test = c.test;
    ASSERT_TRUE(runPixel(*S, 1850, c.x, c.y)) << c.what;
    EXPECT_EQ(S->colorf, c.colorf) << c.what;
    EXPECT_EQ(bool(S->bailexit), c.bailexit) << c.what;
  }
  // (2, 2): the first iteration gives sum = 8.
  auto S = fractalState();
  runPixel(*S, 1850, 2, 2);
  EXPECT_EQ(S->sum, 8);
}

// The inline loop of a method and the driver through the tables agree, for
// every escape test, both start modes and several pre-steps.
TEST(FractalDriverB, InlineLoopMatchesTableDriver) {
  const int methods[] = {1850, 1930, 2030, 2070, 2157, 2275, 2290, 2332, 2626, 2630};
  for (int t : methods) {
    FractRow row = fractRowOf(t);
    ASSERT_EQ(row.driver, FractDriver::B) << t;
    for (int test = 0; test <= 10; ++test)
      for (int mode : {2, 1}) {
        auto A = fractalState(), B = fractalState();
        for (DrawState* S : {A.get(), B.get()}) {
          S->test = test;
          S->fractype = mode;
          S->fpar1 = 0.5;
          S->fpar2 = 1.5;
          S->i0x = 0.05;
          S->ix = -0.4;
          S->iy = 0.3;
          S->sfn = 5;
          S->ShadeSum = test == 3;
        }
        for (double y = -1.0; y <= 1.0; y += 0.45)
          for (double x = -1.2; x <= 1.0; x += 0.37) {
            A->t = B->t = t;
            A->c0 = B->c0 = x;
            A->d0 = B->d0 = y;
            A->abssis.native(t)(*A);
            FractFunB(*B, row.step, row.cutoff, row.pre);
            ASSERT_EQ(A->colorf, B->colorf) << t << " test " << test << " at " << x << "," << y;
            ASSERT_EQ(bool(A->bailexit), bool(B->bailexit));
            if (!std::isnan(A->abs)) {
              ASSERT_EQ(A->abs, B->abs);
            }
            ASSERT_EQ(A->sfn, B->sfn);
          }
      }
  }
}

TEST(FractalDriverB, NoValueFromTheTestFailsTheOperation) {
  for (double test : {11.0, 2.5, -1.0}) {
    auto S = fractalState();
    S->test = test;
    EXPECT_FALSE(runPixel(*S, 1850, 0.1, 0.1)) << test;
    EXPECT_FALSE(runPixel(*S, 1809, 0.1, 0.1)) << test;   // loop 311 uses the test too
    EXPECT_FALSE(runPixel(*S, 2668, 0.1, 0.1)) << test;   // complex drivers as well
    EXPECT_TRUE(runPixel(*S, 1863, 0.1, 0.1)) << test;    // other loops ignore it
  }
}

TEST(FractalDriverB, UnsetParameterIsContained) {
  // Step 327 needs fpar1 and fpar2: it fails every time, the orbit stands still.
  auto S = fractalState();
  ASSERT_TRUE(runPixel(*S, 2630, 0.1, 0.1));
  EXPECT_EQ(S->colorf, 64);
  EXPECT_FALSE(bool(S->bailexit));
  EXPECT_EQ(S->abs, 0.1);
  // Pre-step 35 with fpar2 unset writes abs2 only.
  S->fpar1 = 1;
  S->abs = 2;
  S->ord = 3;
  S->abs2 = 0;
  S->ord2 = 7;
  S->sfi.native(35)(*S);
  EXPECT_EQ(*S->abs2, 6);
  EXPECT_EQ(*S->ord2, 7);
}

TEST(FractalEarlyBailout, InsideOnTheFourthSmallChange) {
  auto S = fractalState();
  S->maxiter = 100;
  S->k = 10;
  S->l = 5;
  fractPar(*S);
  EXPECT_EQ(S->maxit, 10);
  EXPECT_DOUBLE_EQ(S->minit, 4.0 / 700);
  EXPECT_DOUBLE_EQ(S->bail, 4 * 0.5 / 330);
  S->EarlyBail = true;
  S->colorn10 = -S->maxit;
  S->prbchk = 0;
  S->ordp = 0;
  S->abs = 0.5;
  // Nine calls before the check.
  for (int n = 1; n <= 9; ++n) {
    S->ord = 1;
    EXPECT_FALSE(EarlyBailout(*S)) << n;
  }
  // Tenth call: |Im z| is not small, it becomes the reference.
  S->ord = 0.5;
  EXPECT_FALSE(EarlyBailout(*S));
  EXPECT_EQ(S->ordp, 0.5);
  EXPECT_DOUBLE_EQ(S->sum, 0.5);
  // A large change moves the reference; then four small changes.
  S->ord = 0.6;
  EXPECT_FALSE(EarlyBailout(*S));
  const double small = 4.0 / 700 / 2;
  for (int n = 1; n <= 3; ++n) {
    S->ord = 0.6 + small;  // the reference stays 0.6 while the changes are small
    EXPECT_FALSE(EarlyBailout(*S)) << n;
  }
  S->ord = 0.6 + small;
  EXPECT_TRUE(EarlyBailout(*S));
  EXPECT_EQ(S->colorf, 100);
  EXPECT_TRUE(bool(S->bailexit));

  // A small |Im z| at the tenth call is inside at once.
  S->colorn10 = -10;
  for (int n = 1; n <= 9; ++n) EXPECT_FALSE(EarlyBailout(*S));
  S->ord = 0.001;
  EXPECT_TRUE(EarlyBailout(*S));
}

TEST(FractalDriverA, StartModeThreeKeepsThePixelAsConstant) {
  auto S = fractalState();
  S->fractype = 3;
  S->ix = 5;
  S->iy = 5;  // not used in mode 3
  struct Px {
    double x, y;
  };
  for (Px p : {Px{0.3, 0.2}, Px{0.9, 0.4}, Px{-0.5, 0.6}}) {
    ASSERT_TRUE(runPixel(*S, 2680, p.x, p.y));
    EXPECT_EQ(S->cc.r, p.x);
    EXPECT_EQ(S->cc.i, p.y);
    // z <- z^4 + c from z = c.
    std::complex<double> c(p.x, p.y), z = c;
    int n = 0;
    do {
      ++n;
      z = z * z * z * z + c;
    } while (std::norm(z) < 4 && n < 64);
    EXPECT_EQ(S->colorf, n) << p.x << "," << p.y;
  }
}

TEST(FractalDriverM, Method2705FillsItsParameters) {
  auto S = fractalState();
  S->fpar1 = 1;
  S->fpar2 = 5;
  S->fpar3 = 2;
  ASSERT_FALSE(S->fpar5);
  ASSERT_TRUE(runPixel(*S, 2705, 0.2, 0.1));
  EXPECT_EQ(S->fpar5, 24);
  EXPECT_EQ(S->fpar6, 2);
  S->fpar6 = 3;  // kept once set
  ASSERT_TRUE(runPixel(*S, 2705, 0.3, 0.1));
  EXPECT_EQ(S->fpar6, 3);
}

TEST(FractalDriverD, OperatorArgumentAndFunctionNumbers) {
  auto S = fractalState();
  S->fpar1 = 1;
  S->fpar2 = 5;
  EXPECT_FALSE(runPixel(*S, 2699, 0.2, 0.1)) << "unset fpar3 fails the comparison";
  S->fpar3 = 0;
  EXPECT_TRUE(runPixel(*S, 2699, 0.2, 0.1));
  S->fpar1 = 99;  // no such function: contained
  S->fpar3 = 3;
  EXPECT_TRUE(runPixel(*S, 2699, 0.2, 0.1));
  EXPECT_GE(S->colorf, 1);
}

TEST(FractalComplexTables, FunOfFunKeepsTheIntermediate) {
  auto S = fractalState();
  S->cu = Cx::cplx(0.3, 0.2);
  S->FunOfFun[15].native(18)(*S);  // exp(cu²)
  std::complex<double> w = std::exp(std::complex<double>(0.3, 0.2) * std::complex<double>(0.3, 0.2));
  EXPECT_NEAR(S->cz.r, w.real(), 1e-12);
  EXPECT_NEAR(S->cz.i, w.imag(), 1e-12);
  EXPECT_NEAR(S->cu.r, 0.05, 1e-12);  // the square
  EXPECT_NEAR(S->cu.i, 0.12, 1e-12);

  // The simplified set replaces sin(asin(z)) by z.
  auto T = std::make_unique<DrawState>();
  T->SimpleFormula = true;
  loadFractalMethods(*T);
  T->cu = Cx::cplx(0.3, 0.2);
  T->FunOfFun[1].native(3)(*T);
  EXPECT_EQ(T->cz.r, 0.3);
  EXPECT_EQ(T->cz.i, 0.2);
}

// A native formula step z <- z² with the compiled-formula convention.
int squareStep(DrawState& S, Cx& z, const Cx& c, std::string&) {
  z = Cx::cplx(S.abs, S.ord);
  z = Cx::cplx(z.r * z.r - z.i * z.i, 2 * z.r * z.i);
  AbsOrdFromZ(S, z);
  return 0;
}
int failingStep(DrawState&, Cx&, const Cx&, std::string& err) {
  err = "boom";
  return 1;
}

TEST(FractalFormulaDriver, PluggableStepAndStop) {
  auto S = fractalState();
  S->EarlyBail = false;
  S->formulaStep = squareStep;
  S->ix = -0.4;
  S->iy = 0.3;
  ASSERT_TRUE(runPixel(*S, 2800, 0.5, 0.5));
  std::complex<double> c(-0.4, 0.3), z(0.5, 0.5);
  int n = 0;
  do {
    ++n;
    z = z * z + c;
  } while (std::norm(z) <= 4 && n < 64);
  EXPECT_EQ(S->colorf, n);

  S->formulaStep = failingStep;
  try {
    runPixel(*S, 2800, 0.5, 0.5);
    FAIL() << "the run should stop";
  } catch (const VorlError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("function for user method is missing 0.5,0.5 : ", 0), 0u)
        << e.what();
  }
}

}  // namespace

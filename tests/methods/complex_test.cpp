// Complex library: kinds and values of results at the interesting points.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "methods/vorlfun.hpp"

namespace {

const double kNaN = std::nan("");
constexpr double kPi = 3.14159265358979323846;

// Shorthands for the two kinds of Cx: P makes a plain number, C a pair, which stays a pair on
// construction even when its imaginary part is 0.
Cx P(double x) { return cxReal(x); }
Cx C(double r, double i) { return cxPair(r, i); }

// One table row: a result already computed when the table is built, and the kind and parts it must
// have.
struct Case {
  const char* what;
  Cx got;
  bool pair;    // expected kind
  double r, i;  // expected parts (i ignored for plain); NaN means "is NaN"
};

// The tolerance is absolute near zero and relative for large values: 1e-4 for want 0, 2.8e-3 for
// want 27. NaN needs its own branch because it compares unequal to everything, so a nearness check
// could not accept it.
void expectNear(const char* what, const char* part, double got, double want) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << " " << part << " = " << got;
  } else {
    EXPECT_NEAR(got, want, 1e-4 * (1 + std::fabs(want))) << what << " " << part;
  }
}

// The kind of a result is part of what callers get, so it is checked beside the value. It depends
// on the function as well as the argument: c_pow2 turns (3,0) into plain 9, while c_cube keeps
// (27,0) a pair.
TEST(Complex, EdgeCasesKeepTheirKind) {
  // Rows with the same number in both kinds show where the kind decides the outcome: c_log of
  // plain -1 is NaN, of the pair (-1,0) it is (0,pi). Other functions leave the real line by
  // themselves, as c_sqrt of plain -4 gives a pair near (0,2). c_abs works on each part, (-1,-2)
  // to (1,2), whereas c_cabs gives the modulus as a pair, (3,4) to (5,0). Division by (0,0) must
  // give NaN in both parts.
  const Case cases[] = {
      {"c_pow2 (3,0)", c_pow2(C(3, 0)), false, 9, 0},
      {"c_pow2 (0,2)", c_pow2(C(0, 2)), true, -4, 0},
      {"c_pow2 (1,2)", c_pow2(C(1, 2)), true, -3, 4},
      {"c_sqr 3", c_sqr(P(3)), false, 9, 0},
      {"c_cube (3,0)", c_cube(C(3, 0)), true, 27, 0},
      {"c_cube (1,1)", c_cube(C(1, 1)), true, -2, 2},
      {"c_cube -2", c_cube(P(-2)), false, -8, 0},
      {"c_sqrt -4", c_sqrt(P(-4)), true, 1.2246e-16, 2},
      {"c_sqrt 4", c_sqrt(P(4)), false, 2, 0},
      {"c_sqrt (-4,0)", c_sqrt(C(-4, 0)), true, 0, 2},
      {"c_sqrt (3,4)", c_sqrt(C(3, 4)), true, 2, 1},
      {"c_log -1", c_log(P(-1)), false, kNaN, 0},
      {"c_log (-1,0)", c_log(C(-1, 0)), true, 0, kPi},
      {"c_log10 (100,0)", c_log10(C(100, 0)), true, 2, 0},
      {"c_log10 1000", c_log10(P(1000)), false, 3, 0},
      {"c_atanh 2", c_atanh(P(2)), true, 0.549306, 1.570796},
      {"c_atanh 0.5", c_atanh(P(0.5)), false, 0.549306, 0},
      {"c_atanh (0.5,0)", c_atanh(C(0.5, 0)), true, 0.549306, 0},
      {"c_asin 2", c_asin(P(2)), true, 1.570796, -1.316958},
      {"c_asin 0.5", c_asin(P(0.5)), false, 0.523599, 0},
      {"c_asin (1,1)", c_asin(C(1, 1)), true, 0.666239, 1.061275},
      {"c_acos 2", c_acos(P(2)), true, 0, 1.316958},
      {"c_acos (1,1)", c_acos(C(1, 1)), true, 0.904557, -1.061275},
      {"c_acosh 2", c_acosh(P(2)), false, 1.316958, 0},
      {"c_acosh 0.5", c_acosh(P(0.5)), true, 0, 1.047198},
      {"c_acosh (1,1)", c_acosh(C(1, 1)), true, 1.061275, 0.904557},
      {"c_asinh 1", c_asinh(P(1)), false, 0.881374, 0},
      {"c_asinh (1,1)", c_asinh(C(1, 1)), true, 1.061275, 0.666239},
      {"c_atan (1,1)", c_atan(C(1, 1)), true, 1.017222, 0.402359},
      {"c_atanh (1,1)", c_atanh(C(1, 1)), true, 0.402359, 1.017222},
      {"c_pow -2,(2,0)", c_pow(P(-2), C(2, 0)), true, 4, 0},
      {"c_pow -2,2", c_pow(P(-2), P(2)), false, 4, 0},
      {"c_pow -8,1/3", c_pow(P(-8), P(1.0 / 3)), false, kNaN, 0},
      {"c_pow (0,1),2", c_pow(C(0, 1), P(2)), true, -1, 0},
      {"c_pow (1,1),(1,1)", c_pow(C(1, 1), C(1, 1)), true, 0.273957, 0.583700},
      {"c_root3 8", c_root3(P(8)), false, 2, 0},
      {"c_root3 -8", c_root3(P(-8)), false, kNaN, 0},
      {"c_flip 5", c_flip(P(5)), true, 0, 5},
      {"flip (1,2)", flip(C(1, 2)), true, 2, 1},
      {"conj 5", conj(P(5)), false, 5, 0},
      {"c_conj (1,2)", c_conj(C(1, 2)), true, 1, -2},
      {"c_abs (-1,-2)", c_abs(C(-1, -2)), true, 1, 2},
      {"c_abs -3", c_abs(P(-3)), false, 3, 0},
      {"c_cabs -3", c_cabs(P(-3)), true, 3, 0},
      {"c_cabs (3,4)", c_cabs(C(3, 4)), true, 5, 0},
      {"c_recip (0,2)", c_recip(C(0, 2)), true, 0, -0.5},
      {"c_recip 4", c_recip(P(4)), false, 0.25, 0},
      {"c_exp (0,pi)", c_exp(C(0, kPi)), true, -1, 0},
      {"c_sin (1,1)", c_sin(C(1, 1)), true, 1.298458, 0.634964},
      {"c_cos (1,1)", c_cos(C(1, 1)), true, 0.833730, -0.988898},
      {"c_sinh (1,1)", c_sinh(C(1, 1)), true, 0.634964, 1.298458},
      {"c_cosh (1,1)", c_cosh(C(1, 1)), true, 0.833730, 0.988898},
      {"c_tan (1,1)", c_tan(C(1, 1)), true, 0.271753, 1.083923},
      {"c_tanh (1,1)", c_tanh(C(1, 1)), true, 1.083923, 0.271753},
      {"c_cotan (1,1)", c_cotan(C(1, 1)), true, 0.217622, -0.868014},
      {"c_cotanh 1", c_cotanh(P(1)), false, 1.313035, 0},
      {"c_add 1,(2,3)", c_add(P(1), C(2, 3)), true, 3, 3},
      {"c_sub 1,(2,3)", c_sub(P(1), C(2, 3)), true, -1, -3},
      {"c_sub (2,3),1", c_sub(C(2, 3), P(1)), true, 1, 3},
      {"c_mul 2,(2,3)", c_mul(P(2), C(2, 3)), true, 4, 6},
      {"c_mul (1,2),(3,4)", c_mul(C(1, 2), C(3, 4)), true, -5, 10},
      {"c_div 2,(0,1)", c_div(P(2), C(0, 1)), true, 0, -2},
      {"c_div (1,2),(3,4)", c_div(C(1, 2), C(3, 4)), true, 0.44, 0.08},
      {"c_div (2,4),2", c_div(C(2, 4), P(2)), true, 1, 2},
      {"c_div 1,(0,0)", c_div(P(1), C(0, 0)), true, kNaN, kNaN},
      {"c_div 6,3", c_div(P(6), P(3)), false, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.pair, c.pair) << c.what;
    expectNear(c.what, "r", c.got.r, c.r);
    // For a plain result the i column is only a filler, so it is not compared.
    if (c.pair) expectNear(c.what, "i", c.got.i, c.i);
  }
}

// loghypot is the logarithm of the hypotenuse and sqrthypot its square root, so (3,4) gives log 5
// and sqrt 5. Squaring 1e300 would exceed the range of a double, so a direct sum of squares would
// come out infinite.
TEST(Complex, SupportFunctionsDoNotOverflow) {
  EXPECT_NEAR(loghypot(3, 4), std::log(5.0), 1e-12);
  // The hypotenuse is 1e300 * sqrt(2), whose logarithm splits into log(1e300) + log(2)/2.
  EXPECT_NEAR(loghypot(1e300, 1e300), std::log(1e300) + std::log(2.0) / 2, 1e-9);
  EXPECT_NEAR(sqrthypot(3, 4), std::sqrt(5.0), 1e-12);
  EXPECT_NEAR(sqrthypot(0, 9), 3, 1e-12);
  EXPECT_TRUE(std::isfinite(sqrthypot(1e300, 1e300)));
  EXPECT_NEAR(cabs(C(3, 4)), 5, 1e-12);
  // The r_ functions stay real and give NaN outside their domain, where c_acosh and c_atanh return
  // a pair.
  EXPECT_TRUE(std::isnan(r_acosh(0.5)));
  EXPECT_TRUE(std::isnan(r_atanh(2)));
  EXPECT_NEAR(r_asinh(1), 0.881373587, 1e-9);
}

// The function and operator numbers follow the name list sin ... log10.
TEST(Complex, NumberedFunctionsAndOperators) {
  Cx z = C(0.3, 0.4), out;
  // The order of this list is the numbering under test: function n must match want[n - 1]. Entry
  // 23 is z itself, the identity.
  const Cx want[] = {c_sin(z),   c_sinh(z),  c_asin(z),  c_asinh(z), c_cos(z),    c_cosh(z),
                     c_acos(z),  c_acosh(z), c_tan(z),   c_tanh(z),  c_atan(z),   c_atanh(z),
                     c_cotan(z), c_cotanh(z), c_sqr(z),  c_sqrt(z),  c_log(z),    c_exp(z),
                     c_abs(z),   c_cabs(z),  c_conj(z),  c_flip(z),  z,           c_recip(z),
                     c_cube(z),  c_root3(z), c_log10(z)};
  for (int n = 1; n <= 27; ++n) {
    ASSERT_TRUE(cxFun(n, z, out)) << n;
    // Exact comparison works because both sides should come from the same function on the same
    // argument, and this z gives no NaN.
    EXPECT_EQ(out.r, want[n - 1].r) << n;
    EXPECT_EQ(out.i, want[n - 1].i) << n;
  }
  // Numbers just outside 1 to 27 must be refused through the return value.
  EXPECT_FALSE(cxFun(0, z, out));
  EXPECT_FALSE(cxFun(28, z, out));
  // Operator 5 is the power: (0,1) squared is -1, with a small tolerance for rounding. Number 6 is
  // already past the last operator.
  ASSERT_TRUE(cxOp(5, C(0, 1), P(2), out));
  EXPECT_NEAR(out.r, -1, 1e-12);
  EXPECT_FALSE(cxOp(6, z, z, out));
}

}  // namespace

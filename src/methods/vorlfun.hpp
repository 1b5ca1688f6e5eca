#pragma once
// vorlfun: complex arithmetic of the method catalogue.
//
// A value (Cx, host/cx.hpp) is either a plain real number or a pair (r, i).
// Every function keeps a real argument real where the real function is
// defined and switches to the complex formula only where it must; a pair
// stays a pair (with the few exceptions noted, e.g. c_pow2 of (r, 0)).
// The kind of a result matters: callers branch on it.
//
// Everything here is inline and allocation free: the fractal steps call these
// functions once per iteration. Domain problems never raise; they give NaN or
// infinities.
//
// The real helpers are named r_acosh, r_asinh, r_atanh (log forms, NaN outside
// the real domain) so that they do not clash with the <cmath> functions.
//
// The same functions are callable from userfunc.lua under the same names
// (luaBindComplex in ext/lua_complex.hpp, called once after luaStart).
#include <cmath>

#include "host/cx.hpp"

namespace vorlfun {
inline constexpr double kPi = 3.14159265358979323846;   // full double value
inline constexpr double kPiH = kPi / 2;
inline constexpr double kLn10 = 2.30258509299404568402;  // natural log of 10
inline constexpr double kThird = 0.3333333333333333;
}  // namespace vorlfun

// ---- real support functions ------------------------------------------------

// log(sqrt(a² + b²)) without overflow.
inline double loghypot(double a, double b) {
  double A = std::fabs(a), B = std::fabs(b);
  if (A == 0) return std::log(B);
  if (B == 0) return std::log(A);
  if (B < A) {
    double q = B / A;
    return std::log(A) + std::log(1 + q * q) / 2;
  }
  double q = A / B;
  return std::log(B) + std::log(1 + q * q) / 2;
}

// sqrt(sqrt(a² + b²)): the square root of the modulus, without overflow.
inline double sqrthypot(double a, double b) {
  double A = std::fabs(a), B = std::fabs(b);
  if (A == 0) return std::sqrt(B);
  if (B == 0) return std::sqrt(A);
  if (B < A) {
    double q = B / A;
    return std::sqrt(A * std::sqrt(1 + q * q));
  }
  double q = A / B;
  return std::sqrt(B * std::sqrt(1 + q * q));
}

inline double r_acosh(double x) { return std::log(x + std::sqrt(x * x - 1)); }
inline double r_asinh(double x) { return std::log(x + std::sqrt(x * x + 1)); }
inline double r_atanh(double x) { return std::log((1 + x) / (1 - x)) / 2; }

// ---- construction helpers --------------------------------------------------

inline constexpr Cx cxReal(double v) { return Cx{v, 0, false}; }
inline constexpr Cx cxPair(double r, double i) { return Cx{r, i, true}; }
// Polar form (m·cos a, m·sin a) as a pair.
inline Cx cxPolar(double m, double a) { return Cx{m * std::cos(a), m * std::sin(a), true}; }

// ---- binary operators (operator numbers 1-5) --------------------------------

inline Cx c_add(Cx u, Cx v) {
  if (!u.pair && !v.pair) return cxReal(u.r + v.r);
  if (!u.pair) return cxPair(u.r + v.r, v.i);
  if (!v.pair) return cxPair(u.r + v.r, u.i);
  return cxPair(u.r + v.r, u.i + v.i);
}

inline Cx c_sub(Cx u, Cx v) {
  if (!u.pair && !v.pair) return cxReal(u.r - v.r);
  if (!u.pair) return cxPair(u.r - v.r, -v.i);
  if (!v.pair) return cxPair(u.r - v.r, u.i);
  return cxPair(u.r - v.r, u.i - v.i);
}

inline Cx c_mul(Cx u, Cx v) {
  if (!u.pair && !v.pair) return cxReal(u.r * v.r);
  if (!u.pair) return cxPair(u.r * v.r, u.r * v.i);
  if (!v.pair) return cxPair(u.r * v.r, u.i * v.r);
  return cxPair(u.r * v.r - u.i * v.i, u.r * v.i + u.i * v.r);
}

inline Cx c_div(Cx u, Cx v) {
  if (!u.pair && !v.pair) return cxReal(u.r / v.r);
  if (!v.pair) return cxPair(u.r / v.r, u.i / v.r);
  double c2 = v.r * v.r + v.i * v.i;
  if (!u.pair) return cxPair(u.r * v.r / c2, -u.r * v.i / c2);
  return cxPair((u.r * v.r + u.i * v.i) / c2, (u.i * v.r - u.r * v.i) / c2);
}

inline Cx c_pow(Cx u, Cx v) {
  if (!u.pair && !v.pair) return cxReal(std::pow(u.r, v.r));
  if (!u.pair) {  // plain base, pair exponent: the sign of the base is dropped
    double y = u.r * u.r;
    double a = std::pow(y, v.r / 2);
    double m = std::log(y) * v.i / 2;
    return cxPolar(a, m);
  }
  if (!v.pair) {
    double a = std::pow(u.r * u.r + u.i * u.i, v.r / 2);
    double m = std::atan2(u.i, u.r) * v.r;
    return cxPolar(a, m);
  }
  double za = std::atan2(u.i, u.r);
  double y = u.r * u.r + u.i * u.i;
  double a = std::exp(-za * v.i) * std::pow(y, v.r / 2);
  double m = za * v.r + std::log(y) * v.i / 2;
  return cxPolar(a, m);
}

// ---- unary functions ---------------------------------------------------------

inline Cx c_pow2(Cx z) {
  if (!z.pair) return cxReal(z.r * z.r);
  if (z.i == 0) return cxReal(z.r * z.r);
  if (z.r == 0) return cxPair(-(z.i * z.i), 0);
  return cxPair(z.r * z.r - z.i * z.i, 2 * z.r * z.i);
}
inline Cx c_sqr(Cx z) { return c_pow2(z); }

inline Cx c_cube(Cx z) {
  if (!z.pair) return cxReal(z.r * z.r * z.r);
  if (z.i == 0) return cxPair(z.r * z.r * z.r, 0);
  return cxPair(z.r * (z.r * z.r - 3 * z.i * z.i), (3 * z.r * z.r - z.i * z.i) * z.i);
}

inline Cx c_recip(Cx z) {
  if (!z.pair) return cxReal(1 / z.r);
  double c2 = z.r * z.r + z.i * z.i;
  return cxPair(z.r / c2, -z.i / c2);
}

inline Cx c_sqrt(Cx z) {
  if (!z.pair) {
    if (z.r >= 0) return cxReal(std::sqrt(z.r));
    return cxPolar(std::sqrt(std::fabs(z.r)), std::atan2(0.0, z.r) / 2);
  }
  return cxPolar(sqrthypot(z.r, z.i), std::atan2(z.i, z.r) / 2);
}

inline Cx c_exp(Cx z) {
  if (!z.pair) return cxReal(std::exp(z.r));
  return cxPolar(std::exp(z.r), z.i);
}

inline Cx c_log(Cx z) {
  if (!z.pair) return cxReal(std::log(z.r));
  return cxPair(loghypot(z.r, z.i), std::atan2(z.i, z.r));
}

inline Cx c_log10(Cx z) {
  if (!z.pair) return cxReal(std::log10(z.r));
  Cx w = c_log(z);
  return cxPair(w.r / vorlfun::kLn10, w.i / vorlfun::kLn10);
}

inline Cx c_sin(Cx z) {
  if (!z.pair) return cxReal(std::sin(z.r));
  double ep = std::exp(z.i), em = std::exp(-z.i);
  return cxPair((em + ep) * std::sin(z.r) / 2, (ep - em) * std::cos(z.r) / 2);
}

inline Cx c_cos(Cx z) {
  if (!z.pair) return cxReal(std::cos(z.r));
  double ep = std::exp(z.i), em = std::exp(-z.i);
  return cxPair((em + ep) * std::cos(z.r) / 2, (em - ep) * std::sin(z.r) / 2);
}

inline Cx c_sinh(Cx z) {
  if (!z.pair) return cxReal(std::sinh(z.r));
  double ep = std::exp(z.r), em = std::exp(-z.r);
  return cxPair((ep - em) * std::cos(z.i) / 2, (ep + em) * std::sin(z.i) / 2);
}

inline Cx c_cosh(Cx z) {
  if (!z.pair) return cxReal(std::cosh(z.r));
  double ep = std::exp(z.r), em = std::exp(-z.r);
  return cxPair((ep + em) * std::cos(z.i) / 2, (ep - em) * std::sin(z.i) / 2);
}

inline Cx c_tan(Cx z) {
  if (!z.pair) return cxReal(std::tan(z.r));
  double ce = std::exp(-2 * z.i);
  double x1r = ce * std::cos(2 * z.r) - 1;
  double x2r = x1r + 2;
  double x1i = ce * std::sin(2 * z.r);
  double m2 = x2r * x2r + x1i * x1i;
  return cxPair((x1i * x2r - x1r * x1i) / m2, -(x1r * x2r + x1i * x1i) / m2);
}

inline Cx c_tanh(Cx z) {
  if (!z.pair) return cxReal(std::tanh(z.r));
  double e1 = std::exp(2 * z.r);
  double x1r = e1 * std::cos(2 * z.i) - 1;
  double x2r = x1r + 2;
  double x1i = e1 * std::sin(2 * z.i);
  double m2 = x2r * x2r + x1i * x1i;
  return cxPair((x1r * x2r + x1i * x1i) / m2, (x1i * x2r - x1r * x1i) / m2);
}

namespace vorlfun {
// w = i·z + sqrt(1 - z²), shared by c_asin and c_acos.
inline Cx asinArg(Cx z) {
  if (!z.pair) {
    double x1r = 1 - z.r * z.r;
    double a1 = std::atan2(0.0, x1r) / 2;
    double m1 = std::sqrt(std::fabs(x1r));
    return cxPair(m1 * std::cos(a1), m1 * std::sin(a1) + z.r);
  }
  double x1r = 1 - z.r * z.r + z.i * z.i, x1i = -2 * z.r * z.i;
  double a1 = std::atan2(x1i, x1r) / 2;
  double m1 = sqrthypot(x1r, x1i);
  return cxPair(m1 * std::cos(a1) - z.i, m1 * std::sin(a1) + z.r);
}
}  // namespace vorlfun

inline Cx c_asin(Cx z) {
  if (!z.pair && z.r > -1 && z.r < 1) return cxReal(std::asin(z.r));
  Cx w = vorlfun::asinArg(z);
  return cxPair(std::atan2(w.i, w.r), -loghypot(w.r, w.i));
}

inline Cx c_acos(Cx z) {
  if (!z.pair && z.r > -1 && z.r < 1) return cxReal(std::acos(z.r));
  Cx w = vorlfun::asinArg(z);
  return cxPair(vorlfun::kPiH - std::atan2(w.i, w.r), loghypot(w.r, w.i));
}

inline Cx c_asinh(Cx z) {
  if (!z.pair) return cxReal(r_asinh(z.r));
  double x1r = z.r * z.r - z.i * z.i + 1, x1i = 2 * z.r * z.i;
  double a1 = std::atan2(x1i, x1r) / 2;
  double m1 = sqrthypot(x1r, x1i);
  double wr = m1 * std::cos(a1) + z.r, wi = m1 * std::sin(a1) + z.i;
  return cxPair(loghypot(wr, wi), std::atan2(wi, wr));
}

inline Cx c_acosh(Cx z) {
  double wr, wi;
  if (!z.pair) {
    if (z.r >= 1) return cxReal(r_acosh(z.r));
    double x1r = z.r * z.r - 1;
    double a = std::atan2(0.0, x1r) / 2;
    double m = std::sqrt(std::fabs(x1r));
    wr = m * std::cos(a) + z.r;
    wi = m * std::sin(a);
  } else {
    double x1r = z.r * z.r - z.i * z.i - 1, x1i = 2 * z.r * z.i;
    double a = std::atan2(x1i, x1r) / 2;
    double m = sqrthypot(x1r, x1i);
    wr = m * std::cos(a) + z.r;
    wi = m * std::sin(a) + z.i;
  }
  return cxPair(loghypot(wr, wi), std::atan2(wi, wr));
}

inline Cx c_atan(Cx z) {
  if (!z.pair) return cxReal(std::atan(z.r));
  double x1r = 1 + z.i, x2r = 1 - z.i;
  return cxPair((std::atan2(z.r, x2r) - std::atan2(-z.r, x1r)) / 2,
                (loghypot(x1r, -z.r) - loghypot(x2r, z.r)) / 2);
}

inline Cx c_atanh(Cx z) {
  if (!z.pair) {
    if (z.r > -1 && z.r < 1) return cxReal(r_atanh(z.r));
    double x3 = (1 + z.r) / (1 - z.r);
    return cxPair(std::log(std::fabs(x3)) / 2, std::atan2(0.0, x3) / 2);
  }
  double x1r = 1 + z.r, x2r = 1 - z.r, x2i = z.i * z.i;
  double m2 = x2r * x2r + x2i;
  double x3r = (x1r * x2r - x2i) / m2, x3i = 2 * z.i / m2;
  return cxPair(loghypot(x3r, x3i) / 2, std::atan2(x3i, x3r) / 2);
}

inline Cx c_abs(Cx z) {
  if (!z.pair) return cxReal(std::fabs(z.r));
  return cxPair(std::fabs(z.r), std::fabs(z.i));
}

// Modulus as a real number. Meant for pairs; a plain value (i == 0) gives |x|.
inline double cabs(Cx z) {
  if (!z.pair) return std::fabs(z.r);
  return std::sqrt(z.r * z.r + z.i * z.i);
}

inline Cx c_cabs(Cx z) {
  if (!z.pair) return cxPair(std::fabs(z.r), 0);
  return cxPair(std::sqrt(z.r * z.r + z.i * z.i), 0);
}

inline Cx conj(Cx z) {
  if (!z.pair) return z;
  return cxPair(z.r, -z.i);
}
inline Cx c_conj(Cx z) { return conj(z); }

inline Cx c_flip(Cx z) {
  if (!z.pair) return cxPair(0, z.r);
  return cxPair(z.i, z.r);
}
inline Cx flip(Cx z) { return c_flip(z); }

inline Cx c_ident(Cx z) { return z; }
inline Cx c_cotan(Cx z) { return c_recip(c_tan(z)); }
inline Cx c_cotanh(Cx z) { return c_recip(c_tanh(z)); }
inline Cx c_root3(Cx z) { return c_pow(z, cxReal(vorlfun::kThird)); }

// ---- plain-number conveniences ---------------------------------------------
// The same functions with plain-number arguments (the argument is a plain value).
#define VORLFUN_PLAIN1(f) \
  inline Cx f(double x) { return f(cxReal(x)); }
VORLFUN_PLAIN1(c_pow2) VORLFUN_PLAIN1(c_sqr) VORLFUN_PLAIN1(c_cube) VORLFUN_PLAIN1(c_recip)
VORLFUN_PLAIN1(c_sqrt) VORLFUN_PLAIN1(c_exp) VORLFUN_PLAIN1(c_log) VORLFUN_PLAIN1(c_log10)
VORLFUN_PLAIN1(c_sin) VORLFUN_PLAIN1(c_cos) VORLFUN_PLAIN1(c_sinh) VORLFUN_PLAIN1(c_cosh)
VORLFUN_PLAIN1(c_tan) VORLFUN_PLAIN1(c_tanh) VORLFUN_PLAIN1(c_asin) VORLFUN_PLAIN1(c_acos)
VORLFUN_PLAIN1(c_asinh) VORLFUN_PLAIN1(c_acosh) VORLFUN_PLAIN1(c_atan) VORLFUN_PLAIN1(c_atanh)
VORLFUN_PLAIN1(c_abs) VORLFUN_PLAIN1(c_cabs) VORLFUN_PLAIN1(c_flip) VORLFUN_PLAIN1(c_cotan)
VORLFUN_PLAIN1(c_cotanh) VORLFUN_PLAIN1(c_root3)
#undef VORLFUN_PLAIN1

// Function numbers 1-27 (sin ... log10) applied to a complex value; ident is 23.
// Number outside 1-27: returns false and leaves out untouched.
inline bool cxFun(int n, Cx z, Cx& out) {
  switch (n) {
    case 1: out = c_sin(z); return true;
    case 2: out = c_sinh(z); return true;
    case 3: out = c_asin(z); return true;
    case 4: out = c_asinh(z); return true;
    case 5: out = c_cos(z); return true;
    case 6: out = c_cosh(z); return true;
    case 7: out = c_acos(z); return true;
    case 8: out = c_acosh(z); return true;
    case 9: out = c_tan(z); return true;
    case 10: out = c_tanh(z); return true;
    case 11: out = c_atan(z); return true;
    case 12: out = c_atanh(z); return true;
    case 13: out = c_cotan(z); return true;
    case 14: out = c_cotanh(z); return true;
    case 15: out = c_sqr(z); return true;
    case 16: out = c_sqrt(z); return true;
    case 17: out = c_log(z); return true;
    case 18: out = c_exp(z); return true;
    case 19: out = c_abs(z); return true;
    case 20: out = c_cabs(z); return true;
    case 21: out = c_conj(z); return true;
    case 22: out = c_flip(z); return true;
    case 23: out = z; return true;
    case 24: out = c_recip(z); return true;
    case 25: out = c_cube(z); return true;
    case 26: out = c_root3(z); return true;
    case 27: out = c_log10(z); return true;
    default: return false;
  }
}

// Operator numbers 1-5 (add, sub, mul, div, pow). Number outside: false.
inline bool cxOp(int n, Cx u, Cx v, Cx& out) {
  switch (n) {
    case 1: out = c_add(u, v); return true;
    case 2: out = c_sub(u, v); return true;
    case 3: out = c_mul(u, v); return true;
    case 4: out = c_div(u, v); return true;
    case 5: out = c_pow(u, v); return true;
    default: return false;
  }
}

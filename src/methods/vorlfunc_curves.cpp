// Curve formulas of the method catalogue: the mfi entries of the curve
// methods. Every formula reads the drawing state (centre x, y, angles i, j,
// lengths k, l, ring z, running state c0, d0, e0) and returns one pixel
// coordinate. No allocation, no exceptions: non-finite values (log10(0),
// tan near pi/2) are returned as they are; the pixel writer skips them.
#include <cmath>

#include "ext/lua_glue.hpp"
#include "methods/vorlfunc.hpp"

namespace {

// The constant pi of the curve formulas (not the full double value).
constexpr double kPi = 3.14159265359;

inline double R(double v) { return std::floor(v + 0.5); }
inline double F(double v) { return std::floor(v); }
inline double sq(double v) { return v * v; }

// Clamped forms: the offset u goes to ord; a centre closer to the border than
// |u| gives 1 (u < 0) or twice the centre (u >= 0).
inline double clampOn(DrawState& S, double c, double u) {
  S.ord = u;
  if (std::fabs(c) < std::fabs(u)) return u < 0 ? 1 : 2 * c;
  return R(c + u);
}

using std::acos;
using std::asin;
using std::atan;
using std::cos;
using std::fabs;
using std::floor;
using std::log10;
using std::sin;
using std::sqrt;
using std::tan;

// The angle i or j inside a formula: a number, whose sin and cos go through
// the memo of its field, so that the y formula of a point reuses what the x
// formula computed.
struct Angle {
  double v;
  TrigMemo* m;
  operator double() const { return v; }
};
[[gnu::always_inline]] inline double sin(Angle a) { return trigSin(*a.m, a.v); }
[[gnu::always_inline]] inline double cos(Angle a) { return trigCos(*a.m, a.v); }

#define CURVE_VARS                                                                 \
  [[maybe_unused]] const double x = S.x, y = S.y, k = S.k, l = S.l, z = S.z;        \
  [[maybe_unused]] const Angle i{S.i, &S.trigI}, j{S.j, &S.trigJ};
// x or y formula returning R(expression)
#define XR(n, ...) \
  double mfi##n(DrawState& S) { CURVE_VARS return R(__VA_ARGS__); }
#define YR(n, ...) XR(n, __VA_ARGS__)
// clamped y formula with offset u
#define YC(n, ...) \
  double mfi##n(DrawState& S) { CURVE_VARS return clampOn(S, y, __VA_ARGS__); }
// clamped x formula with offset u
#define XC(n, ...) \
  double mfi##n(DrawState& S) { CURVE_VARS return clampOn(S, x, __VA_ARGS__); }
// x formula with a named offset u (kept in ord); body computes u and returns
#define XU(n, u_expr, ...)                    \
  double mfi##n(DrawState& S) {               \
    CURVE_VARS const double u = (u_expr);     \
    S.ord = u;                                \
    return R(__VA_ARGS__);                    \
  }
// formula with a free body
#define FN(n) double mfi##n([[maybe_unused]] DrawState& S)

// ---- family 1: ring/ball x formulas ----------------------------------------
XR(1, x + cos(i)*k + cos(j)*l)
XR(2, x + cos(i + cos(i))*k + cos(j - sin(j))*l)
XR(3, x + cos(i + cos(i))*k + cos(j - sq(sin(j)))*l)
XR(4, x + (cos(i) + sin(i))*k + cos(j)*l)
XR(5, x + (cos(i) + sq(sin(i)))*k + cos(j)*l)
XR(6, x + (cos(i)*sin(i) + sin(i)*sin(i))*k + cos(j)*l)
XR(7, x + (cos(i) + sin(i))*k + (cos(j) + sin(i))*l)
XR(8, x + (cos(i) + sin(j))*k + (cos(j) + sin(i))*l)
XR(9, x + (cos(j) + sin(i))*(k + l))
XR(10, x + (cos(j) + sin(j))*k + (cos(j) + sin(i))*l)
XR(11, x + cos(i)*2*k + cos(j)*l)
XR(12, x + cos(i + sin(i))*k + cos(j)*l)
XR(13, x + cos(i + cos(i))*k + cos(j)*l)
XR(14, x + cos(i + 1/cos(i))*k + cos(j)*l)
XR(15, x + sin(i + sin(i))*k + sin(j)*l)
XR(16, x + sin(i + tan(i))*k + sin(j)*l)
XR(17, x + cos(j + atan(j)*cos(j)*sin(i))*k + cos(i)*l)
XR(18, x + sin(i - sin(i))*k + sin(j)*l)
XR(19, x + cos(i + cos(i))*k + cos(j)*l)
XR(20, x + cos(i - sin(i))*k/kPi - sin(j)*kPi*l)
XR(21, x + cos(i + cos(i)*sin(j))*k + cos(j - sin(j)*sin(j))*l)
XR(22, x + sin(i - sin(i)*cos(j)/kPi)*k - sin(j + sin(j)*cos(i)*kPi)*l)
XR(23, x + (1 + sin(i))*cos(i)*k + cos(j)*l)
XR(24, x + (cos(i)/kPi - sin(i)/cos(j)*kPi)*k - sin(j)*l)
XR(25, x + cos(log10(i))*k + cos(j)*l)
XR(26, x + sin(log10(i)/S.rotcycle)*k - sin(j - i)*l)
XR(27, x + cos(i + kPi/log10(i))*k + cos(j)*l)
XR(28, x + sin(i - kPi/log10(i))*k - sin(j - cos(i))*kPi*l)
XR(29, x + cos(i)*k + cos(j + sin(i))*l)
XR(30, x + sin(i)*k/kPi - cos(i/j - cos(j)*kPi)*kPi*l)
XR(31, x + cos(i + cos(j))*k + sin(j + sin(i))*l)
XR(32, x + cos(i - cos(i - j))*k - sin(i - sin(j))*l)
XR(33, x + sin(i + 1/tan(i))*k + cos(j)*l)

// ---- family 2: y formulas ---------------------------------------------------
YR(151, y - sin(i)*k - sin(j)*l)
YR(152, y - sin(i + sin(i))*cos(i)*k - sin(j)*cos(i)*l)
YR(153, y - sin(i - sin(i)*kPi)*cos(i)*k - sin(j)*cos(i)*l)
YR(154, y - sin(i + cos(i))*sin(i)*k - sin(i)*cos(j)*l)
YR(155, y - sin(i - cos(i)*kPi)*cos(i)*k - sin(i)*cos(j)*l)
YR(156, y - sin(i + tan(i))*cos(i)*k - sin(j)*cos(i)*l)
YR(157, y - sin(i - tan(i)*kPi)*cos(i)*k - sin(j)*cos(i)*l)
YR(158, y - sin(i + atan(i)*sin(i))*k - sin(j)*l)
YR(159, y - cos(i)*k - sin(j)*l)
YR(160, y - sin(i + sin(i))*cos(i)*k - sin(j)*l)
YR(161, y - sin(i - sin(i)*kPi)*cos(i)*k - sin(j)*l)
YR(162, y - sin(i - cos(i)*kPi)*cos(i)*k - cos(j)*l)
YR(163, y - sin(i + sin(i))*k - sin(j)*l)
YR(164, y - sin(i - sin(i))*k - sin(j)*l)
YR(165, y - sin(i/j + cos(i))*k + cos(j)*l)
YR(166, y - sin(i)*k - cos(j)*l)
YR(167, y - sin(i)*k + cos(j)*l)
YR(168, y - cos(i)*k + sin(i*4*kPi/j)*l)
YR(169, y - sin(i + sin(i))*k - sin(j + cos(j))*l)
YR(170, y - sin(i + sin(i)*cos(j))*k - sin(j + cos(j))*l)
YR(171, y - sin(i - sin(i)*cos(j))*k - sin(j - cos(j))*l)
YR(172, y - (sin(i) + cos(i))*k - sin(j)*l)
YR(173, y - (sin(i) - cos(i)/kPi)*k - sin(j)*l)
YR(174, y - (sq(sin(i)) + cos(i))*k - sin(j)*l)
YR(175, y - (sin(i) + 1)*cos(i)*k - sin(j)*l)
YR(176, y - (sin(i)*cos(i) - cos(i)/kPi)*k - sin(j)*l)
YR(177, y - (sin(i) + cos(i))*cos(i)*k - sin(j)*l)
YR(178, y - (sin(i) + cos(i))*k - (sin(j) + cos(i))*l)
YR(179, y - (sin(i) + cos(i)/kPi)*k - cos(j)*l)
YR(180, y - (sin(i) - cos(j))*k + (sin(i*4/j) - cos(j))*l)
YR(181, y - (sin(i) + cos(j))*k - (sin(j) + cos(i))*l)
YR(182, y - (sin(j) + cos(i))*(k - l))
YR(183, y - sin(i)*cos(i)*k - (sin(j) + cos(i))*l)
YR(184, y - sin(i)*cos(j)*k - (sin(j) + cos(i))*l)
YR(185, y - (sin(i) + cos(i))*k - (sin(j) + cos(i))*l)
YR(186, y - sin(kPi*0.5/cos(i))*k - sin(j)*l)
YR(187, y - sin(cos(i))*k - sin(cos(j))*l)
YR(188, y - sin(i)*k + sin(j)*l)
YR(189, y - sin(i)*k + sin(j)*l/kPi)
YR(190, y - sin(i + cos(i))*k + sin(j)*l)
YR(191, y - sin(i + sin(i))*k + sin(j)*l)
YR(192, y + sin(i - sin(i)*kPi)*k + sin(j)*l)
YR(193, y - sin(i - cos(i*kPi))*k + cos(i*8*kPi/j)*l)
YR(194, y - sin(i + kPi/cos(i))*k + sin(j)*l)
YR(195, y - sin(i - 1/cos(i))*k - sin(j)*l)
YR(196, y - sin(i + cos(j))*k - sin(j)*l)
YR(197, y + 120 - cos(sin(i))*k - cos(sin(j))*l)
YR(198, y + 370 - cos(sin(i))*kPi*k - cos(sin(j))*l)
YR(199, y - sin(i - cos(i)/sin(j - i))*cos(i + j)*k + sin(i - j)*cos(j)*l)
YR(200, y - sin(i - cos(i + j)/sin(i - j))*cos(i + j)*k + sin(i - j)*cos(j)*l)
YR(201, y - sin(i - cos(i)*sin(j + i))*cos(i - j)*k + sin(j)*cos(j)*l)
YR(202, y - sin(i - cos(i)*sin(i))*cos(i - j)*k + sin(j)*cos(i)*l)
YR(203, y - sin(i - cos(i)*sin(j))*cos(i - j)*k + sin(j)*cos(i)*l)
YR(204, y - sin(i - cos(i)*sin(j))*cos(i - j)*k + sin(j*kPi)*cos(j)*l)
YR(205, y - sin(i - sin(i)*cos(j))*cos(i - j)*k + sin(j)*cos(i)*l)
YR(206, y - cos(i - sin(i)*cos(j))*cos(i - j)*k - sin(j)*cos(i)*l)
YR(207, y - cos(i - cos(i)*sin(j))*sin(i - j)*k - sin(i)*cos(j)*l)
YR(208, y - sin(j)*l)
YR(209, y - cos(j)*l)
YC(210, tan(j)*l)
YR(211, y - j*k + floor(j*k/200)*200)
YR(212, y - atan(j/24)*l)
YR(213, y - atan(sin(j))*l)
YR(214, y - atan(j)*sin(i)*l)
YR(215, y - atan(j)*cos(i)*l)
YR(216, y - tan(sin(j))*l)
YC(217, tan(j)*sin(i)*l)
YC(218, tan(i)*sin(j)*k/16 - tan(j)*l/8)
YC(219, tan(i)*cos(j) - tan(j)*sin(i))
YC(220, (tan(i) - atan(j))*sin(j))
YR(221, y*kPi/2 + tan(i/5)*atan(j/3)*l)
YR(222, y - atan(i)*atan(j)*sin(j)*l)
YC(223, tan(i)*cos(j)/tan(j)*l)
YC(224, sqrt(fabs(tan(i)))/(tan(j) + sin(j))*l)
YR(225, y*0.8 + (atan(sqrt(fabs(sin(i)))) + atan(sqrt(fabs(sin(j)))))*(k + l))
YC(226, (tan(j) - sin(i))*l)
YR(227, y + (sin(j) - asin(cos(i)))*l)
YR(228, y*kPi/2 + (tan(i/5)*atan(j/3) - sin(i))*l)
YR(229, y*kPi/2 + (tan(i/5)*atan(j/3) + sin(i))*l)
YR(231, y*kPi/2 + (atan(cos(j)) - acos(sin(i)))*l)

// Formula 230: clamped with the sign turned.
FN(230) {
  CURVE_VARS
  const double u = (atan(j) - sin(i)) * l;
  S.ord = u;
  if (fabs(y) < fabs(u)) return u > 0 ? 1 : 2 * y;
  return R(y - u);
}

// ---- family 3: single-term x formulas ---------------------------------------
XU(34, (atan(sin(j)) - asin(cos(i))) * l, x + u)
XC(35, (sqrt(fabs(tan(j))) - cos(i) * l) / sqrt(fabs(tan(i))))
XC(36, sqrt(fabs(tan(i))) / (tan(j) + cos(j)) * l)
XU(37, (acos(sin(i)) - asin(cos(j))) * l, x / 1.5 + u)
XR(38, x + atan(j) * cos(i) * l)
XR(39, x + atan(i) * atan(j) * cos(j) * l)
XU(40, (cos(j) - acos(sin(i))) * l, x * kPi / 2 + u)
XU(41, cos(j) * sin(i) * k * 5, x + u)
XU(42, cos(sqrt(fabs(j))) * l + sin(i) * k, x + u)
XU(43, cos(j) * l + sin(sqrt(fabs(i)) * 2) * k, x + u)
XU(44, cos(j) * sin(i / 2) * l + sin(j) * cos(i / kPi) * k, x + u)
XU(45, (cos(j) * sin(j + i) * l - sin(j) * cos(i) * k) * 2, x + u)
XU(46, (cos(j) * sin(j) * l - sin(i) * cos(i) * k) * kPi, x + u)
XU(47, (cos(j) * sin(j) * l + sin(i) * cos(i) * k) * 1.4, x + u)
XU(48, cos(j) * cos(j) * l - sin(i) * sin(i) * k, x + u)
XU(49, cos(j) * cos(j) * l + sin(i) * sin(i) * k, x + u)
// The divisor keeps at least 1.3 away from zero.
FN(50) {
  CURVE_VARS
  double u = cos(j) * k;
  if (fabs(u) < 1.3) u = u < 0 ? -1.3 : 1.3;
  S.ord = u;
  return R(x + i * l / u + sin(i) * l);
}
XU(51, cos(j) * l + (i - sin(i)) * k, x + u)
FN(52) {
  CURVE_VARS
  return F(x / 2 + i * i * l / 8);
}
XU(126, cos(j) * cos(i) * k * 5, x + u)

// ---- family 4: iterated curve maps ------------------------------------------
FN(53) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = c0 - sin(d0 + tan(3 * d0) * l * sin(c0)) / (k * 1.333);
  S.ord = cos(c0 + atan(3 * c0) * sin(d0) * cos(c0)) / (k * 1.333);
  S.c0 = S.abs;
  S.d0 = d0 + S.ord;
  return F((S.abs + sin(i)) * l + x);
}
FN(54) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = c0 - sin(d0 + tan(3 * d0) * k * sin(c0)) / 400;
  S.ord = cos(c0 + atan(3 * c0) * sin(d0) * cos(c0)) / (k + 120);
  S.c0 = S.abs;
  S.d0 = d0 + S.ord;
  return F(S.abs * l * 4 + x);
}
FN(55) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = c0 - sin(d0 + atan(k * d0) * cos(d0)) / 400;
  S.ord = d0 + sin(c0 + atan(3 * c0) * sin(c0)) / (l * 2 + 140);
  return F(S.abs * l / 2 + x);
}
FN(56) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = sin(d0 + tan(3 * d0) * k) / 400;
  S.ord = sin(c0 + tan(3 * c0) / k) / (l * 2 + 140);
  S.c0 = c0 - S.abs;
  S.d0 = d0 + S.ord;
  return F(S.c0 * l + 10 + z);
}
FN(57) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = c0 - (d0 * sin(c0) + cos(d0)) * 20 / k;
  S.ord = d0 + (c0 * sin(d0) + cos(c0)) * 20 / k;
  return F(S.abs / l / k + x);
}
FN(58) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = c0 - (d0 * sin(c0) + cos(d0)) * k / l;
  S.ord = d0 + (c0 * sin(d0) + cos(c0)) * k / l;
  return F(S.abs / (k / 10) + x);
}
FN(59) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = c0 - sin(d0 - tan(3 * d0) * k) / 500;
  S.ord = d0 + sin(c0 - tan(3 * c0)) / (l * 2 + 240);
  return F(S.abs * l * 2 + x);
}
FN(60) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = c0 - sin(cos(d0)) / (c0 - k);
  S.ord = d0 - cos(sin(c0)) / (d0 - k);
  return F(S.abs * l + x);
}
FN(61) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = c0 - (d0 * tan(c0) - fabs(c0) * atan(d0) * k) / l;
  S.ord = d0 - c0 * sin(c0) * tan(d0) / l;
  return F(S.abs * k + x);
}
FN(62) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = sin(d0 - i * l) / (k + 120);
  S.ord = cos(c0 + j) / (l * 2 + 140);
  S.c0 = c0 - S.abs;
  S.d0 = d0 + S.ord;
  return F(S.c0 * l + x);
}
FN(63) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = sin(d0 - i * k * 4) / 400;
  S.ord = cos(c0 + j) / (l * 2 + 140);
  S.c0 = c0 - S.abs;
  S.d0 = d0 + S.ord;
  return F(S.c0 * l + x);
}
FN(64) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = sin(c0) * sin(3 * k / 5) / sin(c0 + d0);
  S.ord = sin(c0) * sin(3 * d0 + 3 * c0) / sin(d0 + c0);
  return F(S.abs * l + x);
}
FN(65) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = cos(c0) * sin(3 * k / 15) / sin(c0 + d0);
  S.ord = sin(c0) * cos(3 * d0 + 3 * c0) / sin(d0 + c0);
  return F(S.abs * l / 10 + x);
}
FN(66) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = cos(c0) * sin(3 * k / 25) / cos(c0 + d0);
  S.ord = sin(c0) * cos(3 * d0 + 3 * c0) / sin(d0 + c0);
  return F(S.abs * l / 10 + x);
}
FN(67) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = sin(3 * k / 100) / cos(c0 + d0);
  S.ord = cos(3 * c0 - 3 * d0) / sin(d0 + c0);
  return F(S.abs * l / 10 + x);
}
FN(68) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  S.abs = c0 - cos(d0) / k + sin(c0) / l;
  S.ord = d0 + sin(d0) / k + cos(c0) / l;
  return F(S.abs * 10 + x);
}

// Companion y operations of family 4.
inline void takeBoth(DrawState& S) {
  S.c0 = S.abs;
  S.d0 = S.ord;
}
FN(232) { CURVE_VARS return F(sin(S.d0 + S.ord) * l + y); }
FN(233) { CURVE_VARS takeBoth(S); return F(S.ord * l + y); }
FN(234) { CURVE_VARS takeBoth(S); return F(S.ord / l / k + y); }
FN(235) {
  CURVE_VARS
  if (fabs(S.c0) < 1000) {
    takeBoth(S);
  } else {
    S.c0 = S.step + S.step / (z * l * k);
    S.d0 = S.c0;
  }
  return F(S.ord / (k / 10) + y);
}
FN(236) { CURVE_VARS takeBoth(S); return F(S.ord + y * 2); }
FN(237) { CURVE_VARS S.c0 = S.abs; return F(S.d0 * l + y); }
FN(238) { CURVE_VARS takeBoth(S); return F(S.ord * k + y); }
FN(239) { CURVE_VARS return F(sin(j + S.d0) * l + y); }
FN(240) { CURVE_VARS takeBoth(S); return F(S.ord * l + y); }
FN(241) { CURVE_VARS takeBoth(S); return F(S.ord * k / 10 + y); }
FN(242) { CURVE_VARS takeBoth(S); return F(S.ord * 100 + y); }

// ---- family 5: quadratic orbit plots ----------------------------------------
// z <- z² + (ix, iy); an orbit that has settled starts again from 0.
FN(69) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0;
  double a = c0 * c0 - d0 * d0 + S.ix;
  double o = 2 * c0 * d0 + S.iy;
  if (fabs(a - c0) < 0.0001 && fabs(o - d0) < 0.0001) a = o = 0;
  S.abs = a;
  S.ord = o;
  S.c0 = a;
  S.d0 = o;
  return F(a * (700 + z) + x + S.xm);
}
// The three-component variant; e0 is the third component, zed its depth.
FN(70) {
  CURVE_VARS
  const double c0 = S.c0, d0 = S.d0, e0 = S.e0;
  double a = c0 * c0 - d0 * d0 - e0 * e0 + S.ix;
  double o = 2 * c0 * d0 + S.iy;
  S.zd = 2 * c0 * e0 + S.iz;
  if (fabs(a - c0) < 0.0001 && fabs(o - d0) < 0.0001) a = o = 0;
  S.abs = a;
  S.ord = o;
  S.c0 = a;
  S.d0 = o;
  S.e0 = S.zd;
  S.zed = S.zd * 30;
  return F(a * (700 + z) + x + S.xm);
}
FN(243) { CURVE_VARS return F(fabs(S.ord * (700 + z)) + y + S.ym); }

// ---- family 6: parameter-chosen formulas -----------------------------------

// Method 1710: the mfi formula numbered by a parameter, called under protection.
double chosenFormula(DrawState& S, const std::optional<double>& par, double& keep) {
  if (!par) {
    keep = 0;
    return 0;
  }
  double v = 0;
  std::string err;
  OpResult r;
  if (S.paramDepth >= 4) {
    r = OpResult::failed;
    err = "parameter-chosen formula " + std::to_string(*par) + " chooses itself";
  } else {
    const double n = *par;
    const bool whole = n == std::floor(n) && n >= 0 && n < S.mfi.size();
    ++S.paramDepth;
    r = whole ? callOp(S, S.mfi, int(n), v, err) : OpResult::failed;
    --S.paramDepth;
    if (!whole) err = "formula number " + std::to_string(n) + " has no formula";
  }
  if (r == OpResult::ok) {
    keep = v;
    return v;
  }
  S.paramErr = err;
  S.opfail = S.paramErr.c_str();
  return 0;
}
FN(261) { return chosenFormula(S, S.fpar1, S.abs); }
FN(262) { return chosenFormula(S, S.fpar2, S.ord); }

// Methods 1711, 1712: four geofun1 values combine functions of i and j. The
// parameter choices are resolved once per change (S.geoPlanX, S.geoPlanY);
// entries not built in (or replaced) take geofun1 at every point.
// The values by geofun1, for parameters or entries the plan does not cover
// (out of line: the per-point path stays small).
[[gnu::noinline]] bool geoPairSlow(DrawState& S, bool xs) {
  const std::optional<double>& op = xs ? S.fpar3 : S.fpar4;
  const double a = xs ? geofun1(S, S.fpar1, S.fpar2, op) : geofun1(S, S.fpar7, S.fpar8, op);
  if (S.opfail) return false;
  const double o = xs ? geofun1(S, S.fpar5, S.fpar6, op) : geofun1(S, S.fpar9, S.fpar10, op);
  if (S.opfail) return false;
  S.abs = a;
  S.ord = o;
  return true;
}
// abs and ord of the x formulas (xs) or of the y formulas; false on a failure.
[[gnu::always_inline]] inline bool geoPair(DrawState& S, bool xs) {
  GeoPlan& P = xs ? S.geoPlanX : S.geoPlanY;
  const bool ready = xs ? geoPlanReady(S, P, S.fpar1, S.fpar2, S.fpar5, S.fpar6, S.fpar3)
                        : geoPlanReady(S, P, S.fpar7, S.fpar8, S.fpar9, S.fpar10, S.fpar4);
  if (!ready) [[unlikely]]
    return geoPairSlow(S, xs);
  S.abs = geoPlanValue(S, P, 0);
  S.ord = geoPlanValue(S, P, 1);
  return true;
}
[[gnu::always_inline]] inline bool geoPairX(DrawState& S) { return geoPair(S, true); }
[[gnu::always_inline]] inline bool geoPairY(DrawState& S) { return geoPair(S, false); }
FN(250) {
  CURVE_VARS
  if (!geoPairX(S)) return 0;
  return F(x + S.abs * k + S.ord * l);
}
FN(251) {
  CURVE_VARS
  if (!geoPairY(S)) return 0;
  return F(y - S.abs * k - S.ord * l);
}
FN(252) {
  CURVE_VARS
  if (!geoPairX(S)) return 0;
  return F(x + std::cos(S.abs) * k + std::cos(S.ord) * l);
}
FN(253) {
  CURVE_VARS
  if (!geoPairY(S)) return 0;
  return F(y - std::sin(S.abs) * k - std::sin(S.ord) * l);
}

// ---- family 7: single methods 1820-1823 -------------------------------------
FN(297) { CURVE_VARS return F(y + cos(j) * l); }
FN(298) { CURVE_VARS return F(y + cos(i) * l - sin(i) * k); }
// The y operation of the fractal methods and of 1823: the row below the ring counter.
FN(299) { return F(S.z + 20); }

}  // namespace

Op fractalRowOp() { return &mfi299; }

// Method 1820: the angle and radius of the ring are found on the first ring.
double method1820x(DrawState& S) {
  if (S.z < 1) {
    S.z0 = std::atan2(S.l, S.k);
    S.w0 = S.l / std::sin(S.z0);
  }
  return F(std::cos(S.i + S.z0) * S.w0 + S.x);
}
static double method1820y(DrawState& S) { return F(std::sin(S.i + S.z0) * S.w0 + S.y); }
double method1821x(DrawState& S) { return F(trigSin(S.trigJ, S.j) * S.k * 2 + S.x); }
double method1822x(DrawState& S) {
  return F(trigCos(S.trigI, S.i) * S.k - trigSin(S.trigI, S.i) * S.l + S.x);
}
// Pattern method 1823: one column further per point (not rounded).
double method1823x(DrawState& S) {
  S.ord = S.ord + 1;
  return S.ord + S.x - 314;
}

void loadCurveFormulas(DrawState& S) {
#define E(n) S.mfi.set(n, mfi##n);
  // x formulas
  E(1) E(2) E(3) E(4) E(5) E(6) E(7) E(8) E(9) E(10) E(11) E(12) E(13) E(14) E(15) E(16)
  E(17) E(18) E(19) E(20) E(21) E(22) E(23) E(24) E(25) E(26) E(27) E(28) E(29) E(30) E(31)
  E(32) E(33) E(34) E(35) E(36) E(37) E(38) E(39) E(40) E(41) E(42) E(43) E(44) E(45) E(46)
  E(47) E(48) E(49) E(50) E(51) E(52) E(53) E(54) E(55) E(56) E(57) E(58) E(59) E(60) E(61)
  E(62) E(63) E(64) E(65) E(66) E(67) E(68) E(69) E(70) E(126) E(250) E(252) E(261)
  // y formulas
  E(151) E(152) E(153) E(154) E(155) E(156) E(157) E(158) E(159) E(160) E(161) E(162) E(163)
  E(164) E(165) E(166) E(167) E(168) E(169) E(170) E(171) E(172) E(173) E(174) E(175) E(176)
  E(177) E(178) E(179) E(180) E(181) E(182) E(183) E(184) E(185) E(186) E(187) E(188) E(189)
  E(190) E(191) E(192) E(193) E(194) E(195) E(196) E(197) E(198) E(199) E(200) E(201) E(202)
  E(203) E(204) E(205) E(206) E(207) E(208) E(209) E(210) E(211) E(212) E(213) E(214) E(215)
  E(216) E(217) E(218) E(219) E(220) E(221) E(222) E(223) E(224) E(225) E(226) E(227) E(228)
  E(229) E(230) E(231) E(232) E(233) E(234) E(235) E(236) E(237) E(238) E(239) E(240) E(241)
  E(242) E(243) E(251) E(253) E(262) E(297) E(298) E(299)
#undef E
  // methods 1820-1823
  S.abssis.set(1820, method1820x);
  S.yord.set(1820, method1820y);
  S.abssis.set(1821, method1821x);
  S.yord.set(1821, S.mfi.native(297));
  S.abssis.set(1822, method1822x);
  S.yord.set(1822, S.mfi.native(298));
  S.abssis.set(1823, method1823x);
  S.yord.set(1823, S.mfi.native(299));
}

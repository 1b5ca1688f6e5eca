// The complex side of the fractal catalogue: pre-steps 37-58, complex steps,
// the complex unary steps mfl, the operators mfo and mfop, FunOfFun, the
// per-pixel initialisations, the default user step and the complex drivers.
#include <array>
#include <initializer_list>
#include <limits>
#include <string>

#include "host/output.hpp"
#include "methods/fractal_core.hpp"
#include "methods/fractal_lanes.hpp"

namespace fractal {
namespace {

// Runs complex iterations pixel by pixel: a driver call takes its point from c0 and d0, applies
// numbered operations from the tables in DrawState until a test or maxiter ends the loop, and
// leaves the iteration count in colorf. The operations pass no values as arguments; they meet in
// shared cells, with cu as the usual input, cz as the result, and p3 and pz as held operands, so
// the order of calls decides the outcome. registerComplexOps has to fill the tables before a
// driver looks steps up in them. A driver returns S.a + 1 for a finished pixel, while the failure
// functions record a text and return 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- small helpers -------------------------------------------------------------------

inline double re(const Cx& z) { return z.r; }
// A value without the pair flag is a real number, so its i is not read and counts as 0.
inline double im(const Cx& z) { return z.pair ? z.i : 0; }
inline Cx R(double v) { return cxReal(v); }

// mfl[n] on cu -> cz, protected. False when absent or failed.
inline bool mflCall(DrawState& S, int n) { return pcall(S, S.mfl, n); }
inline bool mflCall(DrawState& S, const std::optional<double>& n) {
  return pcall(S, S.mfl, parInt(n));
}
// FunOfFun[m][n], protected.
inline bool funOfFun(DrawState& S, int m, int n) {
  // Only the row is checked here; the column is left to the protected call. With 28 rows, m = 27
  // is accepted and m = 28 is refused.
  if (m < 0 || m >= static_cast<int>(S.FunOfFun.size())) return false;
  return pcall(S, S.FunOfFun[m], n);
}
// The pair (a, b) of two parameters; absent parts are NaN, which makes the
// steps that need the pair fail.
inline Cx parPair(const std::optional<double>& a, const std::optional<double>& b) {
  return cxPair(a.value_or(kNaN), b.value_or(kNaN));
}

// An alternate function of a slot: mfi[n] for n > 24, else mfl[n].
struct Alt {
  // Points to a table inside the draw state and does not own it; null means that no alternate was
  // chosen.
  const OpTable<Op>* tab = nullptr;
  int n = -1;
  bool set() const { return tab != nullptr; }
};
inline Alt altOf(DrawState& S, const std::optional<double>& v) {
  int n = parInt(v);
  if (n < 0) return {};
  // The limit is strict: 24 selects mfl[24] and 25 selects mfi[25]. Entries of mfl above 24, the
  // composites among them, therefore cannot be reached as alternates.
  return {n > 24 ? &S.mfi : &S.mfl, n};
}

// The slot's own function: a table entry, or a fixed native step.
struct Own {
  // When both fn and tab are set, fn wins; when both are null, the slot does nothing and cz keeps
  // its value.
  const OpTable<Op>* tab = nullptr;
  int n = -1;
  Op fn = nullptr;
};
inline void callOwn(DrawState& S, const Own& o) {
  if (o.fn) {
    o.fn(S);
    // A fixed step is called directly and not through pcall, so a failure text it may have noted
    // is dropped here by hand.
    S.opfail = nullptr;
  } else if (o.tab) {
    pcall(S, *o.tab, o.n);
  }
}
// Runs a slot: with morph (when allowed and on) the own function below
// fractMorfN iterations and the alternate after; else, when an alternate is
// set, own and alternate by turns of the shared flag fractalt.
inline void runSlot(DrawState& S, const Own& own, const Alt& alt, bool morph) {
  // Drivers raise colorf before they run a slot, so with fractMorfN = 5 the own function runs in
  // iterations 1 to 4 and the alternate from 5 on. Without an alternate nothing runs from then on
  // and cz stays as it is.
  if (morph && S.fractMorf) {
    if (S.colorf < S.fractMorfN)
      callOwn(S, own);
    else if (alt.set())
      pcall(S, *alt.tab, alt.n);
    return;
  }
  if (alt.set()) {
    // The flag is flipped before it is read, so starting from false the own function goes first.
    // It belongs to the draw state and not to the slot: when both slots of a driver have
    // alternates, each iteration flips it twice.
    S.fractalt = Flag(!bool(S.fractalt));
    if (S.fractalt)
      callOwn(S, own);
    else
      pcall(S, *alt.tab, alt.n);
    return;
  }
  callOwn(S, own);
}

// The escape tests at the end of an iteration of drivers C, M, D, E, P and the
// formula driver. 1: go on, 0: stop, -1: the test gave no value.
inline int endOfIteration(DrawState& S) {
  // The order matters: an early exit skips the escape test, and the iteration limit is looked at
  // only after the test, so a point that escapes in the last allowed iteration still gets its test
  // value stored.
  if (earlyBailout(S)) return 0;
  double v;
  if (!bailTestState(S, v)) return -1;
  // The test value is kept in abs2, the same cell the pre-steps write. A positive value means
  // escape; zero lets the loop go on.
  S.abs2 = v;
  if (v > 0) return 0;
  if (S.colorf >= S.maxiter) return 0;
  return 1;
}

inline void beginComplexPixel(DrawState& S) {
  S.timeInCalcB = 0;
  // c0 moves on before it is used, so a row must start one step early: with c0 = -2 and dx = 0.5
  // the first pixel lies at -1.5. d0 is only read and stays the same along the row.
  S.c0 += S.dx;
  S.abs = S.c0;
  S.ord = S.d0;
  S.colorf = 0;
  resetEarly(S);
  S.bailexit = false;
}

inline void saveOld(DrawState& S) {
  // The previous point is copied only for test 8 and cloud shading. It has to be taken before the
  // step runs, because the step's result replaces abs and ord.
  if (S.test8 || S.ShadeCloud) {
    S.absold = S.abs;
    S.ordold = S.ord;
  }
}

// ---- pre-steps of the complex drivers (37-58) -------------------------------------

#define VORL_PRE_SIMPLE(n, EA, EO)    \
  double pre##n(DrawState& S) {       \
    double a = S.abs, o = S.ord;      \
    [[maybe_unused]] double k = S.k3; \
    S.abs2 = (EA);                    \
    S.ord2 = (EO);                    \
    return 0;                         \
  }
// Both expressions read the copies a and o, so writing abs2 cannot disturb ord2. For pre37 with
// abs = -3, ord = 2 and k3 = 0.5 the results are 3 + 1 = 4 and 2 - 1.5 = 0.5.
VORL_PRE_SIMPLE(37, std::fabs(a) + k * o, std::fabs(o) + k * a)
VORL_PRE_SIMPLE(38, r_acosh(a) + k * o, r_acosh(o) + k * a)
VORL_PRE_SIMPLE(39, (k + 1) * o, (k + 1) * a)
VORL_PRE_SIMPLE(41, a + k * o, o + k * a)
VORL_PRE_SIMPLE(43, std::tan(a) + k * o, std::tan(o) + k * a)
VORL_PRE_SIMPLE(45, std::sinh(a) + k * o, std::sinh(o) + k * a)
VORL_PRE_SIMPLE(46, 1 / std::tan(a) + k * o, 1 / std::tan(o) + k * a)
VORL_PRE_SIMPLE(49, std::cos(a) + k * o, std::cos(o) + k * a)
VORL_PRE_SIMPLE(50, std::fabs(a), std::fabs(o))
#undef VORL_PRE_SIMPLE

double pre42(DrawState&) { return 0; }

// w = (f(abs) + k·ord) + flip(f(ord) + k·abs); abs2, ord2 = w; cu = w.
template <Cx (*F)(Cx)>
double preFlip(DrawState& S) {
  // All sums are made on Cx values, so an imaginary part that F returns is carried along and,
  // through the flip, reaches the other coordinate.
  double a = S.abs, o = S.ord, k = S.k3;
  Cx u = c_add(F(R(a)), R(k * o));
  Cx v = c_add(F(R(o)), R(k * a));
  Cx w = c_add(u, c_flip(v));
  S.abs2 = re(w);
  S.ord2 = im(w);
  S.cu = w;
  return 0;
}
double pre40(DrawState& S) { return preFlip<c_atanh>(S); }
double pre51(DrawState& S) { return preFlip<c_acosh>(S); }
double pre44(DrawState& S) {
  // With k3 = 0 the roots are taken of absolute values in plain doubles, so abs = -4 gives 2 with
  // no imaginary part. This path leaves cu untouched, unlike preFlip.
  if (S.k3 == 0) {
    S.abs2 = std::sqrt(std::fabs(S.abs));
    S.ord2 = std::sqrt(std::fabs(S.ord));
    return 0;
  }
  return preFlip<c_sqrt>(S);
}

double pre47(DrawState& S) {
  // abs2 and ord2 are inputs here, the squares of the current point, which driver A stores before
  // its loop and after each iteration. If one is absent, cz is left alone.
  if (!S.abs2 || !S.ord2) return 0;
  double r, i, ur, ui;
  preA<47>(S.abs, S.ord, *S.abs2, *S.ord2, S.fractN, 0.0, 0.0, r, i, ur, ui);
  S.cz = cxPair(r, i);
  return 0;
}
double pre48(DrawState& S) {
  if (!S.abs2 || !S.ord2) return 0;
  if (S.cc.pair) {
    // The form the lanes run too.
    double r, i, ur, ui;
    preA<48>(S.abs, S.ord, *S.abs2, *S.ord2, S.fractN, S.cc.r, S.cc.i, r, i, ur, ui);
    S.cu = cxPair(ur, ui);
    S.cz = cxPair(r, i);
    return 0;
  }
  // The route for a constant without an imaginary part. With abs = 1, ord = 2, their squares 1 and
  // 4, and fractN = 2, cu becomes (-3, 4), which is the square of 1 + 2i; cz is that plus cc.
  S.cu = cxPair(*S.abs2 - *S.ord2, S.fractN * S.abs * S.ord);
  S.cz = c_add(S.cu, S.cc);
  return 0;
}
double pre52(DrawState& S) {
  // Works on cz in place rather than on abs2 and ord2. Driver E calls this and pre53 by number,
  // between its function slots, to scale each result by pi and by cc or p4.
  S.cz = c_mul(c_mul(S.cz, S.cc), R(S.pi));
  return 0;
}
double pre53(DrawState& S) {
  S.cz = c_mul(c_mul(S.cz, S.p4), R(S.pi));
  return 0;
}
// The function slots of methods 2710-2715: a function parameter that was not
// given is the identity, as its placeholder is in the method's formula text.
inline bool mflOrIdent(DrawState& S, const std::optional<double>& n) {
  // Only a parameter that was not given acts as the identity. One that is given but names a step
  // that is absent or fails returns false, and callers then stop or go on with the old cz.
  if (!n) {
    S.cz = S.cu;
    return true;
  }
  return mflCall(S, n);
}

double pre54(DrawState& S) {
  double a = S.abs, o = S.ord, k = S.k3;
  Cx u = R(a), v = R(o);
  if (S.fpar7) {
    MfsFn f = S.mfs.native(parInt(S.fpar7));
    // Without a native function of that number abs2 and ord2 keep their former contents.
    if (!f) return 0;
    u = f(a);
    v = f(o);
  }
  // The imaginary part of one function value crosses over to the other coordinate. With real
  // values and k3 = 0 the result is simply f(abs) and f(ord).
  S.abs2 = re(u) + im(v) + k * o;
  S.ord2 = re(v) + im(u) + k * a;
  return 0;
}
double pre55(DrawState& S) {
  S.cu = cxPair(S.abs, S.ord);
  if (!mflOrIdent(S, S.fpar7)) return 0;
  S.abs2 = re(S.cz) * S.k3;
  S.ord2 = im(S.cz) * S.k3;
  return 0;
}
double pre56(DrawState& S) {
  S.cu = cxPair(S.abs, S.ord);
  if (!mflOrIdent(S, S.fpar7)) return 0;
  // The parts are divided one by one; this is not a complex reciprocal. With k3 = 2 and cz = (4,
  // 0.5) the results are 0.5 and 4, and a zero part with nonzero k3 gives an infinity.
  S.abs2 = S.k3 / re(S.cz);
  S.ord2 = S.k3 / im(S.cz);
  return 0;
}
double pre57(DrawState& S) {
  S.cu = cxPair(S.abs, S.ord);
  if (!mflOrIdent(S, S.fpar8)) return 0;
  S.abs2 = re(S.cz);
  S.ord2 = im(S.cz);
  return 0;
}
double pre58(DrawState& S) {
  S.cu = cxPair(S.abs, S.ord);
  if (!mflOrIdent(S, S.fpar7)) return 0;
  if (unusable(S.p1)) return 0;
  // Two powers in a row: first w = f(z)^p1, then w^w. The second needs the finished first value as
  // both base and exponent, so they cannot be merged into one call.
  S.cz = c_pow(S.cz, S.p1);
  S.cz = c_pow(S.cz, S.cz);
  S.abs2 = re(S.cz);
  S.ord2 = im(S.cz);
  return 0;
}

// ---- complex steps (mfi) -----------------------------------------------------------------

// cz = F(cu) + p2-style steps: G(p1 / H(cu²)) + p2.
#define VORL_NEED(p) \
  if (unusable(S.p)) return 0;

// The parameter checks return before cz is written, so an unusable p1 or p2 leaves cz as it was.
// The steps below that make the same two checks behave alike.
double st332(DrawState& S) { VORL_NEED(p1) VORL_NEED(p2) S.cz = c_add(c_atanh(c_div(S.p1, c_tan(c_pow2(S.cu)))), S.p2); return 0; }
double st333(DrawState& S) { VORL_NEED(p1) VORL_NEED(p2) S.cz = c_add(c_atan(c_div(S.p1, c_recip(c_pow2(S.cu)))), S.p2); return 0; }
double st334(DrawState& S) { S.cz = c_tanh(S.cu); return 0; }
double st335(DrawState& S) { S.cz = S.cu; return 0; }
double st336(DrawState& S) { S.cz = c_atanh(S.cu); return 0; }
double st337(DrawState& S) { VORL_NEED(p1) VORL_NEED(p2) S.cz = c_add(c_atanh(c_div(S.p1, c_pow2(S.cu))), S.p2); return 0; }
double st338(DrawState& S) { S.cz = c_log(S.cu); return 0; }
// The modulus makes the first term real, so an imaginary part in the result can come only from p2.
double st339(DrawState& S) { VORL_NEED(p1) VORL_NEED(p2) S.cz = c_add(R(cabs(c_div(S.p1, c_asinh(c_pow2(S.cu))))), S.p2); return 0; }
double st340(DrawState& S) { S.cz = c_tan(S.cu); return 0; }
double st341(DrawState& S) { VORL_NEED(p1) VORL_NEED(p2) S.cz = c_add(conj(c_div(S.p1, c_sinh(c_pow2(S.cu)))), S.p2); return 0; }
double st342(DrawState& S) { S.cz = c_exp(S.cu); return 0; }
// The same step as 337 under a second number; a change to st337 changes both.
double st343(DrawState& S) { return st337(S); }
double st344(DrawState& S) { VORL_NEED(p1) VORL_NEED(p2) S.cz = c_add(c_atanh(c_div(S.p1, c_atanh(c_pow2(S.cu)))), S.p2); return 0; }
// 345 and 347 compute the scratch cell cu. They also hand it on as their result
// cz, so that the pixel reaches the iteration of methods 2673 and 2674.
double st345(DrawState& S) {
  // With sum = abs² + ord² this builds x3 = (1 + z) / (1 - z), and half its complex logarithm is
  // atanh z. For z = 0.5, m2 = 1 + 0.25 - 1 = 0.25 and x3 = 0.75 / 0.25 = 3, so cu is ln 3 / 2,
  // about 0.549. A stale sum would break the identity, and z = 1 makes m2 zero.
  double m2 = 1 + S.sum - 2 * S.abs;
  double x3r = (1 - S.sum) / m2, x3i = 2 * S.ord / m2;
  S.cu = cxPair(loghypot(x3r, x3i) / 2, std::atan2(x3i, x3r) / 2);
  S.cz = S.cu;
  return 0;
}
double st346(DrawState& S) {
  Cx z2 = c_pow2(S.cu);
  // ix and iy take the places that p1 and p2 have in the neighbouring steps. Both are plain
  // numbers, so no parameter check is needed and iy moves only the real part.
  Cx w = c_atanh(c_div(R(S.ix), c_atanh(z2)));
  w.r += S.iy;
  S.cz = w;
  return 0;
}
double st347(DrawState& S) {
  // This is 1 / cu as long as sum holds the squared modulus of cu: for cu = (3, 4) and sum = 25 it
  // gives (0.12, -0.16).
  S.cu = cxPair(re(S.cu) / S.sum, -im(S.cu) / S.sum);
  S.cz = S.cu;
  return 0;
}
double st348(DrawState& S) { VORL_NEED(p1) VORL_NEED(p2) S.cz = c_add(c_acosh(c_div(S.p1, c_pow2(c_pow2(S.cu)))), S.p2); return 0; }
double st349(DrawState& S) { S.cz = c_sin(S.cu); return 0; }
double st350(DrawState& S) { VORL_NEED(p1) VORL_NEED(p2) S.cz = c_add(conj(c_div(S.p1, c_exp(c_pow2(S.cu)))), S.p2); return 0; }
double st351(DrawState& S) { VORL_NEED(p1) VORL_NEED(p2) S.cz = c_add(c_acosh(c_div(S.p1, c_recip(c_pow2(S.cu)))), S.p2); return 0; }
double st352(DrawState& S) { VORL_NEED(p1) VORL_NEED(p2) S.cz = c_add(c_recip(c_tan(c_div(S.p1, c_sinh(c_pow2(S.cu))))), S.p2); return 0; }
double st353(DrawState& S) { S.cz = c_asin(S.cu); return 0; }
double st354(DrawState& S) { VORL_NEED(p1) VORL_NEED(p2) S.cz = c_add(c_recip(c_tanh(c_div(S.p1, c_abs(c_pow2(S.cu))))), S.p2); return 0; }
double st355(DrawState& S) { S.cz = c_acosh(S.cu); return 0; }
double st356(DrawState& S) { VORL_NEED(p1) VORL_NEED(p2) S.cz = c_add(c_log(c_div(S.p1, c_abs(c_pow2(S.cu)))), S.p2); return 0; }

double st358(DrawState& S) {
  if (S.cz.pair && S.cu.pair && S.cc.pair) {
    // Pairs alone (driver A always): the form the lanes run too.
    double r = S.cz.r, i = S.cz.i;
    stepA<358>(r, i, S.cu.r, S.cu.i, S.cc.r, S.cc.i);
    S.cz = cxPair(r, i);
    return 0;
  }
  // In driver A cu has just been copied from cz, so cz - cu cancels and the step reduces to cz² +
  // cc. With different cu and cz the full expression counts.
  S.cz = c_add(c_mul(S.cz, S.cu), c_mul(S.cc, c_sub(c_add(R(1), S.cz), S.cu)));
  return 0;
}
double st359(DrawState& S) {
  if (S.cu.pair && S.cc.pair) {
    // The form the lanes run too.
    double r, i;
    stepA<359>(r, i, S.cu.r, S.cu.i, S.cc.r, S.cc.i);
    S.cz = cxPair(r, i);
    return 0;
  }
  // For real values: cu = 3 and cc = 0 give 27 / 6 = 4.5. The divisor becomes zero at cu = -3.
  S.cz = c_add(c_div(c_mul(R(3), c_pow2(S.cu)), c_add(S.cu, R(3))), S.cc);
  return 0;
}
double st361(DrawState& S) {
  VORL_NEED(p1) VORL_NEED(p2) VORL_NEED(p3)
  if (S.cz.pair && S.cc.pair && S.p1.pair && S.p2.pair && S.p3.pair) {
    // The form the lanes run too.
    double r = S.cz.r, i = S.cz.i;
    stepM<361>(r, i, PairPars<double>{S.p1.r, S.p1.i, S.p2.r, S.p2.i, S.p3.r, S.p3.i}, S.cc.r, S.cc.i);
    S.cz = cxPair(r, i);
    return 0;
  }
  // A fraction that is linear in cz above and below: (cz·p1 + p3) / (cz·p2 + cc). This general
  // route serves when at least one operand is a real number without the pair flag.
  S.cz = c_div(c_add(S.p3, c_mul(S.cz, S.p1)), c_add(c_mul(S.cz, S.p2), S.cc));
  return 0;
}
double st329(DrawState& S) {
  // One Newton step towards a root of z^cc = p1, written as ((cc - 1)·z^cc + p1) / (cc·z^(cc -
  // 1)). With cc = 2, p1 = 2 and cz = 1 it gives (1 + 2) / 2 = 1.5. The numerator goes to p3 first
  // because the denominator still needs the old cz.
  S.pz = c_sub(S.cc, R(1));
  VORL_NEED(p1)
  S.p3 = c_add(c_mul(c_pow(S.cz, S.cc), S.pz), S.p1);
  S.cz = c_div(S.p3, c_mul(c_pow(S.cz, S.pz), S.cc));
  return 0;
}
double st364(DrawState& S) {
  S.cu = S.cz;
  if (!mflCall(S, S.fpar1)) return 0;
  if (!S.fpar5) return 0;
  // The first half is parked in pz because the second function call overwrites cz. It returns to
  // cz just before the operator runs, with the second half in p3, so the operator sees the second
  // function's value as its left operand.
  S.pz = c_div(S.cz, R(*S.fpar5));
  if (!S.fpar6) return 0;
  // The base is still the starting z only if the first function left cu alone; some composite
  // entries of mfl change it, and the power is then taken of their value.
  S.cu = c_pow(S.cu, R(*S.fpar6));
  if (!mflCall(S, S.fpar2)) return 0;
  S.p3 = S.cz;
  S.cz = S.pz;
  if (!pcall(S, S.mfo, parInt(S.fpar3))) return 0;
  S.cz = c_add(S.cz, S.cc);
  return 0;
}
double st365(DrawState& S) {
  VORL_NEED(p1)
  S.pz = S.cz;
  S.cu = c_pow(S.cz, S.p1);
  // The exponent is the cotangent of z^p1, built as cosine over sine. p3 has to survive both
  // function calls below, because it is read at pz and again as the operator's left operand.
  S.p3 = c_pow(S.pz, c_div(c_cos(S.cu), c_sin(S.cu)));
  S.cu = c_pow(S.pz, c_div(R(1), c_pow(S.pz, S.cc)));
  if (!mflCall(S, S.fpar1)) return 0;
  S.pz = c_pow(S.p3, S.cz);
  S.cu = c_div(R(1), c_pow(S.pz, R(2.5878)));
  // The roles differ from step 364: here fpar3 names the second function and fpar2 the operator.
  if (!mflCall(S, S.fpar3)) return 0;
  pcall(S, S.mfo, parInt(S.fpar2));
  return 0;
}

// Step 389, complex form (method 2704), and its initialisation.
double init389(DrawState& S) {
  // Cases 2 and the default need f(cc), which is the same in all iterations of a pixel, so it is
  // computed once and kept in p3. Cases 1 and 3 do not read p3. The call also leaves f(cc) in cz,
  // from where the iteration then starts.
  if (!(S.fpar3 && (*S.fpar3 == 1 || *S.fpar3 == 3))) {
    S.cu = S.cc;
    if (!mflCall(S, S.fpar5)) return 0;
    S.p3 = S.cz;
  }
  return 0;
}
double st389c(DrawState& S) {
  VORL_NEED(p1)
  S.cu = c_pow(S.cz, S.p1);
  const double f3 = S.fpar3.value_or(0);  // unset: the last case
  // With w = z^p1 the cases are: 1 gives f(w) + cc, 2 gives w + f(cc), 3 gives f(w + cc), and
  // anything else gives f(w) + f(cc). The f(cc) terms rely on init389 having run for this pixel.
  if (f3 == 1) {
    if (!mflCall(S, S.fpar5)) return 0;
    S.cz = c_add(S.cz, S.cc);
  } else if (f3 == 2) {
    S.cz = c_add(S.cu, S.p3);
  } else if (f3 == 3) {
    S.cu = c_add(S.cu, S.cc);
    mflCall(S, S.fpar5);
  } else {
    if (!mflCall(S, S.fpar5)) return 0;
    S.cz = c_add(S.cz, S.p3);
  }
  return 0;
}

// Step 390 and its initialisation (method 2705).
double init390(DrawState& S) {
  S.pz = S.cz;
  // The defaults are written into the draw state itself, so they stay in force after this pixel
  // and are visible to other readers of fpar5 and fpar6.
  if (!S.fpar5) S.fpar5 = 24;
  if (!S.fpar6) S.fpar6 = 2;
  S.cu = S.cz;
  if (!mflCall(S, S.fpar5)) return 0;
  S.cu = S.cz;
  if (!mflCall(S, S.fpar1)) return 0;
  S.p2 = S.cz;
  if (!mflCall(S, S.fpar2)) return 0;
  // pz is the start value, p2 and cz are the two function values of f5(start). When fpar1 and
  // fpar2 name the same function the two values agree and this divisor is zero.
  S.p1 = c_div(S.pz, c_sub(S.p2, S.cz));
  S.cz = c_div(S.cu, c_sub(c_mul(R(2), S.pz), c_add(S.p2, S.cz)));
  return 0;
}
double st390(DrawState& S) {
  if (!S.fpar6) return 0;
  VORL_NEED(p1)
  S.cz = c_add(c_pow(S.cz, R(*S.fpar6)), S.p1);
  if (!S.fpar3) return 0;
  // p1 is a running value here, not a constant: each iteration builds it from the new cz and the
  // old p1, and the next one adds it. init390 sets it afresh for a pixel.
  S.p1 = c_add(c_add(S.cz, c_div(S.p1, R(*S.fpar3))), S.cc);
  return 0;
}

double st391(DrawState& S) {
  mflOrIdent(S, S.fpar8);
  return 0;
}
double st392(DrawState& S) {
  // The general form of the p1 and p2 steps above: f10(p1 / f9(cu²)) + p2. A failure halfway
  // leaves cu already changed.
  S.cu = c_pow2(S.cu);
  if (!mflOrIdent(S, S.fpar9)) return 0;
  VORL_NEED(p1)
  S.cu = c_div(S.p1, S.cz);
  if (!mflOrIdent(S, S.fpar10)) return 0;
  VORL_NEED(p2)
  S.cz = c_add(S.cz, S.p2);
  return 0;
}
double st393(DrawState& S) {
  // The incoming cu is saved as the operator's left operand before cu is reused for the current
  // point. The number of the operator comes from k3.
  S.p3 = S.cu;
  S.cu = cxPair(S.abs, S.ord);
  if (!mflOrIdent(S, S.fpar7)) return 0;
  pcall(S, S.mfo, idx(S.k3));
  return 0;
}
double st394(DrawState& S) {
  S.p3 = cxPair(S.k3, 0);
  // For k3 = 3 and cu = 1 this is 2 / 4 = 0.5; cu = -k3 makes the divisor zero. k3 is widened to a
  // pair with a zero imaginary part.
  S.cz = c_div(c_sub(S.p3, S.cu), c_add(S.p3, S.cu));
  return 0;
}
double st395(DrawState& S) {
  S.p3 = S.cu;
  // With fractype 3 the factor comes from the pixel's fixed position, otherwise from the point the
  // iteration has reached. The incoming cu is kept in p3 and multiplied in after f8.
  S.cu = S.fractype == 3 ? cxPair(S.c0, S.d0) : cxPair(S.abs, S.ord);
  if (!mflOrIdent(S, S.fpar8)) return 0;
  S.cu = c_mul(S.cz, S.p3);
  if (!mflOrIdent(S, S.fpar9)) return 0;
  S.cu = S.cz;
  if (!mflOrIdent(S, S.fpar10)) return 0;
  VORL_NEED(p2)
  S.cz = c_add(S.cz, S.p2);
  return 0;
}
#undef VORL_NEED

// ---- mfl, mfo, mfop, FunOfFun ---------------------------------------------------------

template <int N>
double mflBasic(DrawState& S) {
  Cx out;
  cxFun(N, S.cu, out);
  // Entry 15 hands on a pair even where cxFun gives a real number, so later code that tests the
  // pair flag takes its pair branch.
  if constexpr (N == 15) {
    if (!out.pair) out = cxPair(out.r, 0);
  }
  S.cz = out;
  return 0;
}

inline bool fpar78(DrawState& S, Cx& out) {
  // Both parameters are needed; with only one set the output is left alone and the caller skips
  // its use of the constant.
  if (!S.fpar7 || !S.fpar8) return false;
  out = cxPair(*S.fpar7, *S.fpar8);
  return true;
}

double mfl28(DrawState& S) {
  Cx c;
  if (fpar78(S, c)) S.cz = c;
  return 0;
}
double mfl29(DrawState& S) {
  funOfFun(S, parInt(S.fpar1), parInt(S.fpar6));
  // The last function reads its argument from cu, so the inner result has to be moved there.
  // Results of the protected calls are ignored in the composites: after a failed part the work
  // goes on with whatever cz holds.
  S.cu = S.cz;
  mflCall(S, S.fpar2);
  return 0;
}
double mfl30(DrawState& S) {
  // FunOfFun entries may overwrite cu with an intermediate value, so the argument is saved in pz.
  // mfl32 starts from it, which lets the two share one argument when they run in turn.
  S.pz = S.cu;
  funOfFun(S, parInt(S.fpar1), parInt(S.fpar2));
  return 0;
}
double mfl31(DrawState& S) {
  mflCall(S, S.fpar5);
  Cx c;
  if (fpar78(S, c)) S.cz = c_pow(S.cz, c);
  return 0;
}
double mfl32(DrawState& S) {
  S.cu = S.pz;
  funOfFun(S, parInt(S.fpar5), parInt(S.fpar6));
  if (S.fpar7) {
    Cx c;
    if (fpar78(S, c)) S.cz = c_mul(S.cz, c);
  }
  return 0;
}
double mfl33(DrawState& S) {
  mflCall(S, S.fpar1);
  // Both functions read cu, and the first result moves to pz because the second call overwrites
  // cz. If the first function changes cu, the second works on that changed value.
  S.pz = S.cz;
  mflCall(S, S.fpar2);
  S.cz = c_div(S.pz, S.cz);
  return 0;
}
double mfl34(DrawState& S) {
  mflCall(S, S.fpar5);
  S.pz = S.cz;
  mflCall(S, S.fpar6);
  S.cz = c_pow(S.pz, S.cz);
  return 0;
}
double mfl35(DrawState& S) {
  mflCall(S, S.fpar1);
  S.pz = S.cz;
  mflCall(S, S.fpar2);
  // The operators of mfop take pz as the left operand, whereas those of mfo take p3; the cell
  // filled above has to match the table used here.
  pcall(S, S.mfop, parInt(S.fpar3));
  return 0;
}
double mfl36(DrawState& S) {
  mflCall(S, S.fpar5);
  S.pz = S.cz;
  mflCall(S, S.fpar6);
  pcall(S, S.mfop, parInt(S.fpar3));
  return 0;
}
double mfl37(DrawState& S) {
  mflCall(S, S.fpar1);
  S.p3 = S.cz;
  mflCall(S, S.fpar2);
  pcall(S, S.mfo, parInt(S.fpar3));
  // The combined value is left in pz as well as in cz, so a later step can read it after cz has
  // moved on.
  S.pz = S.cz;
  return 0;
}
double mfl38(DrawState& S) {
  // Shifts the history by one: with arguments z1, z2, z3 in successive calls, the third call
  // leaves z2 in zp1 and z3 in zp. Swapping the two lines would put the same value in both.
  S.zp1 = S.zp;
  S.zp = S.cu;
  mflCall(S, S.fpar1);
  S.p3 = S.cz;
  mflCall(S, S.fpar2);
  pcall(S, S.mfo, parInt(S.fpar3));
  return 0;
}
double mfl39(DrawState& S) {
  // Starts from the latest result in cz, not from the argument in cu. The second term is taken
  // from zp1, the argument one call of mfl38 earlier.
  S.cu = S.cz;
  mflCall(S, S.fpar5);
  S.p3 = S.cz;
  S.cu = S.zp1;
  funOfFun(S, parInt(S.fpar6), parInt(S.fpar9));
  if (S.fpar7) {
    Cx c;
    if (fpar78(S, c)) S.cz = c_mul(S.cz, c);
  }
  S.cz = c_add(S.cz, S.p3);
  return 0;
}

// In the mfo operators p3 is the left operand and cz the right: for p3 = 5 and cz = 2, mfo2 gives
// 3, mfo4 gives 2.5 and mfo5 gives 25. An unusable p3 leaves cz unchanged.
double mfo1(DrawState& S) { if (unusable(S.p3)) return 0; S.cz = c_add(S.cz, S.p3); return 0; }
double mfo2(DrawState& S) { if (unusable(S.p3)) return 0; S.cz = c_sub(S.p3, S.cz); return 0; }
double mfo3(DrawState& S) { if (unusable(S.p3)) return 0; S.cz = c_mul(S.cz, S.p3); return 0; }
double mfo4(DrawState& S) { if (unusable(S.p3)) return 0; S.cz = c_div(S.p3, S.cz); return 0; }
double mfo5(DrawState& S) { if (unusable(S.p3)) return 0; S.cz = c_pow(S.p3, S.cz); return 0; }
double mfop1(DrawState& S) { S.cz = c_add(S.pz, S.cz); return 0; }
double mfop2(DrawState& S) { S.cz = c_sub(S.pz, S.cz); return 0; }
double mfop3(DrawState& S) { S.cz = c_mul(S.pz, S.cz); return 0; }
double mfop4(DrawState& S) { S.cz = c_div(S.pz, S.cz); return 0; }
double mfop5(DrawState& S) { S.cz = c_pow(S.pz, S.cz); return 0; }

// FunOfFun[M][N]: mfl[M] then mfl[N]; cu keeps the intermediate value.
template <int M, int N>
double fof(DrawState& S) {
  // The functions are looked up in mfl at the time of the call, so an entry replaced after
  // registration takes effect here too.
  mflCall(S, M);
  S.cu = S.cz;
  mflCall(S, N);
  return 0;
}
template <int M, int... N>
void fillFofRow(DrawState& S, std::integer_sequence<int, N...>) {
  ((S.FunOfFun[M].set(N + 1, &fof<M, N + 1>)), ...);
}
template <int... M>
void fillFof(DrawState& S, std::integer_sequence<int, M...>) {
  ((fillFofRow<M + 1>(S, std::make_integer_sequence<int, 27>{})), ...);
}

// Shortcuts of the simplified formula set.
double fofIdent(DrawState& S) { S.cz = S.cu; return 0; }
double fofAbs(DrawState& S) { S.cz = c_abs(S.cu); return 0; }
double fofPow6(DrawState& S) { S.cz = c_pow(S.cu, R(6)); return 0; }
// The exponent is the product of the two joined powers: 2 times 1/3 is 2/3 here, and 1/2 times 1/3
// is 1/6 below.
double fofPow23(DrawState& S) { S.cz = c_pow(S.cu, R(0.6666666666666666)); return 0; }
double fofPow16(DrawState& S) { S.cz = c_pow(S.cu, R(0.16666666666666666)); return 0; }
double fofSinAcos(DrawState& S) { S.cz.r = re(S.cu) - S.pih; return 0; }
double fofCosAsin(DrawState& S) { S.cz.r = re(S.cu) + S.pih; return 0; }
double fofCotAtan(DrawState& S) { S.cz.r = S.pih - re(S.cu); return 0; }
double fofSinSqr(DrawState& S) {
  // Uses sin² z = (1 - cos 2z) / 2, which needs one function call instead of a function and a
  // square. At z = pi/2 the cosine is -1 and the result is 1.
  Cx w = c_cos(c_mul(R(2), S.cu));
  S.cz = cxPair(0.5 - re(w) / 2, -im(w) / 2);
  return 0;
}
double fofCosSqr(DrawState& S) {
  Cx w = c_cos(c_mul(R(2), S.cu));
  S.cz = cxPair(0.5 + re(w) / 2, im(w) / 2);
  return 0;
}
double fofSinhSqr(DrawState& S) {
  // Uses sinh² z = (cosh 2z - 1) / 2; at z = 0 this is (1 - 1) / 2 = 0. The cosh version differs
  // only in the sign of the constant.
  Cx w = c_cosh(c_mul(R(2), S.cu));
  S.cz = cxPair(re(w) / 2 - 0.5, im(w) / 2);
  return 0;
}
double fofCoshSqr(DrawState& S) {
  Cx w = c_cosh(c_mul(R(2), S.cu));
  S.cz = cxPair(0.5 + re(w) / 2, im(w) / 2);
  return 0;
}

void simplifyFunOfFun(DrawState& S) {
  auto put = [&](int m, int n, Op f) { S.FunOfFun[m].set(n, f); };
  // Row is the first function applied, column the second. An inverse undoes its function only on
  // its main branch, so elsewhere these entries can give other values than running both functions
  // would.
  const int ident[][2] = {{1, 3},   {2, 4},   {3, 1},   {4, 2},   {5, 7},   {7, 5},  {6, 8},
                          {8, 6},   {9, 11},  {11, 9},  {10, 12}, {12, 10}, {17, 18}, {18, 17},
                          {21, 21}, {22, 22}, {23, 23}, {24, 24}, {25, 26}, {26, 25}};
  for (auto& p : ident) put(p[0], p[1], fofIdent);
  put(15, 16, fofAbs);
  put(16, 15, fofAbs);
  put(15, 25, fofPow6);
  put(25, 15, fofPow6);
  put(15, 26, fofPow23);
  put(26, 15, fofPow23);
  put(16, 26, fofPow16);
  put(26, 16, fofPow16);
  put(1, 7, fofSinAcos);
  put(5, 3, fofCosAsin);
  put(13, 11, fofCotAtan);
  put(1, 15, fofSinSqr);
  put(5, 15, fofCosSqr);
  put(2, 15, fofSinhSqr);
  put(6, 15, fofCoshSqr);
}

// Default first user step: cz = cz^p1·k3 + cc.
double userFractal1(DrawState& S) {
  if (unusable(S.p1)) return 0;
  S.cz = c_add(c_mul(c_pow(S.cz, S.p1), R(S.k3)), S.cc);
  return 0;
}

template <int... N>
void fillMflBasic(DrawState& S, std::integer_sequence<int, N...>) {
  ((S.mfl.set(N + 1, &mflBasic<N + 1>)), ...);
}

// Text of a number as the log shows it.
std::string numText(const std::optional<double>& v) { return v ? ::numText(*v) : "nil"; }

}  // namespace

// Registers the complex pre-steps, steps, initialisations and unary steps.
void registerComplexOps(DrawState& S) {
  // The numbers are the ones by which methods and drivers ask for steps; driver E, for one, calls
  // 52 and 53 directly. Moving an entry means changing those callers too.
  S.sfi.set(37, pre37); S.sfi.set(38, pre38); S.sfi.set(39, pre39); S.sfi.set(40, pre40);
  S.sfi.set(41, pre41); S.sfi.set(42, pre42); S.sfi.set(43, pre43); S.sfi.set(44, pre44);
  S.sfi.set(45, pre45); S.sfi.set(46, pre46); S.sfi.set(47, pre47); S.sfi.set(48, pre48);
  S.sfi.set(49, pre49); S.sfi.set(50, pre50); S.sfi.set(51, pre51); S.sfi.set(52, pre52);
  S.sfi.set(53, pre53); S.sfi.set(54, pre54); S.sfi.set(55, pre55); S.sfi.set(56, pre56);
  S.sfi.set(57, pre57); S.sfi.set(58, pre58);

  S.mfi.set(329, st329);
  S.mfi.set(332, st332); S.mfi.set(333, st333); S.mfi.set(334, st334); S.mfi.set(335, st335);
  S.mfi.set(336, st336); S.mfi.set(337, st337); S.mfi.set(338, st338); S.mfi.set(339, st339);
  S.mfi.set(340, st340); S.mfi.set(341, st341); S.mfi.set(342, st342); S.mfi.set(343, st343);
  S.mfi.set(344, st344); S.mfi.set(345, st345); S.mfi.set(346, st346); S.mfi.set(347, st347);
  S.mfi.set(348, st348); S.mfi.set(349, st349); S.mfi.set(350, st350); S.mfi.set(351, st351);
  S.mfi.set(352, st352); S.mfi.set(353, st353); S.mfi.set(354, st354); S.mfi.set(355, st355);
  S.mfi.set(356, st356); S.mfi.set(358, st358); S.mfi.set(359, st359); S.mfi.set(361, st361);
  S.mfi.set(364, st364); S.mfi.set(365, st365); S.mfi.set(390, st390); S.mfi.set(391, st391);
  S.mfi.set(392, st392); S.mfi.set(393, st393); S.mfi.set(394, st394); S.mfi.set(395, st395);
  // Step 389 gets only its initialisation here. Its complex form does not go into mfi: FractFunM
  // passes it to the driver as a fixed step.
  S.mfiInit.set(389, init389);
  S.mfiInit.set(390, init390);

  fillMflBasic(S, std::make_integer_sequence<int, 27>{});
  S.mfl.set(28, mfl28); S.mfl.set(29, mfl29); S.mfl.set(30, mfl30); S.mfl.set(31, mfl31);
  S.mfl.set(32, mfl32); S.mfl.set(33, mfl33); S.mfl.set(34, mfl34); S.mfl.set(35, mfl35);
  S.mfl.set(36, mfl36); S.mfl.set(37, mfl37); S.mfl.set(38, mfl38); S.mfl.set(39, mfl39);

  S.mfo.set(1, mfo1); S.mfo.set(2, mfo2); S.mfo.set(3, mfo3); S.mfo.set(4, mfo4); S.mfo.set(5, mfo5);
  S.mfop.set(1, mfop1); S.mfop.set(2, mfop2); S.mfop.set(3, mfop3); S.mfop.set(4, mfop4);
  S.mfop.set(5, mfop5);

  // Rows 1 to 27 are used, so 28 are needed; a table that is already larger is not cut down.
  if (S.FunOfFun.size() < 28) S.FunOfFun.resize(28);
  fillFof(S, std::make_integer_sequence<int, 27>{});
  // Must follow fillFof, because the shortcuts overwrite entries that it has just set.
  if (S.SimpleFormula) simplifyFunOfFun(S);
}

Op defaultUserFractalOp() { return userFractal1; }

// Prints the combination parameters of fractPar.
void printFractPars(DrawState& S, bool show, bool showMore) {
  if (S.FractCombo && show) {
    printText(" fpar1=" + numText(S.fpar1) + " fpar2=" + numText(S.fpar2) + " fpar3=" +
              numText(S.fpar3));
    if (S.fpar5) printText(" fpar5=" + numText(S.fpar5));
  }
  if ((S.FractCombo2 || S.FractCombo3) && showMore) {
    const std::optional<double>* more[] = {&S.fpar6, &S.fpar7, &S.fpar8, &S.fpar9, &S.fpar10};
    // The array starts at fpar6, so n = 2 is printed as fpar8.
    for (int n = 0; n < 5; ++n)
      if (*more[n]) printText(" fpar" + std::to_string(n + 6) + "=" + numText(*more[n]));
  }
}

// Whether a pre-step cell holds one of the operators mfo[1..5].
bool preStepIsOperator(DrawState& S, int pre) {
  Op f = S.sfi.native(pre);
  // Without this check an empty pre-step cell would compare equal to an empty cell of mfo and
  // count as an operator.
  if (!f) return false;
  for (int n = 1; n <= 5; ++n)
    if (S.mfo.native(n) == f) return true;
  return false;
}

// ---- failures of the x operation, in words --------------------------------------------

double failWhy(DrawState& S, const std::string& why) {
  S.paramErr = why;
  // opfail only points into paramErr, which owns the text; assigning paramErr again makes the old
  // pointer unusable, so the two are always set together here.
  S.opfail = S.paramErr.c_str();
  return 0;
}

double failTest(DrawState& S) {
  return failWhy(S, "test = " + (S.test ? ::numText(*S.test) : std::string("nil")) +
                        " is not an escape-test number (0-10)");
}

namespace {

// How a method reads a parameter: as a function number (1-27, FunOfFun), an
// entry of mfl (1-39), an operator number (1-5) or a plain number.
enum class Use : unsigned char { fn, step, op, num };
struct ParUse {
  int par;  // 1-10: fpar1 ... fpar10
  Use use;
};

// The parameters a composite unary step mfl[28..39] reads.
int compositeUses(int n, ParUse* out) {
  using U = Use;
  // Copies the list and returns its length without a bounds check, so the caller must leave room;
  // the longest list below has three entries.
  auto put = [&](std::initializer_list<ParUse> l) {
    int k = 0;
    for (const ParUse& u : l) out[k++] = u;
    return k;
  };
  switch (n) {
    case 28: return put({{7, U::num}, {8, U::num}});
    case 29: return put({{1, U::fn}, {6, U::fn}, {2, U::step}});
    case 30: return put({{1, U::fn}, {2, U::fn}});
    case 31: return put({{5, U::step}, {7, U::num}, {8, U::num}});
    // fpar7 and fpar8 are not listed because mfl32 simply leaves out the factor when they are
    // missing. The same holds for entry 39.
    case 32: return put({{5, U::fn}, {6, U::fn}});
    case 33: return put({{1, U::step}, {2, U::step}});
    case 34: return put({{5, U::step}, {6, U::step}});
    case 35:
    case 36:
    case 37:
    // Entry 36 reads its functions from fpar5 and fpar6, the other three from fpar1 and fpar2. All
    // four take the operator from fpar3.
    case 38: return put({{n == 36 ? 5 : 1, U::step}, {n == 36 ? 6 : 2, U::step}, {3, U::op}});
    case 39: return put({{5, U::step}, {6, U::fn}, {9, U::fn}});
    default: return 0;
  }
}

// What is wrong with parameter par read as use; empty when it fits.
std::string parProblem(DrawState& S, int par, Use use) {
  const std::optional<double>* f[] = {&S.fpar1, &S.fpar2, &S.fpar3, &S.fpar4, &S.fpar5,
                                      &S.fpar6, &S.fpar7, &S.fpar8, &S.fpar9, &S.fpar10};
  // par counts from 1, so it must lie between 1 and 10.
  const std::optional<double>& v = *f[par - 1];
  const char* what = use == Use::op ? "an operator number" : use == Use::num ? "a number" : "a function number";
  const char* range = use == Use::fn ? "1-27" : use == Use::step ? "1-39" : use == Use::op ? "1-5" : "";
  const std::string name = "par" + std::to_string(par);
  if (!v) return name + " is not set (" + what + (*range ? " " : "") + range + " is needed)";
  const int n = parInt(v);
  bool fits = true;
  switch (use) {
    case Use::fn: fits = n >= 1 && n <= 27; break;
    // Asks the table itself, so a number counts as a step only if an entry is present.
    case Use::step: fits = n >= 1 && S.mfl.has(n); break;
    case Use::op: fits = n >= 1 && n <= 5; break;
    case Use::num: break;
  }
  if (fits) return {};
  return name + " = " + ::numText(*v) + " is not " + what + " (" + range + ")";
}

}  // namespace

double failParams(DrawState& S) {
  // In a method row a negative entry names the parameter that supplies the value: -3 means that
  // fpar3 holds it. If the operator is not given that way, only the general message is possible.
  const FractRow row = fractRowOf(idx(S.t));
  if (row.driver != FractDriver::D || row.op >= 0)
    return failWhy(S, "the operator is not set (an operator number 1-5 is needed)");
  // The operator first, then the uses of the two slots (a fixed composite or a
  // parameter naming the step) in the order the iteration meets them; the
  // final step last.
  ParUse uses[32];
  // At most seven entries are written: one for the operator and up to three for each of the two
  // slots.
  int k = 0;
  uses[k++] = {-row.op, Use::op};  // the cause, named first
  for (int slot : {row.f1, row.f2}) {
    if (slot < 0 && slot != kNoArg)
      uses[k++] = {-slot, Use::step};
    else if (slot >= 28)
      k += compositeUses(slot, uses + k);
  }
  std::string why;
  // One bit per parameter, so each is reported once and under its first use. Since the operator
  // comes first, a parameter read as both operator and function is described as an operator.
  unsigned seen = 0;
  for (int q = 0; q < k; ++q) {
    const ParUse& u = uses[q];
    if (seen & (1u << u.par)) continue;
    seen |= 1u << u.par;
    std::string p = parProblem(S, u.par, u.use);
    if (p.empty()) continue;
    if (!why.empty()) why += ", ";
    why += p;
  }
  // The final step is optional: named only when it is set to no step.
  if (row.f3 < 0 && row.f3 != kNoArg && !(seen & (1u << -row.f3))) {
    const int par = -row.f3;
    std::string p = parProblem(S, par, Use::step);
    // Recognises an unset parameter by the wording that parProblem produces; if that wording
    // changes, this test has to change with it.
    if (!p.empty() && p.find(" is not set") == std::string::npos) why += (why.empty() ? "" : ", ") + p;
  }
  return failWhy(S, why);
}

}  // namespace fractal

using namespace fractal;

void AbsOrdFromZ(DrawState& S, const Cx& z) {
  // The point handed to the tests is z plus formulaC, the constant that FractFunFormula stores
  // before its loop.
  S.abs = re(z) + re(S.formulaC);
  S.ord = im(z) + im(S.formulaC);
}

bool fractal::aOwnTables(const DrawState& S, int pre, int step) {
  if (!hasLanesA(step, pre)) return false;
  // Only pre-steps 47 and 48 with steps 358 and 359 qualify. Any other number gives a null
  // pointer, which the test below rejects, so an empty table cell cannot pass for a match.
  const Op preOp = pre == 47 ? pre47 : pre == 48 ? pre48 : nullptr;
  const Op stepOp = step == 358 ? st358 : step == 359 ? st359 : nullptr;
  return preOp && stepOp && S.sfi.native(pre) == preOp && !S.sfi.lua[pre] && S.mfi.native(step) == stepOp &&
         !S.mfi.lua[step] && parInt(S.mfic0n) < 0;
}

bool fractal::mOwnTables(const DrawState& S, int step) {
  if (!hasLanesM(step) || step != 361) return false;
  // An alternative initialisation number replaces the step's own. The lanes are allowed only when
  // no initialisation is registered under the number that would be used.
  const int init = S.altinit ? parInt(S.altinit) : step;
  return !S.UserFractal.has(step) && S.mfi.native(step) == st361 && !S.mfi.lua[step] && !S.mfiInit.has(init) &&
         parInt(S.mfic0n) < 0 && !S.fractMorf && !S.test8 && S.p1.pair && S.p2.pair && S.p3.pair;
}

double FractFunA(DrawState& S, int pre, int step) {
  // When the lanes take the pixel, nothing below runs, including the advance of c0.
  if (lanesA(S, step, pre)) return S.a + 1;
  S.timeInCalcB = 0;
  S.c0 += S.dx;
  S.abs = S.c0;
  S.ord = S.d0;
  S.colorf = 0;
  startCells(S);
  // The squares must be in place before the loop, because pre-steps 47 and 48 read them and do
  // nothing without them.
  S.abs2 = S.abs * S.abs;
  S.ord2 = S.ord * S.ord;
  S.lastPreStep = pre;
  S.lastStep1 = step;
  const Alt a0 = altOf(S, S.mfic0n);
  const Own own{&S.mfi, step, nullptr};
  for (;;) {
    S.colorf += 1;
    pcall(S, S.sfi, pre);
    // Replaces the cu that pre-step 48 has just computed; in this driver the step sees the
    // pre-step's cz as both cu and cz.
    S.cu = S.cz;
    runSlot(S, own, a0, false);
    absOrdFromCz(S);
    double A = S.abs * S.abs, O = S.ord * S.ord;
    S.abs2 = A;
    S.ord2 = O;
    // bailout is compared with the squared modulus, so 4 stands for a radius of 2, and a value
    // exactly on the limit stops. A NaN fails the comparison, and such a pixel runs on to maxiter.
    if (S.bailout <= A + O || S.colorf >= S.maxiter) break;
  }
  return S.a + 1;
}

double FractFunC(DrawState& S, int pre, int f1, int f2) {
  beginComplexPixel(S);
  S.lastPreStep = pre;
  S.lastStep1 = f1;
  if (S.usesum) S.sum = S.ord * S.ord + S.abs * S.abs;
  const Alt a0 = altOf(S, S.mfic0n), a2 = altOf(S, S.mfic2n);
  const Own own1{&S.mfi, f1, nullptr}, own2{&S.mfi, f2, nullptr};
  int r;
  do {
    S.colorf += 1;
    pcall(S, S.sfi, pre);
    // The pre-step's output becomes the first function's argument. A coordinate that is absent
    // turns into NaN rather than silently into 0.
    S.cu = cxPair(S.abs2.value_or(kNaN), S.ord2.value_or(kNaN));
    runSlot(S, own1, a0, false);
    S.cu = S.cz;
    runSlot(S, own2, a2, false);
    absOrdFromCz(S);
    r = endOfIteration(S);
  } while (r > 0);
  // Counts the iterations of this pixel even when the escape test failed.
  S.cnctimen += S.colorf;
  if (r < 0) return failTest(S);
  return S.a + 1;
}

namespace {
// Driver M has no step n: neither a user step nor a fractal step of mfi.
[[gnu::cold, gnu::noinline]] double failStep(DrawState& S, int n) {
  if (n < 0)
    return failWhy(S, "UsrFunN = " + (S.UsrFunN ? ::numText(*S.UsrFunN) : std::string("nil")) +
                          " is not a user step number");
  if (idx(S.t) == 2700)
    return failWhy(S, "user step " + std::to_string(n) + " is missing: define UserFractal[" +
                          std::to_string(n) + "] in userfunc.lua");
  return failWhy(S, "step mfi[" + std::to_string(n) + "] is missing");
}

double driverM(DrawState& S, int n, Op fixed) {
  // The lanes stand in for table steps only, so a fixed step always runs in the loop below.
  if (!fixed && lanesM(S, n)) return S.a + 1;
  beginComplexPixel(S);
  startCells(S);
  S.sum = S.ord * S.ord + S.abs * S.abs;
  const int init = S.altinit ? parInt(S.altinit) : n;
  Own own;
  // A user step takes precedence over a fixed step and over mfi with the same number, and it then
  // uses the user's initialisation table.
  if (S.UserFractal.has(n)) {
    own = {&S.UserFractal, n, nullptr};
    if (S.UserFractalInit.has(init)) pcall(S, S.UserFractalInit, init);
  } else {
    // Entries of mfi below 300 are curve formulas, no steps of z (unless the
    // user file put a step there).
    if (!fixed && (!S.mfi.has(n) || (n < 300 && !S.mfi.lua[n]))) return failStep(S, n);
    own = fixed ? Own{nullptr, n, fixed} : Own{&S.mfi, n, nullptr};
    // A missing initialisation is no error: the protected call returns false and the result is not
    // looked at. It runs after startCells, since it may read or replace cz and cc.
    pcall(S, S.mfiInit, init);
    if (n >= 0) S.UsrFunN = n;
  }
  // Has to be set before the loop, because saveOld uses the flag to decide whether to keep the
  // previous point.
  if (S.test && *S.test == 8) S.test8 = true;
  S.lastStep1 = n;
  const Alt a0 = altOf(S, S.mfic0n);
  int r;
  do {
    saveOld(S);
    S.colorf += 1;
    runSlot(S, own, a0, true);
    absOrdFromCz(S);
    r = endOfIteration(S);
  } while (r > 0);
  if (r < 0) return failTest(S);
  return S.a + 1;
}
}  // namespace

// 389 is the one number whose step is passed in directly; other numbers are looked up in the
// tables.
double FractFunM(DrawState& S, int n) { return driverM(S, n, n == 389 ? st389c : nullptr); }

double FractFunD(DrawState& S, std::optional<double> f1, std::optional<double> f2,
                 std::optional<double> op, std::optional<double> f3) {
  beginComplexPixel(S);
  startCells(S);
  S.sum = S.ord * S.ord + S.abs * S.abs;
  const Alt a0 = altOf(S, S.mfic0n), a2 = altOf(S, S.mfic2n);
  const Own own1{&S.mfl, parInt(f1), nullptr}, own2{&S.mfl, parInt(f2), nullptr};
  const int opn = op ? idx(*op) : -1, f3n = parInt(f3);
  int r;
  do {
    saveOld(S);
    S.colorf += 1;
    S.cu = S.cz;
    // Morphing is allowed only for a slot with an alternate. Otherwise runSlot would run nothing
    // for it once fractMorfN is reached.
    runSlot(S, own1, a0, a0.set());
    // The first result waits in p3 as the operator's left operand while the second slot writes cz.
    // With operator 1 and no final step an iteration gives f1(z) + f2(z) + cc.
    S.p3 = S.cz;
    runSlot(S, own2, a2, a2.set());
    if (!op) return failParams(S);
    // A zero or negative operator number skips the combination, and the second slot's result alone
    // goes on.
    if (*op > 0) pcall(S, S.mfo, opn);
    if (f3) {
      S.cu = S.cz;
      pcall(S, S.mfl, f3n);
    }
    S.cz = c_add(S.cz, S.cc);
    absOrdFromCz(S);
    r = endOfIteration(S);
  } while (r > 0);
  if (r < 0) return failTest(S);
  return S.a + 1;
}

double FractFunE(DrawState& S) {
  beginComplexPixel(S);
  startCells(S);
  S.sum = S.ord * S.ord + S.abs * S.abs;
  const Alt a0 = altOf(S, S.mfic0n), a2 = altOf(S, S.mfic2n);
  const Own f1{&S.mfl, parInt(S.fpar1), nullptr}, f2{&S.mfl, parInt(S.fpar2), nullptr};
  const int f5 = parInt(S.fpar5), f6 = parInt(S.fpar6), op = parInt(S.fpar3);
  int r;
  do {
    S.colorf += 1;
    S.cu = S.cz;
    // fpar2 runs first: its value, scaled by cc and pi, becomes p3 and so the operator's left
    // operand. fpar1 then reads the same cu and is scaled by p4 and pi before f5.
    runSlot(S, f2, a2, false);
    pcall(S, S.sfi, 52);
    S.p3 = S.cz;
    runSlot(S, f1, a0, false);
    pcall(S, S.sfi, 53);
    S.cu = S.cz;
    pcall(S, S.mfl, f5);
    pcall(S, S.mfo, op);
    S.cu = S.cz;
    pcall(S, S.mfl, f6);
    S.cz = c_add(S.cz, S.cc);
    absOrdFromCz(S);
    r = endOfIteration(S);
  } while (r > 0);
  if (r < 0) return failTest(S);
  return S.a + 1;
}

double FractFunP(DrawState& S) {
  beginComplexPixel(S);
  startCells(S);
  S.sum = S.ord * S.ord + S.abs * S.abs;
  // In the first iteration the operand is cc; after that it is the function value from the
  // iteration before. So the second iteration combines z1² with f(z0).
  S.p3 = S.cc;
  const Alt a0 = altOf(S, S.mfic0n);
  const Own f{&S.mfl, parInt(S.fpar1), nullptr};
  const int op = parInt(S.fpar3);
  int r;
  do {
    S.absold = S.abs;
    S.ordold = S.ord;
    S.colorf += 1;
    S.cu = S.cz;
    S.cz = c_mul(S.cz, S.cz);
    pcall(S, S.mfo, op);
    S.pz = S.cz;
    // cc receives the operand just used, and so changes from one iteration to the next in this
    // driver.
    S.cc = S.p3;
    // cu still holds z from before the squaring, so f works on the old point. Its result is kept
    // for the next iteration, and cz is then restored from pz.
    runSlot(S, f, a0, false);
    S.p3 = S.cz;
    S.cz = S.pz;
    absOrdFromCz(S);
    r = endOfIteration(S);
  } while (r > 0);
  if (r < 0) return failTest(S);
  return S.a + 1;
}

namespace {
// The formula text for the messages: the command-line formula, else cmf[t].
std::string formulaText(DrawState& S) {
  // The field is found by name at run time, so its kind must be checked before the untyped address
  // is cast to a string or an optional string.
  if (const FieldRef* f = findField("cmfu")) {
    void* p = f->addr(S);
    if (f->kind == FieldKind::STR && !static_cast<std::string*>(p)->empty())
      return *static_cast<std::string*>(p);
    if (f->kind == FieldKind::OSTR && *static_cast<std::optional<std::string>*>(p))
      return **static_cast<std::optional<std::string>*>(p);
  }
  int t = idx(S.t);
  if (t >= 0 && t < static_cast<int>(S.cmf.size())) return S.cmf[t];
  return "";
}
}  // namespace

double FractFunFormula(DrawState& S) {
  beginComplexPixel(S);
  Cx z, c;
  // fractype 1 starts from the fixed point (ix, iy) and takes c from the pixel; 3 takes both from
  // the pixel; any other value starts from the pixel with (ix, iy) as c.
  if (S.fractype == 1) {
    z = cxPair(S.ix, S.iy);
    c = cxPair(S.c0, S.d0);
  } else if (S.fractype == 3) {
    z = cxPair(S.c0, S.d0);
    c = z;
  } else {
    z = cxPair(S.c0, S.d0);
    c = cxPair(S.ix, S.iy);
  }
  S.abs = z.r;
  S.ord = z.i;
  S.formulaC = c;
  S.sum = S.ord * S.ord + S.abs * S.abs;
  std::string err;
  int r;
  do {
    S.colorf += 1;
    saveOld(S);
    // Result 1 means that there is no function to call and 2 that it reported an error; a missing
    // formulaStep counts as 1. The loop does not copy z into abs and ord, so that is left to the
    // step.
    int res = S.formulaStep ? S.formulaStep(S, z, c, err) : 1;
    if (res == 1) {
      if (!S.formulaStep) err = "attempt to call a nil value ; " + formulaMissingText(S);
      methodStop("function for user method is missing " + numText(S.c0) + "," + numText(S.d0) +
                 " : " + formulaText(S) + " " + err);
    }
    if (res == 2) methodStop("function for user method returned: " + err);
    r = endOfIteration(S);
  } while (r > 0);
  if (r < 0) return failTest(S);
  return S.a + 1;
}

#pragma once
// Inline pieces shared by the fractal drivers: protected calls of table
// entries, the real pre-steps and steps of driver B, the escape test and the
// early-inside test. Nothing here allocates or throws.
#include <cmath>
#include <optional>
#include <string>

#include "ext/lua_fractal.hpp"
#include "methods/fractal.hpp"
#include "methods/vorlfun.hpp"

namespace fractal {

// A whole number from a parameter that may be absent; -1 when absent or not whole.
inline int parInt(const std::optional<double>& v) {
  if (!v) return -1;
  double d = *v;
  if (!(d >= 0 && d <= 1e6) || d != std::floor(d)) return -1;
  return static_cast<int>(d);
}

// A table index from a number; -1 when it cannot be one.
inline int idx(double d) {
  if (!(d >= 0 && d <= 1e6) || d != std::floor(d)) return -1;
  return static_cast<int>(d);
}

// Protected call of entry n: false when the entry is absent or failed. The
// cells keep whatever the entry had written before it failed. An error raised
// by a Lua entry is kept for the image pass (stepFail, stepErr), which counts
// the point as failed.
inline bool pcall(DrawState& S, const OpTable<Op>& t, int n) {
  if (n < 0 || n >= t.size()) return false;
  if (t.lua[n]) return luaCallStep(S, t, n);
  Op f = t.fn[n];
  if (!f) return false;
  f(S);
  if (S.opfail) {
    S.opfail = nullptr;
    return false;
  }
  return true;
}

// ---- failures of the x operation -----------------------------------------------------
// Each sets S.opfail to a text that says what is wrong (kept in S.paramErr)
// and returns 0, the failed driver's result. Out of line: the drivers only
// call them when they give up.

// The escape-test number is not one of 0-10.
[[gnu::cold]] double failTest(DrawState& S);
// The operator parameter of a driver-D method is not set; names it and every
// other function or operator parameter of method S.t that is no fitting number.
[[gnu::cold]] double failParams(DrawState& S);
// Any other reason, in words.
[[gnu::cold]] double failWhy(DrawState& S, const std::string& why);

// A parameter pair is unusable when one of its parts was absent (NaN marks it):
// a step that needs it fails.
inline bool unusable(const Cx& p) { return std::isnan(p.r) || std::isnan(p.i); }

// ---- the arithmetic of driver B and the loops -------------------------------------

// The square root, and |x| except that a NaN stays as it is (fabs would clear
// its sign). So every NaN the iteration forms from numbers is the one
// default NaN, whichever operand of two NaNs the processor passes on: the
// SIMD lanes and the single pixel may order the operands differently.
[[gnu::always_inline]] inline double vsqrt(double x) { return std::sqrt(x); }
[[gnu::always_inline]] inline double vfabs(double x) { return x <= 0 ? 0 - x : x; }
// fabs, and the choice of x or y by a compare (one form for lanes and pixels).
[[gnu::always_inline]] inline double vabs(double x) { return std::fabs(x); }
[[gnu::always_inline]] inline double vsel(bool m, double x, double y) { return m ? x : y; }

#include "methods/fractal_steps.inc"

// Pre-step chosen at run time (2-36); false for another number.
inline bool preBDyn(int p, double a, double o, double N, double f1, double f2, double& A,
                    double& O) {
  switch (p) {
#define VORL_PRE(n) \
  case n: preB<n>(a, o, N, f1, f2, A, O); return true;
    VORL_PRE(2) VORL_PRE(3) VORL_PRE(4) VORL_PRE(5) VORL_PRE(6) VORL_PRE(7) VORL_PRE(8)
    VORL_PRE(9) VORL_PRE(10) VORL_PRE(11) VORL_PRE(12) VORL_PRE(13) VORL_PRE(14) VORL_PRE(15)
    VORL_PRE(16) VORL_PRE(17) VORL_PRE(18) VORL_PRE(19) VORL_PRE(20) VORL_PRE(21) VORL_PRE(22)
    VORL_PRE(23) VORL_PRE(24) VORL_PRE(25) VORL_PRE(26) VORL_PRE(27) VORL_PRE(28) VORL_PRE(29)
    VORL_PRE(30) VORL_PRE(31) VORL_PRE(32) VORL_PRE(33) VORL_PRE(34) VORL_PRE(35) VORL_PRE(36)
#undef VORL_PRE
    default: return false;
  }
}

// ---- escape test --------------------------------------------------------------------

// Test number of the current settings: 0-10, or -1 when outside (no value).
inline int testKind(const DrawState& S) {
  if (!S.test) return 0;
  double t = *S.test;
  if (!(t >= 0 && t <= 10) || t != std::floor(t)) return -1;
  return static_cast<int>(t);
}

inline bool shadingNeedsOrd2(const DrawState& S) {
  return bool(S.ShadeCloud) || bool(S.ShadeSum) || S.ColorShadeC > 1;
}

// The escape-test value for test kind tk (0-10) with the orbit in locals.
// Tests 7 and 8 keep their memory in the state.
[[gnu::always_inline]] inline double bailValue(DrawState& S, int tk, bool shade, double bailout, double a, double o,
                        double& A, double& O, double sum) {
  if (shade) O = o * o - bailout;
  switch (tk) {
    case 7: {
      double v = S.oldsum.value_or(0) - sum + 0.00001;
      S.oldsum = sum;
      return v;
    }
    case 8: {
      double da = a - S.absold.value_or(0), dor = o - S.ordold.value_or(0);
      double v = 0.00001 - da * da - dor * dor;
      S.absold = a;
      S.ordold = o;
      return v;
    }
    default: return testAny(tk, a, o, A, O, sum, bailout);
  }
}

// bail_test on the state itself; false when the test number gives no value.
inline bool bailTestState(DrawState& S, double& v) {
  int tk = testKind(S);
  bool shade = shadingNeedsOrd2(S);
  if (shade) S.ord2 = S.ord * S.ord - S.bailout;
  if (tk < 0) return false;
  double A = S.abs2.value_or(0), O = S.ord2.value_or(0);
  bool touches = tk == 3 || tk == 4;
  v = bailValue(S, tk, false, S.bailout, S.abs, S.ord, A, O, S.sum);
  if (touches) {
    S.abs2 = A;
    if (tk == 4) S.ord2 = O;
  }
  return true;
}

// ---- early-inside test -------------------------------------------------------------

inline void resetEarly(DrawState& S) {
  S.colorn10 = -S.maxit;
  S.prbchk = 0;
  S.ordp = 0;
  S.bailchk = false;
}

inline bool earlyBailout(DrawState& S) {
  if (S.EarlyBail) {
    S.colorn10 += 1;
    if (S.colorn10 == 0) {
      if (std::fabs(S.ord) < S.bail) {
        S.colorf = S.maxiter;
        S.bailexit = true;
        return true;
      }
      S.ordp = S.ord;
    } else if (S.colorn10 > 0) {
      if (std::fabs(S.ord - S.ordp) < S.minit) {
        if (S.prbchk > 2) {
          S.colorf = S.maxiter;
          S.bailexit = true;
          return true;
        }
        S.prbchk += 1;
      } else {
        S.ordp = S.ord;
      }
    }
  }
  if (!S.test || *S.test == 0) {
    S.sum = S.ord * S.ord + S.abs * S.abs;
  } else if (*S.test == 7) {
    S.oldsum = S.sum;
    S.sum = S.ord * S.ord + S.abs * S.abs;
  }
  return false;
}

// Start cells of drivers A, M, D, E, P by the start mode.
inline void startCells(DrawState& S) {
  if (S.fractype == 1) {
    S.cz = cxPair(S.ix, S.iy);
    S.cc = cxPair(S.c0, S.d0);
  } else if (S.fractype == 3) {
    S.cz = cxPair(S.c0, S.d0);
    S.cc = cxPair(S.c0, S.d0);
  } else {
    S.cz = cxPair(S.c0, S.d0);
    S.cc = cxPair(S.ix, S.iy);
  }
}

// abs, ord = cz (a plain number counts as (z, 0)).
inline void absOrdFromCz(DrawState& S) {
  S.abs = S.cz.r;
  S.ord = S.cz.pair ? S.cz.i : 0;
}

}  // namespace fractal

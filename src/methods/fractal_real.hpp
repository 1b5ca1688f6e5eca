#pragma once
// The real-valued iterations: driver B with its pre-steps and steps, the
// self-contained loops and the two-phase loops. Templates, so that a method
// with a fixed step and pre-step gets its own loop with everything inline.
#include "methods/fractal_core.hpp"
#include "methods/fractal_lanes.hpp"

namespace fractal {

// ---- table entries: sfi 2-36 and the real steps of mfi ------------------------------

template <int P>
double preOp(DrawState& S) {
  double a = S.abs, o = S.ord, A = 0, O = 0;
  if constexpr (P == 35) {
    if (!S.fpar1) return 0;
    S.abs2 = a * (a + *S.fpar1);
    if (!S.fpar2) return 0;
    S.ord2 = o * (o + *S.fpar2);
  } else {
    preB<P>(a, o, S.fractN, 0.0, 0.0, A, O);
    S.abs2 = A;
    S.ord2 = O;
  }
  return 0;
}

template <int St>
double stepOp(DrawState& S) {
  if (!S.abs2 || !S.ord2) return 0;  // arithmetic on an unset value: nothing written
  double a = S.abs, o = S.ord, A = *S.abs2, O = *S.ord2;
  double f1 = 0, f2 = 0;
  if constexpr (St == 327) {
    if (!S.fpar1) return 0;
    f1 = *S.fpar1;
    if (!S.fpar2) {  // the new abs is stored before the new ord fails
      S.abs = a * (A - f1 * O) + S.ix;
      return 0;
    }
    f2 = *S.fpar2;
  }
  stepB<St>(a, o, A, O, S.fractN, S.ix, S.iy, f1, f2);
  S.abs = a;
  S.ord = o;
  return 0;
}

// Native entries of sfi 2-36, to tell whether the table still holds them.
Op nativePreOp(int p);

// ---- driver B --------------------------------------------------------------------------

// Driver B through the tables (any step and pre-step, Lua replacements,
// failures). The caller has set UsrFunN and sfn.
double bGeneric(DrawState& S, int step, double cutoff);

// The loop of driver B with everything in locals. P = 0: pre-step pre at run time.
template <int St, int P>
double bFast(DrawState& S, double cutoff, int pre, int tk) {
  const double N = S.fractN, maxiter = S.maxiter, bailout = S.bailout;
  const bool shade = shadingNeedsOrd2(S);
  double f1 = 0, f2 = 0;
  if (P == 35 || pre == 35 || St == 327) {
    f1 = *S.fpar1;
    f2 = *S.fpar2;
  }
  S.c0 += S.dx;
  S.bailexit = false;
  double a, o;
  if (S.fractype == 2) {
    a = S.c0;
    o = S.d0;
  } else {
    S.ix = S.c0;
    S.iy = S.d0;
    a = S.i0x;
    o = S.i0y;
  }
  const double ix = S.ix, iy = S.iy;
  double A = S.abs2.value_or(0), O = S.ord2.value_or(0), sum = S.sum, cnt = 0;
  auto iterate = [&]() __attribute__((always_inline)) {
    cnt += 1;
    if constexpr (P != 0)
      preB<P>(a, o, N, f1, f2, A, O);
    else
      preBDyn(pre, a, o, N, f1, f2, A, O);
    stepB<St>(a, o, A, O, N, ix, iy, f1, f2);
    sum = A + O;
  };
  for (;;) {
    iterate();
    if (cnt == 10) break;
    if (bailValue(S, tk, shade, bailout, a, o, A, O, sum) >= 0) break;
  }
  if (sum <= S.fractS / cutoff) {
    cnt = maxiter;
    S.bailexit = true;
  } else {
    while (cnt < maxiter && bailValue(S, tk, shade, bailout, a, o, A, O, sum) < 0) iterate();
  }
  S.abs = a;
  S.ord = o;
  S.abs2 = A;
  S.ord2 = O;
  S.sum = sum;
  S.colorf = cnt;
  return S.a + 1;
}

// Native entries of the real steps 301-389 and of the loops (null for
// another number).
Op nativeStepOp(int st);
Op nativeLoopOp(int l);

// Whether driver B with step st (whose own entry is native), pre-step pre
// and test kind tk runs its own loop: both steps still the program's own,
// and the values they read set.
inline bool bOwnTables(const DrawState& S, int st, Op native, int pre, int tk) {
  bool own = native && pre >= 2 && pre <= 36 && tk >= 0 && st >= 0 && st < S.mfi.size() &&
             S.mfi.fn[st] == native && !S.mfi.lua[st] && pre < S.sfi.size() && S.sfi.fn[pre] == nativePreOp(pre) &&
             !S.sfi.lua[pre];
  if (own && (pre == 35 || st == 327)) own = S.fpar1 && S.fpar2;
  return own;
}
template <int St>
inline bool bOwnLoop(const DrawState& S, int pre, int tk) {
  return bOwnTables(S, St, &stepOp<St>, pre, tk);
}

// Driver B for a method with step St and pre-step P (0: keep sfn).
template <int St, int P>
double runB(DrawState& S, double cutoff) {
  S.timeInCalcB = 0;  // the clock of the time accounting reads 0
  S.UsrFunN = St;
  if constexpr (P != 0) S.sfn = P;
  const int pre = P != 0 ? P : idx(S.sfn);
  const int tk = testKind(S);
  if (!bOwnLoop<St>(S, pre, tk)) return bGeneric(S, St, cutoff);
  if constexpr (P == 0 || preInLanes(P)) {
    if (testInLanes(tk) && lanesB(S, St, pre, cutoff)) return S.a + 1;
  }
  if constexpr (P == 0) {
    if (pre == 2) return bFast<St, 2>(S, cutoff, 2, tk);
  }
  return bFast<St, P>(S, cutoff, pre, tk);
}

// ---- self-contained loops ----------------------------------------------------------

template <int L>
double loopOp(DrawState& S) {
  if constexpr (loopInLanes(L)) {
    if (lanesLoop(S, L)) return S.a + 1;
  }
  S.timeInCalcB = 0;
  const double N = S.fractN, fs = S.fractS, maxiter = S.maxiter, ix = S.ix, iy = S.iy;
  S.c0 += S.dx;
  double a = S.c0, o = S.d0, cnt = 0;
  double A = S.abs2.value_or(0), O = S.ord2.value_or(0), sum = S.sum;
  int tk = 0;
  bool shade = false;
  if constexpr (L == 311) {
    tk = testKind(S);
    if (tk < 0) {
      // The first iteration runs before the comparison fails.
      A = a * a;
      O = o * o;
      S.abs = a * (A - N * O) + ix;
      S.ord = o * (O - N * A) + iy;
      S.abs2 = A;
      S.ord2 = O;
      S.sum = A + O;
      S.colorf = 1;
      return failTest(S);
    }
    shade = shadingNeedsOrd2(S);
  }
  for (;;) {
    cnt += 1;
    const double e = loopStep<L>(a, o, A, O, N, ix, iy, S.bailout);
    bool out;
    if constexpr (L == 311) {
      sum = A + O;
      out = bailValue(S, tk, shade, S.bailout, a, o, A, O, sum) >= 0;
    } else {
      out = fs <= e;
    }
    if (out || cnt >= maxiter) break;
  }
  S.abs = a;
  S.ord = o;
  if constexpr (L != 300 && L != 305) {
    S.abs2 = A;
    S.ord2 = O;
  }
  if constexpr (L == 311) S.sum = sum;
  S.colorf = cnt;
  return S.a + 1;
}

// ---- two-phase loops ------------------------------------------------------------------

template <int L>
double twoPhaseOp(DrawState& S) {
  if (lanesLoop(S, L)) return S.a + 1;
  S.timeInCalcB = 0;
  const double N = S.fractN, fs = S.fractS, maxiter = S.maxiter, ix = S.ix, iy = S.iy;
  S.c0 += S.dx;
  double a = S.c0, o = S.d0, cnt = 0, A = 0, O = 0;
  do {
    cnt += 1;
    twoPhaseStep<L, 1>(a, o, A, O, N, ix, iy);
  } while (!(fs <= A + O) && cnt != 10);
  if (A + O <= fs / 50) {
    cnt = maxiter;
  } else {
    while (A + O < fs && cnt < maxiter) {
      cnt += 1;
      twoPhaseStep<L, 2>(a, o, A, O, N, ix, iy);
    }
  }
  S.abs = a;
  S.ord = o;
  S.abs2 = A;
  S.ord2 = O;
  S.colorf = cnt;
  return S.a + 1;
}

}  // namespace fractal

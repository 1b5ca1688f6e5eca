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
    preB<P>(a, o, S.fractN, 0, 0, A, O);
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

// Whether driver B with step St, pre-step pre and test kind tk runs its own
// loop: both steps still the program's own, and the values they read set.
template <int St>
inline bool bOwnLoop(const DrawState& S, int pre, int tk) {
  bool own = pre >= 2 && pre <= 36 && tk >= 0 && St < S.mfi.size() && S.mfi.fn[St] == &stepOp<St> &&
             !S.mfi.lua[St] && pre < S.sfi.size() && S.sfi.fn[pre] == nativePreOp(pre) && !S.sfi.lua[pre];
  if (own && (pre == 35 || St == 327)) own = S.fpar1 && S.fpar2;
  return own;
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
  if constexpr (St == 301 && (P == 0 || P == 2)) {
    if (pre == 2 && tk == 0 && lanesB301(S, cutoff)) return S.a + 1;
  }
  if constexpr (P == 0) {
    if (pre == 2) return bFast<St, 2>(S, cutoff, 2, tk);
  }
  return bFast<St, P>(S, cutoff, pre, tk);
}

// ---- self-contained loops ----------------------------------------------------------

template <int L>
double loopOp(DrawState& S) {
  if constexpr (L == 300) {
    if (lanesLoop300(S)) return S.a + 1;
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
    double na, no;
    bool out;
    if constexpr (L == 300) {
      na = a * a + o * o + ix;
      no = N * a * o + iy;
      out = fs <= na;
    } else if constexpr (L == 305) {
      na = a + o + ix;
      no = std::sqrt(std::fabs(N * a * o)) + iy;
      out = fs <= na + no;
    } else {
      if constexpr (L == 302) {
        A = a * (a + N);
        O = o * (o + N);
      } else if constexpr (L == 328) {
        A = a * a + N * o;
        O = o * o + N * a;
      } else {
        A = a * a;
        O = o * o;
      }
      if constexpr (L == 302) { na = A - O + ix; no = a * (o + N) + (a + N) * o + iy; }
      else if constexpr (L == 303) { na = std::sqrt(A + O) + ix; no = N * a * o + iy; }
      else if constexpr (L == 304) { na = std::sqrt(std::fabs(A - O)) + ix; no = N * a * o + iy; }
      else if constexpr (L == 307) { na = a * (A - N * O) + ix; no = o * (N * A + O) + iy; }
      else if constexpr (L == 308) { na = a * (A - N * O) + ix; no = N * a * o + iy; }
      else if constexpr (L == 309) { na = a * (A + N * O) + ix; no = N * a * o + iy; }
      else if constexpr (L == 310) { na = A - O + ix; no = o * (N * A - O) + iy; }
      else if constexpr (L == 311) { na = a * (A - N * O) + ix; no = o * (O - N * A) + iy; }
      else if constexpr (L == 312) { na = a * (N * O - A) + ix; no = o * (O - N * A) + iy; }
      else if constexpr (L == 313) { na = std::sqrt(std::fabs(a * (N * O - A))) + ix; no = std::sqrt(std::fabs(o * (O - N * A))) + iy; }
      else if constexpr (L == 315) { na = a * (N * O - A) + ix; no = std::sqrt(std::fabs(o * (O - N * A))) + iy; }
      else if constexpr (L == 316) { na = (a + 1) * (N * O - A) + ix; no = o * (O - N * A) + iy; }
      else if constexpr (L == 317) { na = a * (N * O - A) + ix; no = (o - 1) * (O - N * A) + iy; }
      else if constexpr (L == 318) { na = (a + 1) * (N * O - A) + ix; no = (o - 1) * (O - N * A) + iy; }
      else if constexpr (L == 319) { na = o * (A - N * O) + ix; no = na * (N * A - O) + iy; }
      else if constexpr (L == 320) { na = o * (A - N * O) + ix; no = N * a * o + iy; }
      else if constexpr (L == 321) { na = o * (A + N * O) + ix; no = N * a * o + iy; }
      else if constexpr (L == 322) { na = o * (N * A + O) + ix; no = N * a * o + iy; }
      else if constexpr (L == 323) { na = o * (N * A - O) + ix; no = N * a * o + iy; }
      else if constexpr (L == 324) { na = o * (N * A - O) + ix; no = std::sqrt(std::fabs(a * (O - N * A))) + iy; }
      else if constexpr (L == 328) { na = std::sqrt(std::fabs(a * a - O)) + ix; no = r_atanh(N / (o * o - na * na)) + iy; }
      else static_assert(L < 0, "no such loop");
      if constexpr (L == 311) {
        a = na;
        o = no;
        sum = A + O;
        out = bailValue(S, tk, shade, S.bailout, a, o, A, O, sum) >= 0;
      } else {
        out = fs <= A + O;
      }
    }
    a = na;
    o = no;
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

template <int L, int Phase>
inline void twoPhaseStep(double& a, double& o, double& A, double& O, double N, double ix,
                         double iy) {
  if constexpr (L == 372 && Phase == 1) {
    A = std::sqrt(a);
    O = o * o;
  } else {
    A = a * a;
    O = o * o;
  }
  double na, no;
  if constexpr (L == 367 && Phase == 1) { na = a * (A - N * O) + ix; no = o * (N * A - o) + iy; }
  else if constexpr (L == 367) { na = a * (A - N * o) + ix; no = o * (N * A - O) + iy; }
  else if constexpr (L == 371 && Phase == 1) { na = A - N * O + ix; no = N * A - O + iy; }
  else if constexpr (L == 371) { na = A * (A - N * O) + ix; no = O * (N * A - O) + iy; }
  else { na = a * (A - N * O) + ix; no = o * (N * A - O) + iy; }
  a = na;
  o = no;
}

template <int L>
double twoPhaseOp(DrawState& S) {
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

// Driver B through the tables, and the registration of the real pre-steps,
// real steps and self-contained loops.
#include "methods/fractal_real.hpp"

#include <array>
#include <string>

#include "host/output.hpp"

// The real steps of driver B.
#define VORL_REAL_STEPS(X)                                                                                   \
  X(301) X(306) X(314) X(325) X(326) X(327) X(357) X(360) X(362) X(363) X(366) X(368) X(369) X(370) X(374) \
  X(375) X(376) X(377) X(378) X(379) X(380) X(381) X(382) X(383) X(384) X(385) X(386) X(387) X(388) X(389)

// The self-contained loops.
#define VORL_REAL_LOOPS(X)                                                                                    \
  X(300) X(302) X(303) X(304) X(305) X(307) X(308) X(309) X(310) X(311) X(312) X(313) X(315) X(316) X(317) \
  X(318) X(319) X(320) X(321) X(322) X(323) X(324) X(328)

namespace fractal {

namespace {
// Fills slot P + 2 for P from 0 to 34, which covers pre-steps 2 to 36 and leaves slots 0 and 1
// null. A pre-step number is therefore its own index, with no offset where it is used.
template <int... P>
constexpr std::array<Op, 37> makePreOps(std::integer_sequence<int, P...>) {
  std::array<Op, 37> a{};
  ((a[P + 2] = &preOp<P + 2>), ...);
  return a;
}
constexpr std::array<Op, 37> kPreOps = makePreOps(std::make_integer_sequence<int, 35>{});
}  // namespace

Op nativePreOp(int p) { return p >= 2 && p <= 36 ? kPreOps[p] : nullptr; }

Op nativeLoopOp(int l) {
  switch (l) {
#define VORL_LOOP(n) \
  case n: return &loopOp<n>;
    VORL_REAL_LOOPS(VORL_LOOP)
#undef VORL_LOOP
    case 367: return &twoPhaseOp<367>;
    case 371: return &twoPhaseOp<371>;
    case 372: return &twoPhaseOp<372>;
    default: return nullptr;
  }
}

Op nativeStepOp(int st) {
  switch (st) {
#define VORL_STEP(n) \
  case n: return &stepOp<n>;
    VORL_REAL_STEPS(VORL_STEP)
#undef VORL_STEP
    default: return nullptr;
  }
}

namespace {
// Driver B cannot form the size of z: the pre-step gave no abs2 or ord2.
[[gnu::cold, gnu::noinline]] double failNoSize(DrawState& S, int pre) {
  if (!S.sfi.has(pre))
    return failWhy(S, "sfn = " + numText(S.sfn) + " is not a pre-step number (2-58)");
  std::string why = "pre-step sfi[" + std::to_string(pre) + "] left abs2 or ord2 unset";
  if (bool(S.stepFail)) why += " ; " + S.stepErr;
  return failWhy(S, why);
}
}  // namespace

// Keeps the whole iteration state in S, because the entries called through sfi and mfi read and
// write it there; bFast holds the same values in locals.
double bGeneric(DrawState& S, int step, double cutoff) {
  const int pre = idx(S.sfn);
  S.c0 += S.dx;
  S.colorf = 0;
  S.bailexit = false;
  // With fractype 2 the pixel itself is the start value and ix, iy stay as they were. Otherwise
  // the pixel becomes the constant ix, iy and the start is i0x, i0y.
  if (S.fractype == 2) {
    S.abs = S.c0;
    S.ord = S.d0;
  } else {
    S.ix = S.c0;
    S.iy = S.d0;
    S.abs = S.i0x;
    S.ord = S.i0y;
  }
  // One iteration; false when the size cannot be formed (abs2 or ord2 unset).
  auto iterate = [&] {
    S.colorf += 1;
    pcall(S, S.sfi, pre);
    pcall(S, S.mfi, step);
    if (!S.abs2 || !S.ord2) return false;
    S.sum = *S.abs2 + *S.ord2;
    return true;
  };
  double v = 0;
  // Probe of at most ten iterations. The first nine are each followed by the escape test; the
  // tenth leaves before it, since the size comparison below comes first and the main loop tests
  // again anyway.
  for (;;) {
    if (!iterate()) return failNoSize(S, pre);
    if (S.colorf == 10) break;
    if (!bailTestState(S, v)) return failTest(S);
    if (v >= 0) break;
  }
  // A sum this small after the probe counts as inside: with fractS 4 and cutoff 8000 the limit is
  // 0.0005. The count jumps to maxiter, which spares the remaining iterations.
  if (S.sum <= S.fractS / cutoff) {
    S.colorf = S.maxiter;
    S.bailexit = true;
  } else {
    while (S.colorf < S.maxiter) {
      if (!bailTestState(S, v)) return failTest(S);
      // Written as a negation so that NaN also ends this loop; in the probe above NaN does not
      // stop it.
      if (!(v < 0)) break;
      if (!iterate()) return failNoSize(S, pre);
    }
  }
  return S.a + 1;
}

}  // namespace fractal

using namespace fractal;

double FractFunB(DrawState& S, int step, double cutoff, int pre) {
  S.timeInCalcB = 0;
  S.UsrFunN = step;
  // A pre of 0 keeps the sfn already set; bGeneric reads sfn, not this argument.
  if (pre) S.sfn = pre;
  return bGeneric(S, step, cutoff);
}

std::optional<double> bail_test(DrawState& S) {
  double v;
  if (!bailTestState(S, v)) return std::nullopt;
  return v;
}

bool EarlyBailout(DrawState& S) { return earlyBailout(S); }

namespace fractal {
void registerRealOps(DrawState& S);
}

// Registers sfi 2-36, the real steps and the self-contained and two-phase loops in mfi.
void fractal::registerRealOps(DrawState& S) {
  // bOwnTables later compares these entries with the native ones; runB uses its inline loops only
  // while they match.
  for (int p = 2; p <= 36; ++p) S.sfi.set(p, kPreOps[p]);
#define VORL_STEP(n) S.mfi.set(n, &stepOp<n>);
  VORL_REAL_STEPS(VORL_STEP)
#undef VORL_STEP
#define VORL_LOOP(n) S.mfi.set(n, &loopOp<n>);
  VORL_REAL_LOOPS(VORL_LOOP)
#undef VORL_LOOP
  S.mfi.set(367, &twoPhaseOp<367>);
  S.mfi.set(371, &twoPhaseOp<371>);
  S.mfi.set(372, &twoPhaseOp<372>);
}

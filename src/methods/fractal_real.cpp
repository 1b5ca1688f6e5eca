// Driver B through the tables, and the registration of the real pre-steps,
// real steps and self-contained loops.
#include "methods/fractal_real.hpp"

#include <array>
#include <string>

#include "host/output.hpp"

namespace fractal {

namespace {
template <int... P>
constexpr std::array<Op, 37> makePreOps(std::integer_sequence<int, P...>) {
  std::array<Op, 37> a{};
  ((a[P + 2] = &preOp<P + 2>), ...);
  return a;
}
constexpr std::array<Op, 37> kPreOps = makePreOps(std::make_integer_sequence<int, 35>{});
}  // namespace

Op nativePreOp(int p) { return p >= 2 && p <= 36 ? kPreOps[p] : nullptr; }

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

double bGeneric(DrawState& S, int step, double cutoff) {
  const int pre = idx(S.sfn);
  S.c0 += S.dx;
  S.colorf = 0;
  S.bailexit = false;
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
  for (;;) {
    if (!iterate()) return failNoSize(S, pre);
    if (S.colorf == 10) break;
    if (!bailTestState(S, v)) return failTest(S);
    if (v >= 0) break;
  }
  if (S.sum <= S.fractS / cutoff) {
    S.colorf = S.maxiter;
    S.bailexit = true;
  } else {
    while (S.colorf < S.maxiter) {
      if (!bailTestState(S, v)) return failTest(S);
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
  for (int p = 2; p <= 36; ++p) S.sfi.set(p, kPreOps[p]);
#define VORL_STEP(n) S.mfi.set(n, &stepOp<n>);
  VORL_STEP(301) VORL_STEP(306) VORL_STEP(314) VORL_STEP(325) VORL_STEP(326) VORL_STEP(327)
  VORL_STEP(357) VORL_STEP(360) VORL_STEP(362) VORL_STEP(363) VORL_STEP(366) VORL_STEP(368)
  VORL_STEP(369) VORL_STEP(370) VORL_STEP(374) VORL_STEP(375) VORL_STEP(376) VORL_STEP(377)
  VORL_STEP(378) VORL_STEP(379) VORL_STEP(380) VORL_STEP(381) VORL_STEP(382) VORL_STEP(383)
  VORL_STEP(384) VORL_STEP(385) VORL_STEP(386) VORL_STEP(387) VORL_STEP(388) VORL_STEP(389)
#undef VORL_STEP
#define VORL_LOOP(n) S.mfi.set(n, &loopOp<n>);
  VORL_LOOP(300) VORL_LOOP(302) VORL_LOOP(303) VORL_LOOP(304) VORL_LOOP(305) VORL_LOOP(307)
  VORL_LOOP(308) VORL_LOOP(309) VORL_LOOP(310) VORL_LOOP(311) VORL_LOOP(312) VORL_LOOP(313)
  VORL_LOOP(315) VORL_LOOP(316) VORL_LOOP(317) VORL_LOOP(318) VORL_LOOP(319) VORL_LOOP(320)
  VORL_LOOP(321) VORL_LOOP(322) VORL_LOOP(323) VORL_LOOP(324) VORL_LOOP(328)
#undef VORL_LOOP
  S.mfi.set(367, &twoPhaseOp<367>);
  S.mfi.set(371, &twoPhaseOp<371>);
  S.mfi.set(372, &twoPhaseOp<372>);
}

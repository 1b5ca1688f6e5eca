// The compiled formula over several pixels of a row at once (see
// formulaRowLanes in gpu/formula_ops.hpp). The kernels are compiled once per
// instruction set, each copy whole under its own target, and chosen at run
// time; the lanes give the bits the single-pixel driver gives (the same IEEE
// operations in the same order, no contraction).
#include <cmath>
#include <cstring>
#include <string>

#include "gpu/formula_ops.hpp"
#include "methods/fractal.hpp"
#include "methods/fractal_core.hpp"
#include "methods/fractal_lanes.hpp"

namespace {

using Ins = DrawState::FormulaIns;

// Lanes of one vector.
constexpr int kLanes = 8;

// The formula as the lanes run it.
struct Prog {
  const Ins* code;
  int n;
  int kind;  // Kind of the kernels
  const Cx* init;  // the slots' values: numbers (the others are written before they are read)
  size_t nslots;
  bool usesCc, usesP1, usesP2, usesZp1;
  Cx p1, p2;
};

// An attracting cycle of z -> z² + c with a disc around each of its points
// such that the step, as the lanes compute it in doubles, maps each disc into
// the next one (the last into the first), and every disc lies within the
// escape radius: a z in one of the discs stays in them for ever, never
// escapes, and so runs to the limit.
constexpr int kMaxCycle = 12;
struct Basin {
  int p = 0;  // the cycle's length; 0: none found
  double wr[kMaxCycle], wi[kMaxCycle];
  double r2[kMaxCycle];  // the squared radius a z's distance (as the lanes compute it) stays below
};

// The discs of the cycle that attracts the orbit of 0 (every attracting cycle
// of z² + c does). The proof, for discs D(w_j, r_j): for z in D(w_j, r_j),
//   |z² + c - w_j+1| = |(z - w_j)(z + w_j) + (w_j² + c - w_j+1)|
//                    <= r_j (2|w_j| + r_j) + e_j,
// and the step in doubles is within d_j of z² + c there; so r_j+1 = r_j
// (2|w_j| + r_j) + e_j + d_j, and the discs map into one another when the
// radius that comes back to w_0 is at most r_0. e_j is computed in long
// double with a margin, d_j is bounded far above the few roundings of a step.
Basin basinOf(double cr, double ci, double bailout) {
  Basin b;
  if (!(std::fabs(cr) <= 2 && std::fabs(ci) <= 2) || !(bailout >= 4)) return b;
  double zr = 0, zi = 0;
  for (int k = 0; k < 20000; ++k) {
    const double r = zr * zr - zi * zi + cr;
    zi = 2 * zr * zi + ci;
    zr = r;
    if (zr * zr + zi * zi > 4) return b;  // 0 escapes: no attracting cycle
  }
  double wr[kMaxCycle + 1], wi[kMaxCycle + 1];
  wr[0] = zr;
  wi[0] = zi;
  int p = 0;
  for (int k = 1; k <= kMaxCycle && !p; ++k) {
    wr[k] = wr[k - 1] * wr[k - 1] - wi[k - 1] * wi[k - 1] + cr;
    wi[k] = 2 * wr[k - 1] * wi[k - 1] + ci;
    if (std::hypot(wr[k] - wr[0], wi[k] - wi[0]) < 1e-9) p = k;
  }
  if (!p) return b;
  double e[kMaxCycle], m[kMaxCycle];
  for (int j = 0; j < p; ++j) {
    const int n = j + 1 == p ? 0 : j + 1;
    const long double r = (long double)wr[j] * wr[j] - (long double)wi[j] * wi[j] + cr - wr[n];
    const long double i = 2 * (long double)wr[j] * wi[j] + ci - wi[n];
    e[j] = static_cast<double>(std::sqrt(r * r + i * i)) + 1e-15;
    m[j] = std::hypot(wr[j], wi[j]);
  }
  const double c = std::hypot(cr, ci);
  for (double r0 = 0.5; r0 > 1e-9; r0 *= 0.7) {
    double r[kMaxCycle + 1];
    r[0] = r0;
    bool ok = true;
    for (int j = 0; j < p && ok; ++j) {
      const double R = m[j] + r[j];
      ok = R * R * (1 + 1e-12) < bailout;
      const double d = 1e-13 * (1 + R * R + c);
      r[j + 1] = r[j] * (2 * m[j] + r[j]) + e[j] + d;
    }
    if (!ok || !(r[p] <= r0)) continue;
    b.p = p;
    for (int j = 0; j < p; ++j) {
      b.wr[j] = wr[j];
      b.wi[j] = wi[j];
      const double q = r[j] * (1 - 1e-9);
      b.r2[j] = q * q;
    }
    return b;
  }
  return b;
}

// The pixels of the row and the settings of the driver.
struct Row {
  int n;
  const double* c0;  // c0 of each pixel
  double d0, ix, iy;
  int fractype;
  double maxiter, bailout, bail, minit, maxit;
  bool early;
  // Lanes on a cycle may stop as inside: the limit is a whole number, so
  // the count they would reach is the limit itself.
  bool cycles;
  const Basin* basin;  // the discs of z² + c's attracting cycle (a Julia row of the whole formula), or null
};

// The operations exec() (formula_lanes_kern.inc) computes in the lanes
// themselves; any other goes lane by lane through the library.
constexpr bool hasLaneForm(int op) {
  using namespace formula;
  switch (op) {
    case 15: case 19: case 20: case 21: case 22: case 23: case 24: case 25:
    case kOperator + 1: case kOperator + 2: case kOperator + 3: case kOperator + 4:
    case kPartR: case kPartI: case kAdd: case kSub: case kMul: case kDiv: case kNeg: case kCopy: case kSetR:
    case kSetI:
      return true;
    default:
      return false;
  }
}

// The eight-lane vectors are wider than the baseline's registers: they are
// passed only between functions inlined into each other.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace base {
#include "gpu/formula_lanes_kern.inc"
}  // namespace base

#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#include "gpu/formula_lanes_kern.inc"
}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512dq")
namespace avx512 {
#include "gpu/formula_lanes_kern.inc"
}  // namespace avx512
#pragma GCC pop_options

using RowFn = void (*)(const Prog&, const Row&, double*);

RowFn rowFor(int width) {
  if (width >= 8) return avx512::row;
  if (width >= 4) return avx2::row;
  return base::row;
}

// Pixels a row in lanes takes at most at once (the c0 of each).
constexpr int kChunk = 1024;

}  // namespace

bool formulaRowLanes(DrawState& S, int n, double* cnt) {
  const int width = fractal::laneWidth();
  if (width == 1 || n < 2 || !S.formulaLanes || !S.formulaStep || S.formulaStep != S.formulaCompiledStep) return false;
  if (fractal::testKind(S) != 0 || fractal::shadingNeedsOrd2(S) || !(S.maxiter < 1e7)) return false;
  const double fractype = S.fractype;
  if (std::isnan(S.d0) || std::isnan(S.ix) || std::isnan(S.iy)) return false;
  // The early-inside test's steps are the count minus maxit.
  if (!(std::fabs(S.maxit) < 1e15) || S.maxit != std::floor(S.maxit)) return false;
  const auto& code = S.formulaCode;
  Prog P{code.data(), static_cast<int>(code.size()), base::kList, S.formulaSlots.data(), S.formulaSlots.size(),
         (S.formulaInputs & 1) != 0, (S.formulaInputs & 2) != 0, (S.formulaInputs & 4) != 0,
         (S.formulaInputs & 8) != 0, S.p1, S.p2};
  if (code.size() == 1 && code[0].d == formula::sZ && code[0].a == formula::sZ) {
    if (code[0].op == 15) P.kind = base::kSqrZ;
    if (code[0].op == formula::kOperator + 3 && code[0].b == formula::sZ) P.kind = base::kMulZZ;
  }
  Row R{0, nullptr, S.d0, S.ix, S.iy, fractype == 1 ? 1 : fractype == 3 ? 3 : 0, S.maxiter, S.bailout,
        S.bail, S.minit, S.maxit, bool(S.EarlyBail), S.maxiter == std::floor(S.maxiter) && S.maxiter >= 1, nullptr};
  // The discs for the c of a Julia row, kept for the rows that follow.
  thread_local Basin basin;
  thread_local double basinKey[3] = {__builtin_nan(""), 0, 0};
  if (P.kind != base::kList && R.fractype == 0 && R.cycles) {
    if (!(basinKey[0] == S.ix && basinKey[1] == S.iy && basinKey[2] == S.bailout)) {
      basin = basinOf(S.ix, S.iy, S.bailout);
      basinKey[0] = S.ix, basinKey[1] = S.iy, basinKey[2] = S.bailout;
    }
    if (basin.p) R.basin = &basin;
  }
  // The pixels but the last in lanes; the last one through the driver, so
  // the state is the one its call leaves.
  thread_local double c0s[kChunk + 16] = {};  // a whole group of lanes past the end
  double c = S.c0;
  const RowFn run = rowFor(width);
  for (int k0 = 0; k0 < n - 1; k0 += kChunk) {
    const int m = n - 1 - k0 < kChunk ? n - 1 - k0 : kChunk;
    double x = c;
    for (int j = 0; j < m; ++j) {
      x += S.dx;
      if (std::isnan(x)) return false;  // the state is still untouched
      c0s[j] = x;
    }
    R.n = m;
    R.c0 = c0s;
    run(P, R, cnt + k0);
    c = x;
  }
  S.c0 = c;
  FractFunFormula(S);
  cnt[n - 1] = S.colorf;
  return true;
}

int formulaOpsLaneByLane(const DrawState& S) {
  if (fractal::laneWidth() == 1 || !S.formulaLanes || S.formulaCode.empty()) return -1;
  int n = 0;
  for (const Ins& k : S.formulaCode) n += hasLaneForm(k.op) ? 0 : 1;
  return n;
}

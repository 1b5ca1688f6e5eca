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
};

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
        S.bail, S.minit, S.maxit, bool(S.EarlyBail), S.maxiter == std::floor(S.maxiter) && S.maxiter >= 1};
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

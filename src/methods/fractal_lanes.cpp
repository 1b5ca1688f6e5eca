// Pixels of a row in SIMD lanes (see fractal_lanes.hpp). The lanes use only
// IEEE + - * and compares on the same operands in the same order as the
// single-pixel loops, so every lane gives the bits the loop gives. NaN
// inputs stay with the single-pixel loops: the payload of a NaN that meets
// another could depend on the operand order the compiler picks; NaNs formed
// inside the lanes from numbers are all the same default NaN.
//
// The lanes are GCC vectors. The kernels are compiled once per instruction
// set, each copy whole under its own target (the vector operations of a
// function are lowered for the target of that function, so templates the
// kernels call must share it), and chosen at run time. Each kernel runs two
// vectors side by side (independent chains the processor overlaps), except
// the two-lane one.
#include "methods/fractal_lanes.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "methods/fractal_core.hpp"

namespace fractal {

namespace {

// ---- lane width ------------------------------------------------------------------------

int detectWidth() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512dq"))
    return 8;
  if (__builtin_cpu_supports("avx2")) return 4;
  return 2;
}

const int kBest = detectWidth();

// Two SSE2 lanes gain nothing over single pixels: only chosen on request.
const int kDefault = kBest >= 4 ? kBest : 1;

int initialWidth() {
  if (const char* e = std::getenv("VORL_LANES")) {
    int w = std::atoi(e);
    if ((w == 1 || w == 2 || w == 4 || w == 8) && w <= kBest) return w;
  }
  return kDefault;
}

std::atomic<int> gWidth{initialWidth()};

// ---- kernels ---------------------------------------------------------------------------

// Pixels computed at once: a lane that is done takes the next pixel of the
// batch, so a slow pixel does not hold the others back.
constexpr int kMaxB = 64;

// Inputs and results of one batch of pixels.
struct Batch {
  int n;                                                   // pixels
  double a[kMaxB], o[kMaxB], ix[kMaxB], iy[kMaxB];         // start values
  double abs[kMaxB], ord[kMaxB], A[kMaxB], O[kMaxB], sum[kMaxB], cnt[kMaxB];
  long inside[kMaxB];  // driver B: sum below fractS / cutoff after the probe (-1, else 0)
  bool resume = false;  // lanes start at the counts in cnt (else at 0)
};

struct Par {
  double N, maxiter, bailout, inner, fs;
  bool plane;
};

// Each instruction set has its own copy of the kernels.
namespace base {
#include "methods/fractal_lanes_kern.inc"
void b301x2(Batch& b, const Par& p) { kernB301<2, 1>(b, p); }
void l300x2(Batch& b, const Par& p) { kernLoop300<2, 1>(b, p); }
}  // namespace base

#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#include "methods/fractal_lanes_kern.inc"
void b301x4(Batch& b, const Par& p) { kernB301<4, 2>(b, p); }
void l300x4(Batch& b, const Par& p) { kernLoop300<4, 2>(b, p); }
}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512dq")
namespace avx512 {
#include "methods/fractal_lanes_kern.inc"
void b301x8(Batch& b, const Par& p) { kernB301<8, 2>(b, p); }
void l300x8(Batch& b, const Par& p) { kernLoop300<8, 2>(b, p); }
}  // namespace avx512
#pragma GCC pop_options

using avx2::b301x4;
using avx2::l300x4;
using avx512::b301x8;
using avx512::l300x8;
using base::b301x2;
using base::l300x2;

// ---- the per-thread lookahead --------------------------------------------------------

constexpr int kKeyLen = 8;
// Beyond this many steps a lookahead pixel the row never reaches could cost
// more than the lanes save.
constexpr double kMaxIter = 1e7;

// The last call of a lane method on this thread and the pixels computed ahead.
struct Cache {
  int kind = 0;  // 0 none, 1 driver B 301, 2 loop 300
  double key[kKeyLen];
  double last = 0;  // c0 after the advance of the last call
  int n = 0, next = 0;
  double c[kMaxB];  // c0 of each pixel of the batch, after the advance
  Batch b;
};
thread_local Cache tCache;

inline bool same(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Pixels per batch for w lanes.
inline int batchSize(int w) {
  int n = w * 8;
  return n < kMaxB ? n : kMaxB;
}

// The pixel of the batch for a call at c0 (before the advance) with these
// settings: its index, or -1 when a new batch is to be computed (the cache
// then holds the inputs, c[] the running sums), or -2 for a single pixel:
// a call that does not continue the last one (a row is computed ahead only
// once its second pixel is asked for), NaN anywhere, or a new start.
inline int lookup(int kind, const double* key, double c0, double dx, int W) {
  Cache& k = tCache;
  const double c = c0 + dx;
  const bool sameSet = k.kind == kind && std::memcmp(k.key, key, sizeof k.key) == 0;
  if (k.next < k.n && same(k.c[k.next], c) && sameSet) {
    k.last = c;
    return k.next++;
  }
  const bool follows = sameSet && same(k.last, c0);
  k.kind = kind;
  std::memcpy(k.key, key, sizeof k.key);
  k.last = c;
  k.n = k.next = 0;
  if (!follows) return -2;
  for (int i = 0; i < kKeyLen; ++i)
    if (std::isnan(key[i])) return -2;
  const int n = batchSize(W);
  double x = c;
  for (int i = 0; i < n; ++i) {
    if (std::isnan(x)) return -2;
    k.c[i] = x;
    x += dx;
  }
  k.n = k.b.n = n;
  k.next = 1;
  return -1;
}

}  // namespace

int laneWidth() { return gWidth.load(std::memory_order_relaxed); }
int maxLaneWidth() { return kBest; }

bool setLaneWidth(int w) {
  if (w == 0) w = kDefault;
  if (!(w == 1 || w == 2 || w == 4 || w == 8) || w > kBest) return false;
  gWidth.store(w, std::memory_order_relaxed);
  tCache.kind = 0;
  tCache.n = 0;
  return true;
}

namespace {

// The kernels for width W.
void kernelB301(int W, Batch& b, const Par& p) { (W == 8 ? b301x8 : W == 4 ? b301x4 : b301x2)(b, p); }
void kernelLoop300(int W, Batch& b, const Par& p) { (W == 8 ? l300x8 : W == 4 ? l300x4 : l300x2)(b, p); }

// Driver B 301 for the settings in force, and whether it starts on the plane.
Par parB301(const DrawState& S, double cutoff) {
  return {S.fractN, S.maxiter, S.bailout, S.fractS / cutoff, S.fractS, S.fractype == 2};
}

// The start of pixel j of a batch of driver B 301 whose c0 is c.
inline void startB301(const DrawState& S, bool plane, double c, Batch& b, int j) {
  b.a[j] = plane ? c : S.i0x;
  b.o[j] = plane ? S.d0 : S.i0y;
  b.ix[j] = plane ? S.ix : c;
  b.iy[j] = plane ? S.iy : S.d0;
}

// The state after pixel i of a batch of driver B 301 whose c0 is c, as the
// x operation leaves it.
void takeB301(DrawState& S, bool plane, double c, const Batch& b, int i) {
  S.c0 = c;
  S.bailexit = b.inside[i] != 0;
  if (!plane) {
    S.ix = S.c0;
    S.iy = S.d0;
  }
  S.abs = b.abs[i];
  S.ord = b.ord[i];
  S.abs2 = b.A[i];
  S.ord2 = b.O[i];
  S.sum = b.sum[i];
  S.colorf = b.cnt[i];
}

}  // namespace

bool lanesB301(DrawState& S, double cutoff) {
  const int W = laneWidth();
  if (W == 1 || !(S.maxiter < kMaxIter) || shadingNeedsOrd2(S)) return false;
  const Par p = parB301(S, cutoff);
  const double key[kKeyLen] = {cutoff,   S.fractN, S.maxiter,               S.bailout,
                               S.fractS, S.d0,     p.plane ? S.ix : S.i0x, p.plane ? S.iy : S.i0y};
  int i = lookup(1, key, S.c0, S.dx, W);
  if (i == -2) return false;
  Cache& k = tCache;
  if (i == -1) {
    for (int j = 0; j < k.n; ++j) startB301(S, p.plane, k.c[j], k.b, j);
    kernelB301(W, k.b, p);
    i = 0;
  }
  takeB301(S, p.plane, k.c[i], k.b, i);
  return true;
}

bool lanesRowB301(DrawState& S, double cutoff, int n, double* cnt) {
  const int W = laneWidth();
  if (W == 1 || n < 1 || !(S.maxiter < kMaxIter) || shadingNeedsOrd2(S)) return false;
  const Par p = parB301(S, cutoff);
  const double key[] = {cutoff, S.fractN, S.maxiter, S.bailout, S.fractS, S.d0,
                        p.plane ? S.ix : S.i0x, p.plane ? S.iy : S.i0y};
  for (double v : key)
    if (std::isnan(v)) return false;
  Batch& b = tCache.b;
  tCache.kind = 0;  // the lookahead starts afresh after a row
  tCache.n = tCache.next = 0;
  double c = S.c0;
  for (int k0 = 0; k0 < n; k0 += kMaxB) {
    b.n = n - k0 < kMaxB ? n - k0 : kMaxB;
    for (int j = 0; j < b.n; ++j) {
      c += S.dx;
      if (std::isnan(c)) return false;  // the state is still untouched
      startB301(S, p.plane, c, b, j);
    }
    kernelB301(W, b, p);
    for (int j = 0; j < b.n; ++j) cnt[k0 + j] = b.cnt[j];
  }
  S.timeInCalcB = 0;
  S.UsrFunN = 301;
  takeB301(S, p.plane, c, b, b.n - 1);
  return true;
}

bool lanesLoop300(DrawState& S) {
  const int W = laneWidth();
  if (W == 1 || !(S.maxiter < kMaxIter)) return false;
  const double key[kKeyLen] = {S.fractN, S.fractS, S.maxiter, S.ix, S.iy, S.d0, 0, 0};
  int i = lookup(2, key, S.c0, S.dx, W);
  if (i == -2) return false;
  Cache& k = tCache;
  if (i == -1) {
    for (int j = 0; j < k.n; ++j) {
      k.b.a[j] = k.c[j];
      k.b.o[j] = S.d0;
      k.b.ix[j] = S.ix;
      k.b.iy[j] = S.iy;
    }
    kernelLoop300(W, k.b, {S.fractN, S.maxiter, S.bailout, 0, S.fractS, true});
    i = 0;
  }
  S.timeInCalcB = 0;
  S.c0 = k.c[i];
  S.abs = k.b.abs[i];
  S.ord = k.b.ord[i];
  S.colorf = k.b.cnt[i];
  return true;
}

}  // namespace fractal

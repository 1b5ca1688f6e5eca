// Pixels of a row in SIMD lanes (see fractal_lanes.hpp). The lanes use only
// IEEE + - * /, square roots, sign clears and compares on the same operands in
// the same order as the single-pixel loops (one source for both:
// fractal_steps.inc), so every lane gives the bits the loop gives. NaN
// inputs stay with the single-pixel loops: the payload of a NaN that meets
// another could depend on the operand order the compiler picks.
//
// The lanes are GCC vectors. The kernels are compiled once per instruction
// set (fractal_lanes_x2.cpp, _x4, _x8), each copy whole under its own target,
// and chosen at run time. Each kernel runs two vectors side by side
// (independent chains the processor overlaps), except the two-lane one.
#include "methods/fractal_lanes.hpp"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "methods/fractal_lanes_impl.hpp"

namespace fractal {

using lanes::Batch;
using lanes::Kernel;
using lanes::kMaxB;
using lanes::Par;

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

// ---- the kinds ---------------------------------------------------------------------------

// Pre-steps of driver B are 2-36, those of driver A 37-58.
constexpr int kFirstStep = 300, kLastStep = 389, kPresB = 37, kPres = 59;

// Kind of driver B with step s and pre-step p and of driver A with step s
// and pre-step p, of loop l (in the column of pre-step 0), of driver M with
// step s (in the column of pre-step 1).
constexpr auto kKindOf = [] {
  std::array<std::array<short, kPres>, kLastStep - kFirstStep + 1> t{};
  for (auto& r : t)
    for (auto& k : r) k = -1;
#define VORL_LANE_B(s, p) t[s - kFirstStep][p] = lanes::kB##s##_##p;
#define VORL_LANE_LOOP(l) t[l - kFirstStep][0] = lanes::kL##l;
#define VORL_LANE_TWO(l) t[l - kFirstStep][0] = lanes::kT##l;
#define VORL_LANE_A(s, p) t[s - kFirstStep][p] = lanes::kA##s##_##p;
#define VORL_LANE_M(s) t[s - kFirstStep][1] = lanes::kM##s;
#include "methods/fractal_lanes_kinds.def"
#undef VORL_LANE_B
#undef VORL_LANE_LOOP
#undef VORL_LANE_TWO
#undef VORL_LANE_A
#undef VORL_LANE_M
  return t;
}();

inline int kindB(int step, int pre) {
  if (step < kFirstStep || step > kLastStep || pre < 2 || pre >= kPresB) return -1;
  return kKindOf[step - kFirstStep][pre];
}
inline int kindA(int step, int pre) {
  if (step < kFirstStep || step > kLastStep || pre < kPresB || pre >= kPres) return -1;
  return kKindOf[step - kFirstStep][pre];
}
inline int kindM(int step) {
  if (step < kFirstStep || step > kLastStep) return -1;
  return kKindOf[step - kFirstStep][1];
}
inline int kindLoop(int loop) {
  if (loop < kFirstStep || loop > kLastStep) return -1;
  return kKindOf[loop - kFirstStep][0];
}

// The kernel of kind k for width W.
inline Kernel kernel(int W, int k) {
  return (W == 8 ? lanes::kKernels8 : W == 4 ? lanes::kKernels4 : lanes::kKernels2)[k];
}

// ---- the per-thread lookahead --------------------------------------------------------

constexpr int kKeyLen = 20;
// Beyond this many steps a lookahead pixel the row never reaches could cost
// more than the lanes save.
constexpr double kMaxIter = 1e7;

inline bool maxiterFits(double m) { return m < kMaxIter && m > -kMaxIter; }

// The last call of a lane method on this thread and the pixels computed ahead.
struct Cache {
  int kind = 0;  // kind + 1 of the last call, 0 none
  double key[kKeyLen];
  double last = 0;  // c0 after the advance of the last call
  int n = 0, next = 0;
  double c[kMaxB];  // c0 of each pixel of the batch, after the advance
  Batch b;
};
thread_local Cache tCache;
thread_local long tLanePixels = 0;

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
// The keys hold the same bits (inline: it runs for every pixel).
inline bool sameKey(const double* a, const double* b) {
  uint64_t d = 0;
  for (int i = 0; i < kKeyLen; ++i) {
    uint64_t u, v;
    std::memcpy(&u, a + i, sizeof u);
    std::memcpy(&v, b + i, sizeof v);
    d |= u ^ v;
  }
  return d == 0;
}

inline int lookup(int kind, const double* key, double c0, double dx, int W) {
  Cache& k = tCache;
  const double c = c0 + dx;
  const bool sameSet = k.kind == kind + 1 && sameKey(k.key, key);
  if (k.next < k.n && same(k.c[k.next], c) && sameSet) {
    k.last = c;
    return k.next++;
  }
  const bool follows = sameSet && same(k.last, c0);
  k.kind = kind + 1;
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
long lanePixels() { return tLanePixels; }
int maxLaneWidth() { return kBest; }

bool setLaneWidth(int w) {
  if (w == 0) w = kDefault;
  if (!(w == 1 || w == 2 || w == 4 || w == 8) || w > kBest) return false;
  gWidth.store(w, std::memory_order_relaxed);
  tCache.kind = 0;
  tCache.n = 0;
  return true;
}

bool hasLanesB(int step, int pre) { return kindB(step, pre) >= 0; }
bool hasLanesLoop(int loop) { return kindLoop(loop) >= 0; }
bool hasLanesA(int step, int pre) { return kindA(step, pre) >= 0; }
bool hasLanesM(int step) { return kindM(step) >= 0; }

namespace {

// Driver B for the settings in force.
Par parB(const DrawState& S, double cutoff) {
  return {S.fractN, S.maxiter, S.bailout,          S.fractS / cutoff, S.fractS, S.fpar1.value_or(0),
          S.fpar2.value_or(0), testKind(S), shadingNeedsOrd2(S)};
}

// The start of pixel j of a batch of driver B whose c0 is c.
inline void startB(const DrawState& S, bool plane, double c, Batch& b, int j) {
  b.a[j] = plane ? c : S.i0x;
  b.o[j] = plane ? S.d0 : S.i0y;
  b.ix[j] = plane ? S.ix : c;
  b.iy[j] = plane ? S.iy : S.d0;
}

// The state after pixel i of a batch of driver B whose c0 is c, as the
// x operation leaves it.
void takeB(DrawState& S, bool plane, double c, const Batch& b, int i) {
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

// The cells driver B's escape test leaves when it ran after a pixel's last
// step (not when the pixel ended inside after the probe or at maxiter):
// shading's ord2, abs2 (and ord2) of tests 3 and 4.
void testCellsB(Batch& b, const Par& p) {
  if (p.tk != 3 && p.tk != 4 && !p.shade) return;
  for (int k = 0; k < b.n; ++k) {
    const long c = b.steps[k];
    if (!(c < 10 || (!b.inside[k] && c < p.maxiter))) continue;
    if (p.shade) b.O[k] = b.ord[k] * b.ord[k] - p.bailout;
    if (p.tk == 3 || p.tk == 4) testAny(p.tk, b.abs[k], b.ord[k], b.A[k], b.O[k], b.sum[k], p.bailout);
  }
}

// Whether driver B runs in lanes with these settings: the kind, or -1.
inline int laneKindB(const DrawState& S, int step, int pre, int W) {
  if (W == 1 || !maxiterFits(S.maxiter) || !testInLanes(testKind(S))) return -1;
  return kindB(step, pre);
}

// The values driver B reads besides c0, for the lookahead key.
inline void keyB(const DrawState& S, bool plane, double cutoff, double* key) {
  const double k[kKeyLen] = {cutoff, S.fractN, S.maxiter, S.bailout, S.fractS, S.d0, plane ? S.ix : S.i0x,
                             plane ? S.iy : S.i0y, S.fpar1.value_or(0), S.fpar2.value_or(0), double(testKind(S)),
                             double(shadingNeedsOrd2(S))};
  std::memcpy(key, k, sizeof k);
}

// A whole row of n pixels in batches of the lane cache: start(c, batch, j)
// fills a pixel's start, the counts go to cnt, c ends as the row's last point.
// False, with the state untouched, when a point is not a number.
template <class Start>
bool rowInBatches(const DrawState& S, Kernel kern, const Par& p, int n, double* cnt, double& c, Start start,
                  void (*after)(Batch&, const Par&) = nullptr) {
  Batch& b = tCache.b;
  tCache.kind = 0;  // the lookahead starts afresh after a row
  tCache.n = tCache.next = 0;
  c = S.c0;
  for (int k0 = 0; k0 < n; k0 += kMaxB) {
    b.n = n - k0 < kMaxB ? n - k0 : kMaxB;
    for (int j = 0; j < b.n; ++j) {
      c += S.dx;
      if (std::isnan(c)) return false;
      start(c, b, j);
    }
    kern(b, p);
    if (after) after(b, p);
    tLanePixels += b.n;
    for (int j = 0; j < b.n; ++j) cnt[k0 + j] = b.cnt[j];
  }
  return true;
}

// A pixel from the lane cache, as the driver would leave the state after it:
// when its batch is not there yet, the batch of the pixels that follow is
// drawn in lanes with the settings parOf() gives (start fills a pixel's
// start; after, if any, completes what the kernel leaves), and take leaves
// the state of the pixel. False when the settings' key is not a number.
template <class ParOf, class Start, class Take>
bool pixelFromLanes(DrawState& S, int kind, int W, ParOf parOf, const double* key, Start start, Take take,
                    void (*after)(Batch&, const Par&) = nullptr) {
  int i = lookup(kind, key, S.c0, S.dx, W);
  if (i == -2) return false;
  Cache& k = tCache;
  if (i == -1) {
    for (int j = 0; j < k.n; ++j) start(k.c[j], k.b, j);
    const Par p = parOf();
    kernel(W, kind)(k.b, p);
    if (after) after(k.b, p);
    tLanePixels += k.n;
    i = 0;
  }
  take(k.c[i], k.b, i);
  return true;
}

// A whole row of n pixels (rowInBatches), the state left as after its last
// pixel. False, with the state untouched, when a setting or point is not a
// number.
template <class Start, class Take>
bool rowFromLanes(DrawState& S, int kind, int W, const Par& p, const double* key, int n, double* cnt, Start start,
                  Take take, void (*after)(Batch&, const Par&) = nullptr) {
  for (int q = 0; q < kKeyLen; ++q)
    if (std::isnan(key[q])) return false;
  double c;
  if (!rowInBatches(S, kernel(W, kind), p, n, cnt, c, start, after)) return false;
  take(c, tCache.b, tCache.b.n - 1);
  return true;
}

}  // namespace

bool lanesB(DrawState& S, int step, int pre, double cutoff) {
  const int W = laneWidth();
  const int kind = laneKindB(S, step, pre, W);
  if (kind < 0) return false;
  const bool plane = S.fractype == 2;
  double key[kKeyLen];
  keyB(S, plane, cutoff, key);
  return pixelFromLanes(
      S, kind, W, [&] { return parB(S, cutoff); }, key,
      [&](double c, Batch& b, int j) { startB(S, plane, c, b, j); },
      [&](double c, const Batch& b, int i) { takeB(S, plane, c, b, i); }, testCellsB);
}

bool lanesRowB(DrawState& S, int step, int pre, double cutoff, int n, double* cnt) {
  const int W = laneWidth();
  const int kind = laneKindB(S, step, pre, W);
  // Shading reads every pixel's values: the image pass takes those one by one.
  if (kind < 0 || n < 1 || shadingNeedsOrd2(S)) return false;
  const Par p = parB(S, cutoff);
  const bool plane = S.fractype == 2;
  double key[kKeyLen];
  keyB(S, plane, cutoff, key);
  return rowFromLanes(
      S, kind, W, p, key, n, cnt, [&](double c, Batch& b, int j) { startB(S, plane, c, b, j); },
      [&](double c, const Batch& b, int i) {
        S.timeInCalcB = 0;
        S.UsrFunN = step;
        takeB(S, plane, c, b, i);
      },
      testCellsB);
}

namespace {

// Whether loop `loop` runs in lanes with these settings: the kind, or -1.
inline int laneKindLoop(const DrawState& S, int loop, int W) {
  if (W == 1 || !maxiterFits(S.maxiter)) return -1;
  if (loopEndsAtZero(loop) && !testInLanes(testKind(S))) return -1;
  return kindLoop(loop);
}

// The settings of a loop (of a two-phase loop), and the values it reads
// besides c0 (the key).
inline Par parLoop(const DrawState& S, int loop) {
  const bool tested = loopEndsAtZero(loop);
  return {S.fractN, S.maxiter, tested ? S.bailout : 0, twoPhaseLoop(loop) ? S.fractS / 50 : 0, S.fractS, 0, 0,
          tested ? testKind(S) : 0, tested && shadingNeedsOrd2(S)};
}
inline void keyLoop(const DrawState& S, const Par& p, double* key) {
  const double k[kKeyLen] = {S.fractN, S.fractS, S.maxiter, S.ix, S.iy, S.d0, p.bailout, 0, 0, 0, double(p.tk),
                             double(p.shade)};
  std::memcpy(key, k, sizeof k);
}

inline void startLoop(const DrawState& S, double c, Batch& b, int j) {
  b.a[j] = c;
  b.o[j] = S.d0;
  b.ix[j] = S.ix;
  b.iy[j] = S.iy;
}

// The state after pixel i of a batch of a loop whose c0 is c.
void takeLoop(DrawState& S, int loop, double c, const Batch& b, int i) {
  S.timeInCalcB = 0;
  S.c0 = c;
  S.abs = b.abs[i];
  S.ord = b.ord[i];
  if (loop != 300 && loop != 305) {
    S.abs2 = b.A[i];
    S.ord2 = b.O[i];
  }
  if (loopEndsAtZero(loop)) S.sum = b.sum[i];
  S.colorf = b.cnt[i];
}

}  // namespace

bool lanesLoop(DrawState& S, int loop) {
  const int W = laneWidth();
  const int kind = laneKindLoop(S, loop, W);
  if (kind < 0) return false;
  const Par p = parLoop(S, loop);
  double key[kKeyLen];
  keyLoop(S, p, key);
  return pixelFromLanes(
      S, kind, W, [&] { return p; }, key, [&](double c, Batch& b, int j) { startLoop(S, c, b, j); },
      [&](double c, const Batch& b, int i) { takeLoop(S, loop, c, b, i); });
}

bool lanesRowLoop(DrawState& S, int loop, int n, double* cnt) {
  const int W = laneWidth();
  const int kind = laneKindLoop(S, loop, W);
  if (kind < 0 || n < 1) return false;
  const Par p = parLoop(S, loop);
  double key[kKeyLen];
  keyLoop(S, p, key);
  return rowFromLanes(
      S, kind, W, p, key, n, cnt, [&](double c, Batch& b, int j) { startLoop(S, c, b, j); },
      [&](double c, const Batch& b, int i) { takeLoop(S, loop, c, b, i); });
}

namespace {

// ---- driver A ------------------------------------------------------------------------

// Whether driver A with step and pre-step runs in lanes: the kind, or -1.
inline int laneKindA(const DrawState& S, int step, int pre, int W) {
  if (W == 1 || !maxiterFits(S.maxiter) || !aOwnTables(S, pre, step)) return -1;
  return kindA(step, pre);
}

// Start modes 1 and 3 take cc from the point, the others from ix, iy.
inline bool ccOfPoint(const DrawState& S) { return S.fractype == 1 || S.fractype == 3; }

inline Par parA(const DrawState& S) { return {S.fractN, S.maxiter, S.bailout, 0, 0, 0, 0}; }

inline void keyA(const DrawState& S, double* key) {
  const bool pt = ccOfPoint(S);
  const double k[kKeyLen] = {S.fractN, S.maxiter, S.bailout, S.d0, pt ? 0.0 : S.ix, pt ? 0.0 : S.iy,
                             double(pt), 0, 0, 0, 0, 0};
  std::memcpy(key, k, sizeof k);
}

inline void startA(const DrawState& S, bool pt, double c, Batch& b, int j) {
  b.a[j] = c;
  b.o[j] = S.d0;
  b.ix[j] = pt ? c : S.ix;
  b.iy[j] = pt ? S.d0 : S.iy;
}

// The state after pixel i of a batch of driver A whose c0 is c, as
// FractFunA leaves it.
void takeA(DrawState& S, int step, int pre, double c, const Batch& b, int i) {
  S.timeInCalcB = 0;
  S.c0 = c;
  S.abs = b.abs[i];
  S.ord = b.ord[i];
  S.abs2 = b.A[i];
  S.ord2 = b.O[i];
  S.colorf = b.cnt[i];
  S.cz = cxPair(b.abs[i], b.ord[i]);
  S.cu = cxPair(b.ur[i], b.ui[i]);
  S.cc = cxPair(b.ix[i], b.iy[i]);
  S.lastPreStep = pre;
  S.lastStep1 = step;
}

}  // namespace

bool lanesA(DrawState& S, int step, int pre) {
  const int W = laneWidth();
  const int kind = laneKindA(S, step, pre, W);
  if (kind < 0) return false;
  const Par p = parA(S);
  const bool pt = ccOfPoint(S);
  double key[kKeyLen];
  keyA(S, key);
  return pixelFromLanes(
      S, kind, W, [&] { return p; }, key, [&](double c, Batch& b, int j) { startA(S, pt, c, b, j); },
      [&](double c, const Batch& b, int i) { takeA(S, step, pre, c, b, i); });
}

bool lanesRowA(DrawState& S, int step, int pre, int n, double* cnt) {
  const int W = laneWidth();
  const int kind = laneKindA(S, step, pre, W);
  if (kind < 0 || n < 1) return false;
  const Par p = parA(S);
  const bool pt = ccOfPoint(S);
  double key[kKeyLen];
  keyA(S, key);
  return rowFromLanes(
      S, kind, W, p, key, n, cnt, [&](double c, Batch& b, int j) { startA(S, pt, c, b, j); },
      [&](double c, const Batch& b, int i) { takeA(S, step, pre, c, b, i); });
}

namespace {

// ---- driver M ------------------------------------------------------------------------

// Whether driver M with this step runs in lanes: the kind, or -1. Escape
// test 0 without shading; with the early-inside test, a whole maxit of at
// least 2 (no point ends by it at its first step, which would leave the
// previous point's abs2).
inline int laneKindM(const DrawState& S, int step, int W) {
  if (W == 1 || !maxiterFits(S.maxiter) || testKind(S) != 0 || shadingNeedsOrd2(S) || !mOwnTables(S, step))
    return -1;
  if (S.EarlyBail && !(S.maxit >= 2 && S.maxit < kMaxIter && S.maxit == std::floor(S.maxit))) return -1;
  return kindM(step);
}

// Start mode 1 starts z at (ix, iy) and takes cc from the point, mode 3
// both from the point, the others z from the point and cc from ix, iy.
inline int startModeM(const DrawState& S) { return S.fractype == 1 ? 1 : S.fractype == 3 ? 3 : 2; }

inline Par parM(const DrawState& S) {
  Par p{S.fractN, S.maxiter, S.bailout, 0, 0, 0, 0};
  const Cx* q[] = {&S.p1, &S.p2, &S.p3};
  for (int i = 0; i < 3; ++i) {
    p.p[2 * i] = q[i]->r;
    p.p[2 * i + 1] = q[i]->i;
  }
  p.bail = S.bail;
  p.minit = S.minit;
  p.early = bool(S.EarlyBail);
  p.maxit = p.early ? static_cast<long>(S.maxit) : 0;
  return p;
}

inline void keyM(const DrawState& S, const Par& p, double* key) {
  const double k[kKeyLen] = {S.maxiter, S.bailout, S.d0, S.ix, S.iy, double(startModeM(S)), p.p[0], p.p[1],
                             p.p[2], p.p[3], p.p[4], p.p[5], p.bail, p.minit, double(p.maxit), double(p.early),
                             S.fractN, 0, 0, 0};
  std::memcpy(key, k, sizeof k);
}

inline void startM(const DrawState& S, int mode, double c, Batch& b, int j) {
  b.a[j] = mode == 1 ? S.ix : c;
  b.o[j] = mode == 1 ? S.iy : S.d0;
  b.ix[j] = mode == 2 ? S.ix : c;
  b.iy[j] = mode == 2 ? S.iy : S.d0;
}

// The state after pixel i of a batch of driver M whose c0 is c, as driverM
// leaves it.
void takeM(DrawState& S, int step, double c, const Batch& b, int i) {
  S.timeInCalcB = 0;
  S.c0 = c;
  S.abs = b.abs[i];
  S.ord = b.ord[i];
  S.colorf = b.cnt[i];
  S.bailexit = b.inside[i] != 0;
  S.sum = b.sum[i];
  S.abs2 = b.A[i];
  S.cz = cxPair(b.abs[i], b.ord[i]);
  S.cc = cxPair(b.ix[i], b.iy[i]);
  S.colorn10 = S.EarlyBail ? -S.maxit + static_cast<double>(b.steps[i]) : -S.maxit;
  S.prbchk = b.prb[i];
  S.ordp = b.ordp[i];
  S.bailchk = false;
  S.UsrFunN = step;
  S.lastStep1 = step;
}

}  // namespace

bool lanesM(DrawState& S, int step) {
  const int W = laneWidth();
  const int kind = laneKindM(S, step, W);
  if (kind < 0) return false;
  const Par p = parM(S);
  const int mode = startModeM(S);
  double key[kKeyLen];
  keyM(S, p, key);
  return pixelFromLanes(
      S, kind, W, [&] { return p; }, key, [&](double c, Batch& b, int j) { startM(S, mode, c, b, j); },
      [&](double c, const Batch& b, int i) { takeM(S, step, c, b, i); });
}

bool lanesRowM(DrawState& S, int step, int n, double* cnt) {
  const int W = laneWidth();
  const int kind = laneKindM(S, step, W);
  if (kind < 0 || n < 1) return false;
  const Par p = parM(S);
  const int mode = startModeM(S);
  double key[kKeyLen];
  keyM(S, p, key);
  return rowFromLanes(
      S, kind, W, p, key, n, cnt, [&](double c, Batch& b, int j) { startM(S, mode, c, b, j); },
      [&](double c, const Batch& b, int i) { takeM(S, step, c, b, i); });
}

}  // namespace fractal

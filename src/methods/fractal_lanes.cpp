// Pixels of a row in SIMD lanes (see fractal_lanes.hpp). The lanes use only
// IEEE + - * and compares on the same operands in the same order as the
// single-pixel loops, so every lane gives the bits the loop gives. NaN
// inputs stay with the single-pixel loops: the payload of a NaN that meets
// another could depend on the operand order the compiler picks; NaNs formed
// inside the lanes from numbers are all the same default NaN.
//
// The lanes are GCC vectors; the functions that run them are compiled once
// per instruction set (target attributes) and chosen at run time. With
// AVX-512 the lanes are two vectors of four with the 32 registers of
// AVX-512VL: GCC 12 turns compares of 8-wide vectors into single compares.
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
  bool inside[kMaxB];  // driver B: sum below fractS / cutoff after the probe
};

struct Par {
  double N, maxiter, bailout, inner, fs;
  bool plane;
};

// W doubles in one register; K of them side by side (independent chains, so
// the processor overlaps their latencies): W * K lanes.
template <int W>
struct V {
  typedef double D __attribute__((vector_size(W * 8)));
  typedef long M __attribute__((vector_size(W * 8)));
};

// x = v in the lanes of m, by bits (no compare of the mask: the baseline has
// no blend). By reference: wide vectors are never passed by value.
template <class D, class M>
[[gnu::always_inline]] inline void setWhere(D& x, const M& m, const D& v) {
  x = (D)(((M)v & m) | ((M)x & ~m));
}

#define VORL_UNROLL _Pragma("GCC unroll 8")

// Running lanes at or below which the done ones are refilled: half of them.
constexpr int refillAt(int n) { return n / 2; }

// Vectors to and from plain arrays (constant lane numbers, so the vectors
// stay in registers in the loop).
template <int W, int K, class T, class E>
[[gnu::always_inline]] inline void spill(const T (&v)[K], E* m) {
  VORL_UNROLL for (int j = 0; j < K; ++j) {
    VORL_UNROLL for (int i = 0; i < W; ++i) m[j * W + i] = v[j][i];
  }
}
template <int W, int K, class T, class E>
[[gnu::always_inline]] inline void unspill(T (&v)[K], const E* m) {
  VORL_UNROLL for (int j = 0; j < K; ++j) {
    T t;
    std::memcpy(&t, m + j * W, sizeof t);
    v[j] = t;
  }
}

// The lanes of both loops. Loop::step advances the active lanes of vector j
// by one iteration and tells the lanes that are done; a done lane hands its
// pixel's results to the batch and takes the next pixel, or goes idle.
// Loop::Mem holds the lanes in plain arrays for that.
template <int W, int K, class Loop>
[[gnu::always_inline]] inline void runLanes(Batch& b, Loop& L) {
  using M = typename V<W>::M;
  constexpr int n = W * K;
  typename Loop::Mem m;
  long actm[n];
  int pix[n];
  int next = 0;
  for (int l = 0; l < n; ++l) {
    actm[l] = next < b.n ? -1 : 0;
    m.load(l, b, next < b.n ? next : 0);  // an idle lane still holds numbers
    pix[l] = next < b.n ? next++ : -1;
  }
  M act[K];
  unspill<W, K>(act, actm);
  L.unspill(m);
  // Done lanes keep their results (masked off) until few lanes are left
  // running; then all of them are handed over and refilled at once.
  int low = next < b.n ? refillAt(n) : 0;
  for (;;) {
    M sumv = M{};
    VORL_UNROLL for (int j = 0; j < K; ++j) {
      M done;
      L.step(j, act[j], done);
      act[j] &= ~done;
      sumv += act[j];
    }
    long live = 0;
    VORL_UNROLL for (int i = 0; i < W; ++i) live -= sumv[i];
    if (live > low) continue;
    L.spill(m);
    spill<W, K>(act, actm);
    live = 0;
    for (int l = 0; l < n; ++l) {
      if (!actm[l] && pix[l] >= 0) {
        m.save(l, b, pix[l]);
        if (next < b.n) {
          m.load(l, b, next);
          actm[l] = -1;
          pix[l] = next++;
        } else {
          pix[l] = -1;
        }
      }
      live |= actm[l];
    }
    if (!live) break;
    if (next >= b.n) low = 0;
    unspill<W, K>(act, actm);
    L.unspill(m);
  }
}

// bFast<301, 2> with test 0 and no shading. A lane still running with at
// most 10 steps is in the probe: one that left the probe early and is not
// inside is done at once. So a done lane with at most 10 steps is inside
// exactly when its size is below fractS / cutoff, and nothing more needs
// to be kept per lane. Plane: start at (c0, d0) with ix, iy the same for
// all; else start at (i0x, i0y) with ix = c0.
template <int W, int K, bool Plane>
struct B301 {
  using D = typename V<W>::D;
  using M = typename V<W>::M;
  static constexpr int n = W * K;
  D N, maxiter, bailout, inner, ten, cix, iy;
  D a[K], o[K], ix[K], A[K], O[K], cnt[K];

  struct Mem {
    double mx, in, a[n], o[n], ix[n], A[n], O[n], cnt[n];
    [[gnu::always_inline]] void load(int l, const Batch& b, int k) {
      a[l] = b.a[k];
      o[l] = b.o[k];
      ix[l] = b.ix[k];
      A[l] = O[l] = cnt[l] = 0;
    }
    [[gnu::always_inline]] void save(int l, Batch& b, int k) const {
      const double sum = A[l] + O[l];
      const bool inside = cnt[l] <= 10 && sum <= in;
      b.abs[k] = a[l];
      b.ord[k] = o[l];
      b.A[k] = A[l];
      b.O[k] = O[l];
      b.sum[k] = sum;
      b.inside[k] = inside;
      b.cnt[k] = inside ? mx : cnt[l];
    }
  };

  [[gnu::always_inline]] B301(const Par& p, const Batch& b) {
    const D zero = D{};
    N = zero + p.N;
    maxiter = zero + p.maxiter;
    bailout = zero + p.bailout;
    inner = zero + p.inner;
    ten = zero + 10.0;
    cix = zero + b.ix[0];
    iy = zero + b.iy[0];
  }
  [[gnu::always_inline]] void spill(Mem& m) const {
    m.mx = maxiter[0];
    m.in = inner[0];
    fractal::spill<W, K>(a, m.a);
    fractal::spill<W, K>(o, m.o);
    if constexpr (!Plane) fractal::spill<W, K>(ix, m.ix);
    fractal::spill<W, K>(A, m.A);
    fractal::spill<W, K>(O, m.O);
    fractal::spill<W, K>(cnt, m.cnt);
  }
  [[gnu::always_inline]] void unspill(Mem& m) {
    fractal::unspill<W, K>(a, m.a);
    fractal::unspill<W, K>(o, m.o);
    if constexpr (!Plane) fractal::unspill<W, K>(ix, m.ix);
    fractal::unspill<W, K>(A, m.A);
    fractal::unspill<W, K>(O, m.O);
    fractal::unspill<W, K>(cnt, m.cnt);
  }
  [[gnu::always_inline]] void step(int j, const M& act, M& done) {
    const D zero = D{};
    D nA = a[j] * a[j];
    D nO = o[j] * o[j];
    D na = nA - nO + (Plane ? cix : ix[j]);
    D no = N * a[j] * o[j] + iy;
    D sum = nA + nO;
    setWhere(cnt[j], act, cnt[j] + 1.0);
    setWhere(a[j], act, na);
    setWhere(o[j], act, no);
    setWhere(A[j], act, nA);
    setWhere(O[j], act, nO);
    // The probe: up to 10 steps, until the size leaves; then inside, or on
    // while below maxiter and the size stays.
    D v = sum - bailout;
    M probe = cnt[j] <= ten;
    M end = probe & ((cnt[j] == ten) | (v >= zero));
    M more = (cnt[j] < maxiter) & (v < zero);
    done = act & ((end & (sum <= inner)) | (~(probe & ~end) & ~more));
  }
};

// loopOp<300>.
template <int W, int K>
struct Loop300 {
  using D = typename V<W>::D;
  using M = typename V<W>::M;
  static constexpr int n = W * K;
  D N, maxiter, fs, ix, iy;
  D a[K], o[K], cnt[K];

  struct Mem {
    double a[n], o[n], cnt[n];
    [[gnu::always_inline]] void load(int l, const Batch& b, int k) {
      a[l] = b.a[k];
      o[l] = b.o[k];
      cnt[l] = 0;
    }
    [[gnu::always_inline]] void save(int l, Batch& b, int k) const {
      b.abs[k] = a[l];
      b.ord[k] = o[l];
      b.cnt[k] = cnt[l];
    }
  };

  [[gnu::always_inline]] Loop300(const Par& p, const Batch& b) {
    const D zero = D{};
    N = zero + p.N;
    maxiter = zero + p.maxiter;
    fs = zero + p.fs;
    ix = zero + b.ix[0];
    iy = zero + b.iy[0];
  }
  [[gnu::always_inline]] void spill(Mem& m) const {
    fractal::spill<W, K>(a, m.a);
    fractal::spill<W, K>(o, m.o);
    fractal::spill<W, K>(cnt, m.cnt);
  }
  [[gnu::always_inline]] void unspill(Mem& m) {
    fractal::unspill<W, K>(a, m.a);
    fractal::unspill<W, K>(o, m.o);
    fractal::unspill<W, K>(cnt, m.cnt);
  }
  [[gnu::always_inline]] void step(int j, const M& act, M& done) {
    D na = a[j] * a[j] + o[j] * o[j] + ix;
    D no = N * a[j] * o[j] + iy;
    setWhere(cnt[j], act, cnt[j] + 1.0);
    setWhere(a[j], act, na);
    setWhere(o[j], act, no);
    done = act & ((fs <= na) | (cnt[j] >= maxiter));
  }
};

template <int W, int K>
[[gnu::always_inline]] inline void kernB301(Batch& b, const Par& p) {
  if (p.plane) {
    B301<W, K, true> L(p, b);
    runLanes<W, K>(b, L);
  } else {
    B301<W, K, false> L(p, b);
    runLanes<W, K>(b, L);
  }
}
template <int W, int K>
[[gnu::always_inline]] inline void kernLoop300(Batch& b, const Par& p) {
  Loop300<W, K> L(p, b);
  runLanes<W, K>(b, L);
}

#undef VORL_UNROLL

#define VORL_AVX2 __attribute__((target("avx2")))
#define VORL_AVX512 __attribute__((target("avx512f,avx512vl,avx512dq")))
void b301x2(Batch& b, const Par& p) { kernB301<2, 1>(b, p); }
VORL_AVX2 void b301x4(Batch& b, const Par& p) { kernB301<4, 1>(b, p); }
VORL_AVX512 void b301x8(Batch& b, const Par& p) { kernB301<4, 2>(b, p); }
void l300x2(Batch& b, const Par& p) { kernLoop300<2, 1>(b, p); }
VORL_AVX2 void l300x4(Batch& b, const Par& p) { kernLoop300<4, 1>(b, p); }
VORL_AVX512 void l300x8(Batch& b, const Par& p) { kernLoop300<4, 2>(b, p); }
#undef VORL_AVX2
#undef VORL_AVX512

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
  int n = w * 4;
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

bool lanesB301(DrawState& S, double cutoff) {
  const int W = laneWidth();
  if (W == 1 || !(S.maxiter < kMaxIter) || shadingNeedsOrd2(S)) return false;
  const bool plane = S.fractype == 2;
  const double key[kKeyLen] = {cutoff,     S.fractN, S.maxiter,           S.bailout,
                               S.fractS,   S.d0,     plane ? S.ix : S.i0x, plane ? S.iy : S.i0y};
  int i = lookup(1, key, S.c0, S.dx, W);
  if (i == -2) return false;
  Cache& k = tCache;
  if (i == -1) {
    for (int j = 0; j < k.n; ++j) {
      k.b.a[j] = plane ? k.c[j] : S.i0x;
      k.b.o[j] = plane ? S.d0 : S.i0y;
      k.b.ix[j] = plane ? S.ix : k.c[j];
      k.b.iy[j] = plane ? S.iy : S.d0;
    }
    const Par p{S.fractN, S.maxiter, S.bailout, S.fractS / cutoff, S.fractS, plane};
    if (W == 8) b301x8(k.b, p);
    else if (W == 4) b301x4(k.b, p);
    else b301x2(k.b, p);
    i = 0;
  }
  S.c0 = k.c[i];
  S.bailexit = k.b.inside[i] != 0;
  if (!plane) {
    S.ix = S.c0;
    S.iy = S.d0;
  }
  S.abs = k.b.abs[i];
  S.ord = k.b.ord[i];
  S.abs2 = k.b.A[i];
  S.ord2 = k.b.O[i];
  S.sum = k.b.sum[i];
  S.colorf = k.b.cnt[i];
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
    const Par p{S.fractN, S.maxiter, S.bailout, 0, S.fractS, true};
    if (W == 8) l300x8(k.b, p);
    else if (W == 4) l300x4(k.b, p);
    else l300x2(k.b, p);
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

#pragma once
// Inside the lanes (fractal_lanes.cpp and the per-instruction-set kernel
// files): the batch of pixels a kernel computes, its settings, and the
// kernels of every lane iteration for each vector width.
//
// Every header the kernel files need is included here, before their
// `#pragma GCC target`: inline functions of the standard headers must not be
// compiled for a wider instruction set than the processor may have.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "methods/fractal_core.hpp"

namespace fractal::lanes {

// Pixels computed at once: a lane that is done takes the next pixel of the
// batch, so a slow pixel does not hold the others back.
constexpr int kMaxB = 64;

// Inputs and results of one batch of pixels.
struct Batch {
  int n;                                                   // pixels
  double a[kMaxB], o[kMaxB], ix[kMaxB], iy[kMaxB];         // start values (iy: the first for all)
  double abs[kMaxB], ord[kMaxB], A[kMaxB], O[kMaxB], sum[kMaxB], cnt[kMaxB];
  long inside[kMaxB];  // driver B: sum below fractS / cutoff after the probe (-1, else 0);
                       // driver M: inside by the early-inside test
  long steps[kMaxB];   // driver B: the steps taken (cnt but for the inside pixels)
  double ur[kMaxB], ui[kMaxB];  // driver A: cu of the last step
  double ordp[kMaxB], prb[kMaxB];  // driver M: ordp and prbchk of the early-inside test
  bool resume = false;  // lanes start at the counts in cnt (else at 0)
};

// The settings a kernel reads (inner: fractS / cutoff of driver B, fractS /
// 50 of the two-phase loops; tk: the escape test, shade: shading's ord2).
// Driver M: p (p1, p2, p3 as pairs), the early-inside test (early) with
// bail, minit and maxit.
struct Par {
  double N, maxiter, bailout, inner, fs, f1, f2;
  int tk = 0;
  bool shade = false;
  double p[6] = {};
  double bail = 0, minit = 0;
  long maxit = 0;
  bool early = false;
};

using Kernel = void (*)(Batch&, const Par&);

// The lane iterations, numbered in the order of fractal_lanes_kinds.def.
enum Kind : int {
#define VORL_LANE_B(s, p) kB##s##_##p,
#define VORL_LANE_LOOP(l) kL##l,
#define VORL_LANE_TWO(l) kT##l,
#define VORL_LANE_A(s, p) kA##s##_##p,
#define VORL_LANE_M(s) kM##s,
#include "methods/fractal_lanes_kinds.def"
#undef VORL_LANE_B
#undef VORL_LANE_LOOP
#undef VORL_LANE_TWO
#undef VORL_LANE_A
#undef VORL_LANE_M
  kKinds
};

// The kernels of each kind for 2 lanes (SSE2), 4 (AVX2) and 8 (AVX-512).
extern const Kernel kKernels2[kKinds];
extern const Kernel kKernels4[kKinds];
extern const Kernel kKernels8[kKinds];

}  // namespace fractal::lanes

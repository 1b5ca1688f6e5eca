#pragma once
// Several pixels of a row in SIMD lanes, for driver B with step 301 and
// pre-step 2 and for the self-contained loop 300. The x operation is still
// called once per pixel: the first call computes the next few pixels of the
// row at once (their c0 the same running sums the single calls form) and the
// following calls take their results from a small per-thread cache, as long
// as the pixel is the next one and every value the iteration reads is the
// same, bit for bit. The results are the same bits as the single-pixel loops
// give. A false return means: not handled, nothing written, run the loop.
#include "host/state.hpp"

namespace fractal {

// Vector width in use, in doubles: 1 (single pixels), 2 (SSE2), 4 (AVX2) or
// 8 (AVX-512). The kernels of widths 4 and 8 run two vectors side by side,
// so 8 and 16 pixels at once. By default the widest the processor has
// (single pixels when that is SSE2); VORL_LANES=1|2|4|8 in the environment
// (read once) chooses another.
int laneWidth();
// Widest the processor supports.
int maxLaneWidth();
// Forces a width (0: back to the default). False, nothing changed, when the
// processor lacks it or w is not 0, 1, 2, 4 or 8.
bool setLaneWidth(int w);

// Driver B, step 301, pre-step 2, escape test 0, no shading: the whole x
// operation after runB's bookkeeping, as bFast<301, 2> does it.
bool lanesB301(DrawState& S, double cutoff);
// Loop 300, as loopOp<300> does it.
bool lanesLoop300(DrawState& S);

// The next n pixels of a row as n calls of the x operation of a method with
// driver B, step 301 and pre-step 2 would give them (lanesB301's settings),
// all in lanes: their counts in cnt, and the state after the last pixel as
// the last call leaves it. False, state unchanged: lanes not in use, or
// settings or inputs (NaN) the lanes leave to the single-pixel loop.
bool lanesRowB301(DrawState& S, double cutoff, int n, double* cnt);

// lanesRowB301 for fractal method t when the method's x operation is the
// program's own driver B with step 301 and its pre-step 2 and escape test 0
// are in force. Else false, nothing changed.
// When the x operation of t is the formula driver: S.formulaRow.
bool laneRow(DrawState& S, int t, int n, double* cnt);

}  // namespace fractal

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

// Lanes in use: 1 (single pixels), 2 (SSE2), 4 (AVX2) or 8 (AVX-512: two
// AVX2-sized vectors with the 32 registers of AVX-512VL). By default the
// widest the processor has (single pixels when that is SSE2);
// VORL_LANES=1|2|4|8 in the environment (read once) chooses another.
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

}  // namespace fractal

#pragma once
// Several pixels of a row in SIMD lanes, for driver B with every step and
// pre-step that needs no transcendental function, with escape tests 0-6, 9
// and 10 and with or without shading, for the self-contained loops 300-327,
// for the two-phase loops 367, 371 and 372, for driver A with pre-step 47
// and step 358 or pre-step 48 and step 359, and for driver M with step 361.
// The list of them is fractal_lanes_kinds.def; their arithmetic is the one
// the single-pixel loops and steps use (fractal_steps.inc).
//
// The x operation is still called once per pixel: the first call computes
// the next few pixels of the row at once (their c0 the same running sums the
// single calls form) and the following calls take their results from a small
// per-thread cache, as long as the pixel is the next one and every value the
// iteration reads is the same, bit for bit. The image pass can also take a
// whole row at once (laneRow). The results are the same bits as
// the single-pixel loops give. A false return means: not handled, nothing
// written, run the loop.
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

// Pixels this thread has computed in lanes so far.
long lanePixels();

// Whether driver B with this step and pre-step, or this loop (self-contained
// or two-phase), has lanes.
bool hasLanesB(int step, int pre);
bool hasLanesLoop(int loop);
// The same for driver A with this step and pre-step.
bool hasLanesA(int step, int pre);

// Whether driver A with pre-step pre and step `step` runs its own
// iteration: both table entries the program's own and no alternate step.
// (With the complex drivers.)
bool aOwnTables(const DrawState& S, int pre, int step);
// The same for driver M with step `step` in lanes: the step the program's
// own (no user step of that number), no initialisation and no alternate or
// morphing step, test 8's memory off, p1, p2 and p3 pairs.
bool mOwnTables(const DrawState& S, int step);
bool hasLanesM(int step);

// Driver B with step and pre-step pre and an escape test of testInLanes: the
// whole x operation after runB's bookkeeping, as bFast does it.
bool lanesB(DrawState& S, int step, int pre, double cutoff);
// Loop `loop`, as loopOp (twoPhaseOp) does it.
bool lanesLoop(DrawState& S, int loop);

// Driver A with this step and pre-step: the whole x operation, as
// FractFunA does it, when aOwnTables holds and the step is in lanes.
bool lanesA(DrawState& S, int step, int pre);

// Driver M with this step: the whole x operation, as driverM does it, when
// mOwnTables holds, the step is in lanes and escape test 0 without shading
// is in force.
bool lanesM(DrawState& S, int step);

// The next n pixels of a row as n calls of the x operation of a method with
// driver B, this step and pre-step (lanesB's settings) would give them, all
// in lanes: their counts in cnt, and the state after the last pixel as the
// last call leaves it. False, state unchanged: lanes not in use, shading,
// or settings or inputs (NaN) the lanes leave to the single-pixel loop.
bool lanesRowB(DrawState& S, int step, int pre, double cutoff, int n, double* cnt);

// The same for loop `loop` (lanesLoop's settings).
bool lanesRowLoop(DrawState& S, int loop, int n, double* cnt);

// The same for driver A (lanesA's settings).
bool lanesRowA(DrawState& S, int step, int pre, int n, double* cnt);
// And for driver M (lanesM's settings).
bool lanesRowM(DrawState& S, int step, int n, double* cnt);

// lanesRowB for fractal method t when the method's x operation is the
// program's own driver B with a step and pre-step in lanes and its own
// tables' entries, and an escape test of testInLanes is in force;
// lanesRowLoop when it is the program's own loop in lanes; lanesRowA or
// lanesRowM when it is driver A or M with a step in lanes. Else false,
// nothing changed.
// When the x operation of t is the formula driver: S.formulaRow.
bool laneRow(DrawState& S, int t, int n, double* cnt);

// Whether method t runs in lanes with the catalogue's settings (pre-step 2
// where the method takes it from sfn, escape test 0).
bool laneMethod(int t);

}  // namespace fractal

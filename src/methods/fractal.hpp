#pragma once
// Fractal part of the method catalogue: the iteration drivers, the escape and
// early-inside tests, the numbered pre-steps and steps, the complex unary
// steps and operators, the method table of the fractal methods and the user
// fractal steps.
#include <optional>
#include <string>

#include "host/state.hpp"

// Fills the fractal part of the catalogue (drivers, steps, pre-steps, method table).
void loadFractalMethods(DrawState& S);
// Installs the default first user fractal step when the user file defined none.
void installDefaultUserFractal(DrawState& S);

// ---- tests and per-image preparation ------------------------------------------

// The escape-test value of the current point; no value for a test number
// outside 0-10 (the caller's comparison then fails).
std::optional<double> bail_test(DrawState& S);
// Early-inside test of the complex drivers: true when the point is declared
// inside (then colorf = maxiter and bailexit = true). Also updates sum.
bool EarlyBailout(DrawState& S);
// Per-image preparation of the fractal parameters (k3, bailout, p1-p4, the
// early-inside thresholds, the combination flags).
void fractPar(DrawState& S);
// For compiled formulas: abs = Re z + Re c, ord = Im z + Im c, with c the
// constant of the point the formula driver is iterating.
void AbsOrdFromZ(DrawState& S, const Cx& z);

// ---- drivers -------------------------------------------------------------------
// Each runs the whole iteration of the current pixel and returns a + 1. A
// failure of the x operation itself (a test number outside 0-10, a missing
// operator argument of driver D) sets S.opfail and returns 0.

// Real-valued driver: step mfi[step], probe cutoff, pre-step sfi[pre] (0: keep sfn).
double FractFunB(DrawState& S, int step, double cutoff, int pre);
// Complex drivers.
double FractFunA(DrawState& S, int pre, int step);
double FractFunC(DrawState& S, int pre, int f1, int f2);
double FractFunM(DrawState& S, int n);
double FractFunD(DrawState& S, std::optional<double> f1, std::optional<double> f2,
                 std::optional<double> op, std::optional<double> f3);
double FractFunE(DrawState& S);
double FractFunP(DrawState& S);
// Formula driver (method 2800): the step is S.formulaStep.
double FractFunFormula(DrawState& S);

// Outcome of one step of the formula driver.
enum class FormulaResult { ok, failed, text };

// ---- the method table as resolved at load ------------------------------------------

enum class FractDriver : unsigned char { none, loop, B, A, C, M, D, E, P, formula };

// What method t runs. For driver D the arguments f1, f2, op, f3 are either a
// number (>= 0) or -n for "the value of fpar<n>"; f3 = kNoArg means none.
struct FractRow {
  FractDriver driver = FractDriver::none;
  int step = 0;        // loop number, B/A/M step (M: 0 for the user method 2700)
  double cutoff = 0;   // B: probe cutoff
  int pre = 0;         // B/A/C pre-step, 0 = none (B keeps sfn)
  int f1 = 0, f2 = 0;  // C: first and second slot steps; D: functions
  int op = 0, f3 = 0;  // D: operator and final function
  int row = -1;        // index of the row of the method table that set it
};
inline constexpr int kNoArg = -1000;

FractRow fractRowOf(int t);
// Number of rows of the method table.
int fractRowCount();

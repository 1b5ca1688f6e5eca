#pragma once
#include "host/state.hpp"
// Runs the whole program: start-up, the command line, the drawing run.
// Returns the process exit status.
int vorlMain(DrawState& S, int argc, char** argv);

// The output directory of generated images ("images").
inline const char* currentdir() { return "images"; }
// The high-resolution clock of the calculation-time accounting; 0 in this program.
inline double gettime() { return 0; }
// Timing hooks of the method functions.
inline void TimeInFunctionB(DrawState& S) { S.timeInCalcB = gettime(); }
inline double TimeInFunction(double start) { return gettime() - start; }
inline void TimeInCode(DrawState& S) { S.timeCalc += gettime() - S.timeInCalcB; }


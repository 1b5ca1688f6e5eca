#pragma once
#include "host/state.hpp"
// Runs the whole program: start-up, the command line, the drawing run.
// Returns the process exit status.
int vorlMain(DrawState& S, int argc, char** argv);

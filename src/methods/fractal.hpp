#pragma once
#include "host/state.hpp"
// Fills the fractal part of the catalogue (drivers, steps, pre-steps, method table).
void loadFractalMethods(DrawState& S);
// Installs the default first user fractal step when the user file defined none.
void installDefaultUserFractal(DrawState& S);

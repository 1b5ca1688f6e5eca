/*
 * Both functions return at once and leave the state unchanged.
 */
#include "methods/fractal.hpp"

void loadFractalMethods(DrawState& S) {}
void installDefaultUserFractal(DrawState& S) {}

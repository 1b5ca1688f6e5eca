#pragma once
#include "host/state.hpp"
// Colour-scheme table and shading, built at start-up.
void loadColourSchemes(DrawState& S);

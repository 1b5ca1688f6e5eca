#pragma once
#include "host/state.hpp"
// Default palettes and palette import, read at start-up.
void loadPalettes(DrawState& S);

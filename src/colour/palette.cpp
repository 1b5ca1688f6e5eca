#include "colour/palette.hpp"

void loadPalettes(DrawState& S) {}

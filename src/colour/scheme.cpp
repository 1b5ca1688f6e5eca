#include "colour/scheme.hpp"

void loadColourSchemes(DrawState& S) {}

#pragma once
#include "host/state.hpp"
// Fills the method catalogue: abssis, yord, mfi and the other numbered tables.
void loadCatalogue(DrawState& S);

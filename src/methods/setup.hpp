#pragma once
#include "host/state.hpp"
// Per-image parameter set-up.
void VorlPar(DrawState& S);
void FractStart(DrawState& S);
void FractStart2(DrawState& S);

#pragma once
#include "host/state.hpp"
// The main drawing loop and its end.
void VorlDraw(DrawState& S);
void VorlImageEnd(DrawState& S);

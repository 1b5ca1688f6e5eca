#include "engine/draw.hpp"

void VorlDraw(DrawState& S) {}
void VorlImageEnd(DrawState& S) {}

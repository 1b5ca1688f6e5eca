#include "methods/setup.hpp"

void VorlPar(DrawState& S) {}
void FractStart(DrawState& S) {}
void FractStart2(DrawState& S) {}

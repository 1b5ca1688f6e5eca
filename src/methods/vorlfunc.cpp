#include "methods/vorlfunc.hpp"
#include "methods/fractal.hpp"

void loadCatalogue(DrawState& S) {
  S.abssis.resize(2800);
  S.yord.resize(2800);
  S.mfi.resize(400);
  loadFractalMethods(S);
}

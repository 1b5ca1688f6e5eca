#include "colour/scheme.hpp"

void loadColourSchemes(DrawState& S) {}
void FractColor(DrawState& S) {}
void ColorNormRGB(DrawState& S, double redMax, double greenMax, double blueMax) {}
void cTens(DrawState& S) {}
void FromColorToI(DrawState& S, double colorBn) {}
double FromColorToC(const DrawState& S, int ci) { return 0; }
int32_t imageColor(DrawState& S, gdImagePtr im, double red, double green, double blue) {
  return packColor(red, green, blue);
}
void MakeColorTable(DrawState& S) {}
void ColorTableFinish(DrawState& S) {}
void DrawColorStrip(DrawState& S) {}
void printColorSeeds(DrawState& S, bool leadingBlank) {}

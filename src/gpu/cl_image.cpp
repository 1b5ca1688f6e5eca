// The OpenCL set-up of an image: input block, kernel build when due, value
// file, first point.
#include <cstdio>
#include <string>

#include "engine/draw.hpp"
#include "gpu/formula.hpp"
#include "gpu/opencl.hpp"

void clImageBegin(DrawState& S) {
  // 1. Rows start where the host's rows start (axb).
  clFillInput(S);
  // 2. A kernel for the first image, and again whenever the formula's
  // parameters may have changed.
  const bool varying = bool(S.FunRandom) || bool(S.FunCycle) || S.par1 == "LOOP";
  if (!S.program || varying) {
    if (!S.test) S.test = 0;
    S.data[8] = static_cast<float>(*S.test);
    S.C_Ver = C_VerText;
    // The empty-fractal test has just compiled it when it skips long fractals.
    if (S.fractFormula.empty() || (!S.SkipLongFract && varying)) FormulaParser(S);
    clBuildKernels(S, clKernelText(S));
    S.fractalFormula = S.fractFormula;
  }
  // 3. The value file next to the image.
  if (S.fractOutput) {
    if (S.fractfile) std::fclose(S.fractfile);
    ImageName(S);
    S.fractfile = std::fopen(ReplaceJpg(S.imagename.value_or("vorl.jpg"), ".fract").c_str(), "w");
  }
  // 4. The first point on the host, then the rows.
  S.a = 0;
  VorlCycle(S);
  clRowsBegin(S);
}

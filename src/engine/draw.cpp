// The main drawing loop: one image after another.
#include "engine/draw.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "colour/shade.hpp"
#include "engine/pass_inline.hpp"
#include "gpu/formula.hpp"
#include "gpu/opencl.hpp"
#include "host/imagefile.hpp"
#include "host/output.hpp"
#include "methods/fractal.hpp"
#include "methods/setup.hpp"
#include "parallel/quarters.hpp"
#include "parallel/split.hpp"
#include "view/model.hpp"

namespace {

long long whole(double v) { return static_cast<long long>(std::floor(v)); }

bool argIs(const DrawState& S, int n, const char* word) {
  auto a = argsAt(S, n);
  return a && *a == word;
}

// A row or ring is complete when `i` has reached `rotcycle`; the tolerance
// absorbs the rounding of adding `step` many times (800 steps of 2*pi/800
// must end the row at the 800th point).
inline double ringLimit(const DrawState& S) { return S.rotcycle - 1e-9 * std::fabs(S.rotcycle); }

// With a formula from the command line the method's x operation is the
// formula driver of method 2800 for the image; the slot gets its own
// operation back before the next image is prepared.
struct FormulaSlot {
  int slot = -1;
  Op fn = nullptr;
  int lua = 0;
};

void restoreFormulaSlot(DrawState& S, FormulaSlot& fs) {
  if (fs.slot >= 0 && fs.slot < S.abssis.size()) {
    S.abssis.fn[fs.slot] = fs.fn;
    S.abssis.lua[fs.slot] = fs.lua;
  }
  fs.slot = -1;
}

// Prepares the next image: its method, parameters, plane and first point.
void prepareNextImage(DrawState& S, FormulaSlot& fs) {
  restoreFormulaSlot(S, fs);
  formulaBeforePar(S);
  VorlPar(S);
  BuildRecipe(S);
  if (S.cmfu) {
    const int t = static_cast<int>(S.t);
    if (S.abssis.inRange(t) && S.abssis.inRange(2800) && t != 2800) {
      fs.slot = t;
      fs.fn = S.abssis.fn[t];
      fs.lua = S.abssis.lua[t];
      S.abssis.fn[t] = S.abssis.fn[2800];
      S.abssis.lua[t] = S.abssis.lua[2800];
    }
  }
  formulaBeforeImage(S);
}

// The empty-fractal test of looping runs: probes the plane along its
// diagonal and counts changes of the iteration count. Too few: the next
// method of the loop (set up as for drawing it, with its own window and
// parameters), or new random parameters, are probed in turn.
void SkipEmptyFractal(DrawState& S, FormulaSlot& fs) {
  std::string err;
  for (;;) {
    formulaForEmptyTest(S);
    const int t = static_cast<int>(S.t);
    S.SkipFract = 0;
    double last = -1;
    const double limit = *S.SkipLongFract;
    // The walk is bounded: a deeply zoomed window (tiny dx) would otherwise
    // probe for a very long time.
    long probes = 0;
    for (double v = S.xmin;; v += 10 * S.dx) {
      S.c0 = S.d0 = v;
      for (int k = 0; k < 2; ++k) {
        double out = 0;
        OpResult r = callOp(S, S.abssis, t, out, err);
        if (r == OpResult::failed) methodStop(fmt("function for method %d is missing ; returned: ", t) + err);
        if (r == OpResult::text) methodStop(fmt("function for method %dx returned: ", t) + err);
        if (k == 0) S.d0 = std::sin(v);
        if (S.colorf != last && S.colorf > 1 && S.colorf < S.maxiter) {
          S.SkipFract += 1;
          last = S.colorf;
        }
      }
      if (v >= -S.xmin || S.SkipFract > limit || !(S.dx > 0) || ++probes >= 100000) break;
    }
    // A user step that raised an error makes the plane look empty: the user
    // is told why instead.
    if (S.SkipFract <= limit && S.stepFail) {
      std::string why = S.stepErr;
      S.stepFail = false;
      S.stepErr.clear();
      methodStop(fmt("function for method %d failed ; returned: ", t) + why);
    }
    if (S.SkipFract <= limit) {
      S.a = S.axb.value_or(0);
      printLine(" looks like an empty fractal. skiping");
      bool parLoop = S.par1 == "LOOP" || S.par2.value_or("") == "RANDOM" || S.par3.value_or("") == "RANDOM";
      if (!S.FunRandom || parLoop) {
        // The next image of the run replaces this one: its whole set-up, so
        // that the probe looks at its own plane.
        prepareNextImage(S, fs);
        if (!S.fract) return;
      } else {
        fractParRandom(S);
        fractPar(S);
      }
      // The formula is parsed anew for the new parameters, unless it was
      // built into a kernel already.
      if (!S.fractalFormula) S.fractFormula.clear();
    } else {
      FractStart(S);
      FractStart2(S);
    }
    if (EndLoop(S) || S.SkipFract > limit) break;
  }
}

// The ring loop: rings (curves) or rows (fractals) until the image is done.
void RingLoop(DrawState& S) {
  S.ite = S.ixe;
  S.NotFirstLine = false;
  const int part = static_cast<int>(S.part);
  // A quarter or tile of a split image: its rings and the points of each
  // ring. Halves are taken with floor, so that odd counts end too.
  const vorl::TileGrid grid = splitGrid(S);
  const bool quarter = part >= 1 && part <= grid.count() && S.fract;
  vorl::Quarter q{};
  bool cutEnd = false, cutStart = false;  // the part ends before the ring's end; starts after its start
  if (quarter) {
    q = vorl::tileOf(splitBounds(S), grid, part);
    cutEnd = (part - 1) % grid.cols != grid.cols - 1;
    cutStart = (part - 1) % grid.cols != 0;
    S.zye = q.rings.last;
    if (q.rings.first > 1) {
      S.z = q.rings.first - 1;
      S.b += S.z;
      S.j += S.stepy * S.z;
      S.d0 += S.dy * S.z;
    }
    // A text part starts its first ring on its third line, as the device's
    // rows do.
    if (!S.Im && S.filedout && !S.clImage) std::fputc('\n', S.filedout);
  }
  if (argIs(S, 6, "debug") || S.ringDebug)
    printLine(fmt(" part=%d: rot_cycl=%d, rot_cyclh=%d, z=%d, zye=%d, ixb=%d, ixm=%d, ixe=%d, iyb=%d, iym=%d, iye=%d",
                  part, int(S.rot_cycl), int(S.rot_cyclh), int(S.z), int(S.zye), int(S.ixb), int(S.ixm),
                  int(S.ixe), int(S.iyb), int(S.iym), int(S.iye)));
  const bool fract = bool(S.fract);
  const bool ringAnim = S.gifImageOut != nullptr;
  const bool arg6 = argsAt(S, 6).has_value();
  const bool model = S.flat_rot || S.compareSame;
  double nextQuestion = S.zye;
  for (;;) {
    S.it = 0;
    VorlImage(S);
    if (cutEnd) S.ite = q.points.last;
    if (cutStart) {
      S.it = q.points.first - 1;
      S.a += S.it;
      S.i += S.step * S.it;
      S.c0 += S.dx * S.it;
    }
    if (S.clImage) {
      // The row on the OpenCL device: the points the host would draw, with
      // the angles and the point counter stepped as the host steps them.
      const double limit = ringLimit(S), ite = S.ite, step = S.step, stepy = S.stepy;
      double i = S.i, j = S.j, it = S.it, n = 0;
      do {
        i += step;
        j += stepy;
        it += 1;
        n += 1;
      } while (!(i >= limit || it >= ite) && step > 0 && n < 1e7);
      S.clRowN = n;
      clRow(S);
      S.i = i;
      S.j = j;
      S.it = it;
      S.a += n;
    } else {
      const double limit = ringLimit(S);
      const double ite = S.ite;
      if (model) {
        // The flat rotation and the comparison record every point.
        do {
          VorlCycle(S);
          S.it += 1;
          gl3DCoord(S, static_cast<int>(S.it));
        } while (!(S.i >= limit || S.it >= ite) && S.step > 0);
      } else if (!(fract && fractalRing(S, limit, ite))) {
        do {
          VorlCycle(S);
          S.it += 1;
        } while (!(S.i >= limit || S.it >= ite) && S.step > 0);
      }
    }
    if (ringAnim) AnimImageFrame(S);
    // A worker that failed ends the split image now, not after this quarter.
    if (S.ppe) splitCheckWorkers(S);
    if (!fract && S.z == 125 && S.Im && !S.traceOnly) {
      ImageName(S);
      WriteJpeg(S.Im, S.imagename.value_or(""), S.recipe);
    }
    // The end of the image: a closed curve, or the last ring.
    if (!fract && S.c == S.a && S.d == S.b && !S.cyclefull) break;
    if (S.z >= S.zye) {
      if (fract || S.loop || arg6) break;
      if (S.z >= nextQuestion) {
        // Ask whether to stop; end of console input counts as "q". Any other
        // answer lets the curve go on until it closes (asked again after as
        // many rings once more).
        printText(" q ends the image, Enter draws on until the curve closes: ");
        auto answer = readLine();
        if (!answer || *answer == "q") break;
        nextQuestion = S.z + std::max(1.0, S.zye);
      }
    }
  }
  if (fract) {
    // The last row launched on the device; its value file closes.
    clImageEnd(S);
    printText(fmt(" - %lldsec ", whole(vorlTime() - S.timeCalcB)));
    if (S.cnctime > 0)
      printLine(fmt("%gsec, %giterations, medium complex calculation time : %g", S.cnctime, S.cnctimen,
                    S.cnctimen != 0 ? S.cnctime / S.cnctimen : 0.0));
  } else if (S.FunRandom) {
    if (S.z == S.zye)
      printLine(" ");
    else
      printText(fmt(" z=%lld", whole(S.z)));
  }
}

// Completes the image from its upper-left quarter by reflection.
void MirrorImage(DrawState& S) {
  gdImagePtr im = S.Im;
  const int zy = static_cast<int>(S.iye - 20);
  const int rc = static_cast<int>(S.rot_cycl);
  const int ax = static_cast<int>(S.axb.value_or(0));
  gdImageAlphaBlending(im, 0);
  for (int r = 1; r <= zy; ++r)
    for (int q = 1; q <= rc; ++q) {
      int c = gdImageGetPixel(im, q + ax, r + 20);
      gdImageSetPixel(im, q + ax, 2 * zy - r + 21, c);
      gdImageSetPixel(im, 2 * rc - q + 1 + ax, r + 20, c);
      gdImageSetPixel(im, 2 * rc - q + 1 + ax, 2 * zy - r + 21, c);
    }
}

// The caption: product name and maker credit in white, in a bold serif font
// found through fontconfig; without such a font there is no caption.
void Caption(DrawState& S) {
  gdImagePtr im = S.Im;
  int white = static_cast<int>(S.white.value_or(gdTrueColor(255, 255, 255)));
  int x = static_cast<int>(S.screensize.value_or(S.xw) / 2 - 10);
  const double yd = S.cyclenum - S.repeatnum + 30;
  if (!(yd >= 0 && yd < gdImageSY(im) + 20)) return;
  const int y = static_cast<int>(yd);
  static const char* kCaption = "Vorlgraf - by the Vorlgraf developers";
  static int fontState = 0;  // 0 unknown, 1 usable, -1 none
  if (fontState == 0) fontState = gdFTUseFontConfig(1) ? 1 : -1;
  if (fontState > 0) {
    int brect[8];
    char* err = gdImageStringFT(im, brect, white, const_cast<char*>("DejaVu Serif:bold"), 11.0, 0.0, x, y + 12,
                                const_cast<char*>(kCaption));
    if (!err) return;
    fontState = -1;
  }
}

// Steps 6 to 12 of an image: bounds, then the image itself (drawn, reused or
// recoloured).
void drawImage(DrawState& S) {
  // 6. Diagnostics.
  auto modeWord = rawArg(S, static_cast<int>(S.optionS));
  if (modeWord && *modeWord == "debug") printText(fmt(" [%lld] : ", whole(S.cyclenum - S.repeatnum)));
  // 7. Rows and columns.
  S.zye = S.cyclenum - S.repeatnum;
  double ss2 = S.ss2.value_or(S.s);
  double size = S.screensize.value_or(S.xw);
  if (S.MirrorQuater) {
    S.zye = std::floor(S.zye / 2);
    S.rot_cycl = ss2 < 1 ? std::floor(size / 2) : std::floor(S.rot_cycl * 7 / 13);
    S.rot_cyclh = std::floor(S.rot_cycl / 2);
  } else if (ss2 < 1) {
    S.rot_cycl = size;
    S.rot_cyclh = std::floor(S.rot_cycl / 2);
  }
  S.iyb = 21;
  S.iye = 20 + S.zye;
  S.iym = 20 + std::floor(S.zye / 2);
  // 8. A split image: the part files of an earlier run go.
  const bool split = S.cpu > 1 && S.fract && !(S.recolor && !S.out2txt);
  if (split && !S.recolor) splitImageBegin(S);
  // 9. Rows on the OpenCL device: kernel, jobs, value file, first point.
  if (clWanted(S) && !clLeaveToProcessor(S)) clImageBegin(S);
  // 10.
  double axb = S.axb.value_or(0);
  S.ixb = axb + 1;
  S.ixe = axb + S.rot_cycl;
  S.ixm = axb + S.rot_cyclh;
  // 11. The workers of a split image; this process draws quarter 1.
  if (split && !S.recolor) VorlWorkers(S);
  // 12. The image.
  const bool reuse = argIs(S, 6, "reuse");
  if (reuse) {
    ImageName(S);
    std::string err;
    if (gdImagePtr loaded = loadImageChecked(S.imagename.value_or(""), err, ImageKind::jpeg)) {
      if (S.Im) gdImageDestroy(S.Im);
      S.Im = loaded;
    } else if (!err.empty()) {
      printMessage(err);
    }
  } else if (S.recolor && !S.out2txt) {
    RecolorImage(S);
  } else if (!(S.cpu > 1 && (S.out2txt || S.tilec > 0))) {
    // (Text parts and tiles are all drawn by workers.)
    const bool onDevice = S.clImage;
    const double t0 = vorlTime();
    RingLoop(S);
    S.calcRtime = vorlTime() - t0;
    // Rows drawn on the device do not pass the host's point count.
    if (onDevice) S.imagePoints = 0;
    FailedPointsEnd(S);
  }
  // 13. The other quarters: the wait and the merge.
  if (split) splitImageEnd(S);
}

void advanceParameters(DrawState& S);

// Steps 14 to 20: mirroring, caption, saving and showing, animation frames,
// looping formula parameters.
void finishImage(DrawState& S, bool ringAnim) {
  const bool reuse = argIs(S, 6, "reuse");
  // 14. Mirroring.
  if (S.MirrorQuater && S.Im && S.part < 2) MirrorImage(S);
  // 15. Caption. (A tile's part never holds it: it lies below the rows the
  // merge copies, and the merged image gets its own.)
  if (S.Im && !S.recolor && !(S.tilec > 0 && S.part >= 1)) Caption(S);
  // 16. Finish, save, show.
  if (!reuse)
    VorlImage2(S);
  else
    SetContinue(S);
  if (ringAnim) AnimImageEnd(S);
  // 17. The flat rotation and the comparison of the 3D model.
  if (S.flat_rot || S.compareSame) modelAfterImage(S);
  // 18. Run animation.
  if (S.animgif) AnimRunFrame(S);
  advanceParameters(S);
}

// Step 20: looping formula parameters.
void advanceParameters(DrawState& S) {
  for (int n = 1; n <= 10; ++n) {
    if (!S.fparl[n]) continue;
    double v = S.fpar[n].value_or(0) + *S.fparl[n];
    if (v > gFunN) v = 1;
    S.fpar[n] = v;
    printText(" par" + std::to_string(n) + "=" + shortNum(v) + " ");
  }
  // Parameters that were not given keep the value in force (a drawn one).
  std::optional<double>* dst[10] = {&S.fpar1, &S.fpar2, &S.fpar3, &S.fpar4, &S.fpar5,
                                    &S.fpar6, &S.fpar7, &S.fpar8, &S.fpar9, &S.fpar10};
  for (int n = 1; n <= 10; ++n)
    if (S.fpar[n]) *dst[n - 1] = S.fpar[n];
}

// The rings this process would trace of the current fractal image: all of
// them; quarter 1 of a split image; none when workers draw every part.
double tracedRings(const DrawState& S) {
  double zye = S.cyclenum - S.repeatnum;
  if (S.MirrorQuater) zye = std::floor(zye / 2);
  const bool split = S.cpu > 1 && !(S.recolor && !S.out2txt);
  if (!split) return zye;
  if (S.out2txt || S.tilec > 0) return 0;
  return std::min(vorl::halfRings(static_cast<int>(zye)) + 1.0, zye);
}

// An image of another shard, after its preparation: what the drawing and
// finishing of it would leave for the next image.
void skipImage(DrawState& S) {
  printText(" skipped");
  // VorlImage2: the colour for the next drawing, and whether to go on.
  if (S.Im) S.color = gdImageColorResolve(S.Im, 1, 1, 1);
  if (S.screensaver) printLine("");
  SetContinue(S);
  advanceParameters(S);
}

// A screen saver whose every draw fails would otherwise report failures
// forever.
constexpr int kMaxFailedInARow = 100;

}  // namespace

bool EndLoop(DrawState& S) {
  if (S.par1 == "LOOP" && S.t1 >= S.methodmax) return true;
  if (S.t1 == 0) return true;
  if (S.t1 <= 1 && S.tloop == -1) return true;
  const bool fract = bool(S.fract);
  if (S.par2.value_or("") == "LOOP" && !(S.x1 > 0 && S.x1 <= 250) && !(S.FractParam || (fract && S.x_0 >= 250)))
    return true;
  if (S.par3.value_or("") == "LOOP" && (S.y1 == S.x1 - 3 || S.y1 <= 0 || S.y1 > 250) &&
      !(S.FractParam || (fract && S.y_0 >= 250)))
    return true;
  return false;
}

bool CheckCycle(DrawState& S) {
  if (S.z >= S.cyclenum - S.repeatnum) return true;
  if (S.cyclefull) return false;
  if (S.z > 100 && S.c == S.a && S.d == S.b) return true;
  // The second captured 3D point of this ring equals that of ring 2.
  const size_t z = S.z > 0 && S.z < 1e7 ? static_cast<size_t>(S.z) : 0;
  if (S.z > 100 && z < S.glXYZ.size() && S.glXYZ.size() > 2 && S.glXYZ[z].size() > 2 && S.glXYZ[2].size() > 2 &&
      S.glXYZ[z][2][0] == S.glXYZ[2][2][0] && S.glXYZ[z][2][1] == S.glXYZ[2][2][1])
    return true;
  if (S.z > 700 && std::fabs(S.c - S.a) == 1 && std::fabs(S.d - S.b) == 1) return true;
  return false;
}

void VorlDraw(DrawState& S) {
  // Images are written under "images"; it is created when missing.
  {
    struct stat st;
    if (stat("images", &st) != 0) mkdir("images", 0777);
  }
  // Colouring from stored point data (merge and recolour) uses the same
  // per-point colouring as the image pass.
  S.ColorPostColour = [](DrawState& s) -> double {
    VorlColor(s);
    return 0;
  };
  FormulaSlot formula;
  int failedInARow = 0;
  // The place of the image in the run (a shard draws its share of them).
  long long place = 0;
  do {
    // 1.
    S.timeCalcB = vorlTime();
    bool ringAnim = false;
    const bool drawIt = !(S.shardn > 0) || place % static_cast<long long>(S.shardn) == static_cast<long long>(S.shardi);
    ++place;
    try {
      // 2.-4. The image's method, parameters and first point; in looping
      // runs the empty-fractal test.
      prepareNextImage(S, formula);
      S.displayPars = true;
      if (S.fract && S.loop && S.SkipLongFract) SkipEmptyFractal(S, formula);
      if (!drawIt) {
        // Another shard draws it: prepared as for drawing (so that the seed
        // sequence and the loops advance as in the whole run), not drawn.
        // A curve closes where its points say, so its rings are traced (for
        // the ring colours of the next image), but nothing is written.
        if (!S.fract) {
          S.traceOnly = true;
          drawImage(S);
          S.traceOnly = false;
        } else {
          advanceRingColours(S, tracedRings(S));
        }
        skipImage(S);
        continue;
      }
      // 5. Per-image animation.
      auto raw5 = rawArg(S, 5);
      ringAnim = raw5 && *raw5 == "animgif";
      if (ringAnim) AnimImageBegin(S);
      drawImage(S);
      failedInARow = 0;
    } catch (const MethodError& e) {
      // A method that cannot be drawn ends a single image run; a method loop
      // or the screen saver reports it and goes on with the next image.
      splitAbandon(S);
      if (!S.loop) throw;
      if (S.clImage) clImageAbandon(S);
      if (ringAnim) AnimImageEnd(S);
      printMessage(e.what());
      if (++failedInARow >= kMaxFailedInARow)
        vorlStop(fmt("%d images in a row could not be drawn; the run stops. Last: %s", failedInARow, e.what()));
      S.f = EndLoop(S) ? "n" : "y";
      continue;
    }
    finishImage(S, ringAnim);
  } while (S.f.value_or("") != "n");
  restoreFormulaSlot(S, formula);
  AnimRunEnd(S);
  // The OpenCL objects live until the last image is done.
  if (S.UseCL) clRelease(S);
}

void VorlImageEnd(DrawState& S) {
  if (!S.screensaver) return;
  const int mm = static_cast<int>(S.methodmax);
  if (S.t0.size() < static_cast<size_t>(mm) + 1) S.t0.resize(mm + 1, 0);
  int t = static_cast<int>(S.t);
  if (t >= 1 && t <= mm) S.t0[t] = S.t1;
  std::string base = ReplaceJpg(S.imagepath, "");
  for (int n = 1; n <= mm; ++n) {
    if (!(S.t0[n] > 0)) continue;
    std::string from = base + fmt("s%lld.jpg", whole(S.t0[n]));
    std::string to = base + fmt("s0%d.jpg", n);
    std::rename(from.c_str(), to.c_str());
  }
}

#include "methods/setup.hpp"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "cli/args.hpp"
#include "colour/scheme.hpp"
#include "colour/shade.hpp"
#include "engine/draw.hpp"
#include "ext/lua_glue.hpp"
#include "host/imagefile.hpp"
#include "host/output.hpp"
#include "host/runfiles.hpp"
#include "methods/fractal.hpp"
#include "methods/ranges.hpp"

// The window's model reset (interactive window). Weak: a run without the
// window code linked in simply has nothing to clear.
void image3Dclear(DrawState& S) __attribute__((weak));

namespace fractal {
// Whether a pre-step cell holds one of the operators mfo[1..5] (fractal catalogue).
bool preStepIsOperator(DrawState& S, int pre);
}  // namespace fractal

namespace {

double rnd(double n) { return vorlRandom(n); }

// A method number (or other whole number) as the messages show it.
std::string whole(double v) { return fmt("%.15g", v); }

std::optional<double> argNumber(const DrawState& S, int n) {
  auto a = argsAt(S, n);
  if (!a) return std::nullopt;
  return toNumber(*a);
}

// The image library is not loaded in text-output mode without a split run.
bool gdLoaded(const DrawState& S) { return !S.outext.has_value(); }

bool contains(const std::optional<std::string>& s, const char* key) {
  return s && s->find(key) != std::string::npos;
}

void replaceImage(gdImagePtr& slot, gdImagePtr im) {
  if (slot && slot != im) gdImageDestroy(slot);
  slot = im;
}

gdImagePtr loadPngFile(const std::string& path) {
  std::string err;
  gdImagePtr im = loadImageChecked(path, err, ImageKind::png);
  if (!im && !err.empty()) printMessage(err);
  return im;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

// ---- canvas ------------------------------------------------------------------

// Canvas and centre as fractions of the width (470/1024 and 420/1024).
void setCanvas(DrawState& S) {
  // The default canvas stays 890 x 550 for every image of the run: once it has
  // set screensize to 890, later images must not take the 890 for a size given
  // on the command line (that would make them 890 x 667 on an 890 x 550 image).
  if (!S.screensize || S.canvasDefault) {
    S.canvasDefault = true;
    S.xw = 890;
    S.screensize = 890;
    S.yh = 550;
    S.x = 420;
    S.y = 320;
    return;
  }
  double w = *S.screensize;
  S.xw = w;
  S.yh = std::floor(0.75 * w);
  S.y = std::floor(0.41015625 * w);
  S.x = std::floor(0.458984375 * w);
}

// ---- step 4: the image ---------------------------------------------------------

void prepareImage(DrawState& S) {
  if (!gdLoaded(S)) {
    ImageName(S);
    if (S.filedout) std::fclose(S.filedout);
    if (S.partTextSlot >= 0) {
      std::remove(replacingTempName(S.imagename.value_or("")).c_str());
      forgetFile(static_cast<int>(S.partTextSlot));
      S.partTextSlot = -1;
    }
    S.filedout = nullptr;
    if (!S.imagename) return;
    if (S.part >= 1) {
      // A worker's part is written under a temporary name and renamed when
      // complete, so that a stopped worker never leaves a part that looks
      // whole; a stop signal removes it.
      const std::string tmp = replacingTempName(*S.imagename);
      S.partTextSlot = removeOnStop(tmp);
      S.filedout = std::fopen(tmp.c_str(), "w");
      if (!S.filedout) {
        forgetFile(static_cast<int>(S.partTextSlot));
        S.partTextSlot = -1;
      }
    } else {
      S.filedout = std::fopen(S.imagename->c_str(), "w");
    }
    return;
  }
  int w = static_cast<int>(S.xw), h = static_cast<int>(S.yh.value_or(550));
  bool sizeDiffers = S.Im && (gdImageSX(S.Im) != w || gdImageSY(S.Im) != h);
  // The background copy im_s and the projection image im_p serve the window
  // and the 3D model. A plain run never draws on them, and copying an all-black
  // im_s onto a black Im changes nothing, so such a run keeps Im alone.
  const bool copies = bool(S.flat_rot) || bool(S.gl3D) || bool(S.compareSame);
  if (!S.Im || sizeDiffers || (copies && !S.im_s)) {
    replaceImage(S.Im, gdImageCreateTrueColor(w, h));
    replaceImage(S.im_s, copies ? gdImageCreateTrueColor(w, h) : nullptr);
    replaceImage(S.im_p, copies ? gdImageCreateTrueColor(w, h) : nullptr);
    S.ColorsCount = 0;
    if (!S.Im || (copies && (!S.im_s || !S.im_p)))
      vorlStop(fmt("canvas size %d x %d cannot be allocated", w, h));
  } else {
    int black = gdImageColorAllocate(S.Im, 0, 0, 0);
    if (S.ColorsCount < 4000 && black >= 0) {
      gdImageFilledRectangle(S.Im, 0, 0, w, h, black);
    } else {
      replaceImage(S.Im, gdImageCreateTrueColor(w, h));
      S.ColorsCount = 0;
    }
  }
  auto a6 = argsAt(S, 6);
  if (S.im_s && !(a6 && *a6 == "nosave")) gdImageCopy(S.Im, S.im_s, 1, 1, 1, 1, w, h);
}

// ---- step 10: orbit methods ------------------------------------------------------

void setElements(DrawState& S, int n) {
  S.elements.assign(2 * static_cast<size_t>(n) + 1, 0);
  for (int q = 1; q <= n; ++q) {
    S.elements[2 * q - 1] = q - 1;
    S.elements[2 * q] = q;
  }
}

void keepStepScale(DrawState& S) {
  if (!S.ss2) S.ss2 = S.s2 ? *S.s2 : S.s;
}

void orbitSetup(DrawState& S) {
  int t = static_cast<int>(S.t);
  S.zcoord = (S.zcord == 0 && t == 1798) ? 4 : S.zcord;
  S.repeatnum = S.cyclenum - 100;
  S.c0 = S.d0 = 0;
  S.xm = 0;
  S.ym = -300;
  S.rotcycle = S.pi / 2;
  S.rot_cycl = 158;
  S.xd = 2 * S.x;
  S.yd = 2 * S.y;
  S.iz = 0.014285714285714285;
  setElements(S, 158);
  MethodRanges m = methodRanges(t, S.k, S.l);
  if (m.ix) S.ix = *m.ix;
  if (m.iy) S.iy = *m.iy;
  if (m.orbitXm) S.xm = *m.orbitXm;
  if (m.orbitYm) S.ym = *m.orbitYm;
  if (m.roty) S.roty = *m.roty;
  keepStepScale(S);
  S.fract = false;
}

// ---- steps 11-28: fractal methods --------------------------------------------------

void fractalSetup(DrawState& S) {
  int t = static_cast<int>(S.t);
  S.xm = S.ym = S.xm2 = S.ym2 = 0;
  S.timeCalc = S.cnctime = S.cnctimen = 0;
  S.fract = true;
  S.zcoord = S.zcord == 0 ? 3 : S.zcord;

  MethodRanges m = methodRanges(t, S.k, S.l);
  S.fractN = m.fractN;
  if (!S.screensaver) S.repeatnum = 700;
  S.fractS = m.fractS;
  if (m.fractSXm) S.xm = *m.fractSXm;
  if (m.fractSYm) S.ym = *m.fractSYm;
  if (m.hasWindow) {
    S.xm = m.xm;
    S.ym = m.ym;
    S.xm2 = m.xm2;
    S.ym2 = m.ym2;
  }
  if (m.colorR) S.colorR = *m.colorR;

  applyWindowEdges(S);

  S.cyclenum = 1100;
  if (auto a10 = argsAt(S, 10)) {
    auto v = toNumber(*a10);
    S.s2 = v ? *v : S.s;
  }
  keepStepScale(S);
  fractResolution(S);

  ColorNumSet(S);
  if (S.xm != 0)
    printLine(fmt("xm = %f ym = %f xm2 = %f ym2 = %f colorR = %d incs = %f", S.xm, S.ym, S.xm2, S.ym2,
                  static_cast<int>(S.colorR), S.xms));
  if (S.colorR == 234) {
    S.redr = rnd(200);
    S.redr2 = rnd(50) + 3;
    S.greenr = rnd(200);
    S.bluer = rnd(200);
    printColorSeeds(S, true);
  }

  if (S.FractParam) {
    S.ix = S.r1 / 2;
    S.iy = S.l / 2;
  } else if (m.ix && m.iy) {
    S.ix = *m.ix;
    S.iy = *m.iy;
  }
  S.fract = true;
  S.i0x = S.ix;
  S.i0y = S.iy;
  S.fpar01 = S.fpar1.value_or(0);
  S.fpar02 = S.fpar2.value_or(0);
  S.fpar03 = S.fpar3.value_or(0);

  S.xmin = -1.75 + S.xm;
  FractStart(S);
  if (S.MirrorQuater) S.xmin = S.xmin * 51 / 43;

  if (S.recolor) loadRecolorImage(S);

  if (S.colorToIr > 1) S.colorI.clear();
  MakeColorTable(S);
  ColorTableFinish(S);
  FractStart2(S);
  if (S.colorToIr > 1) {
    ColorTransitionRun(S);
    throw VorlExit{0};
  }

  if (S.testloop) {
    S.test = S.test.value_or(0) + 1;
    if (*S.test > 10) S.test = 0;
  }
  fractParRandom(S);
  fractPar(S);
  if (S.ColorSort > 0) ColorSortTable(S);
  if (S.Im) DrawColorStrip(S);
}

// ---- step 29: curve methods --------------------------------------------------------

void curveSetup(DrawState& S) {
  int t = static_cast<int>(S.t);
  if (t >= 1651 && t <= 1664 && !S.rot_y) S.roty = 35;
  keepStepScale(S);
  S.fract = false;
  S.colorF = 0;
  ColorNumSet(S);
  fractParRandom(S);
  setElements(S, static_cast<int>(S.rot_cycl));
}

// ---- steps 30-35 ----------------------------------------------------------------------

void modelStart(DrawState& S) {
  if (!(S.gl3D || S.flat_rot || S.compareSame)) return;
  S.glColor = {0, 0, 0};
  S.glX0 = S.a - S.x0;
  S.glY0 = std::floor(S.b / 1.2) - S.y0;
  if (!S.flat) S.glZ0 = 20 * std::sin(S.j);
  if (S.glXYZ.size() < 2) S.glXYZ.resize(2);
  if (S.glXYZ[1].size() < 3) S.glXYZ[1].resize(3, {0, 0, 0});
  S.glXYZ[1][1] = {S.glX0, S.glY0, S.glZ0};
  S.xrot = S.xspeed = S.yrot = S.yspeed = S.zrot = S.zspeed = S.zd = 0;
  if (S.gl3D) {
    glClearColor(0, 0, 0, 0.5f);
    glClearIndex(0);
    glClearAccum(0, 0, 0, 0);
    if (image3Dclear) image3Dclear(S);
    if (S.imDebug) printLine(" " + whole(S.k) + "," + whole(S.l) + " : " + fmt("%.14g,%.14g", S.ix, S.iy));
  }
}

void backgroundAndColours(DrawState& S) {
  if (!S.Im) return;
  S.black = gdImageColorResolve(S.Im, 0, 0, 0);
  S.white = gdImageColorResolve(S.Im, 255, 255, 255);
  if (!S.fract && argsAt(S, 5)) {
    // A dark random background, flood-filled from the centre.
    std::optional<double> before = S.color;
    gdImageAlphaBlending(S.Im, 1);
    int col = 0;
    do {
      col = gdImageColorResolve(S.Im, static_cast<int>(rnd(80)), static_cast<int>(rnd(90)),
                                static_cast<int>(rnd(100)));
    } while (before && col == *before);
    gdImageColorTransparent(S.Im, col);
    gdImageFill(S.Im, static_cast<int>(S.x), static_cast<int>(S.y), col);
    gdImageAlphaBlending(S.Im, 0);
  }
  gdImageSetThickness(S.Im, 1);
}

void ringColourCounters(DrawState& S) {
  double before = S.pixcol;
  do {
    S.pixcol = 2 + rnd(250);
    S.pixcolg = 2 + rnd(250);
    S.pixcolb = 2 + rnd(250);
  } while (S.pixcol == before || S.pixcol == S.pixcolg || S.pixcolg == S.pixcolb);
}

void patternCells(DrawState& S) {
  S.fractal.clear();
  S.fracta.clear();
  if (S.t != 1823) return;
  size_t mid = static_cast<size_t>(S.rot_cyclh);
  S.fractal.assign(mid + 1, Flag());
  S.fractal[mid] = true;
  if (!S.screensaver) S.repeatnum = 700;
}

// ---- fractParRandom pieces -----------------------------------------------------------

bool given(const DrawState& S, int n) { return S.fpar[n].has_value(); }
bool givenZero(const DrawState& S, int n) { return S.fpar[n] && *S.fpar[n] == 0; }

// A random function number 2 to 27.
double randomFunction() { return std::floor(rnd(26) + 0.5) + 1; }

std::string funName(const std::optional<double>& v) {
  if (v && *v >= 1 && *v <= gFunN && *v == std::floor(*v)) return mfns[static_cast<int>(*v)];
  return v ? whole(*v) : "nil";
}
std::string opName(const std::optional<double>& v) {
  if (v && *v >= 1 && *v <= 5 && *v == std::floor(*v)) return mfos[static_cast<int>(*v)];
  return v ? whole(*v) : "nil";
}

void cycleParameters(DrawState& S) {
  auto at = [&](int pos) -> double& {
    if (S.ParA.size() <= static_cast<size_t>(pos)) S.ParA.resize(pos + 1, 0);
    return S.ParA[pos];
  };
  auto has = [&](int pos) { return pos >= 1 && static_cast<size_t>(pos) < S.ParA.size() && S.ParA[pos] != 0; };
  for (int n = 1; n <= 10; ++n) {
    if (n == 3) continue;
    const auto& v = S.fpar[n];
    if (v && *v == std::floor(*v)) {
      // Images without a whole-number parameter move jj below 1 (a looping
      // parameter can become whole later); such positions are never read.
      if (S.jj >= 1) at(static_cast<int>(S.jj)) = n;
      S.jj += 1;
    }
  }
  S.jj -= 1;
  S.ji += 1;
  auto swap = [&](int p, int q) {
    int a = static_cast<int>(S.ParA[p]), b = static_cast<int>(S.ParA[q]);
    S.ParP = S.fpar[a] ? S.fpar[a] : std::nullopt;
    S.fpar[a] = S.fpar[b];
    S.fpar[b] = S.ParP;
  };
  for (int m = 2; m <= 10; ++m)
    if (has(m) && has(m - 1)) swap(m - 1, m);
  if (S.ji == S.jj - 1) {
    int last = static_cast<int>(S.jj) - 1;
    if (has(1) && has(last)) swap(1, last);
    S.ji = 0;
  }
}

void randomParameters(DrawState& S) {
  int t = static_cast<int>(S.t);
  if (t == 1710) {
    // Formula numbers with an entry in mfi; none in 2..250 leaves them as they are.
    bool any = false;
    for (int n = 2; n <= 250 && !any; ++n) any = S.mfi.has(n);
    if (!any) return;
    for (auto* p : {&S.fpar1, &S.fpar2}) {
      double v = 0;
      do v = std::floor(rnd(249) + 0.5) + 1;
      while (!S.mfi.has(static_cast<int>(v)));
      *p = v;
    }
    return;
  }
  if (t == 2699 || t == 2706 || fractal::preStepIsOperator(S, S.lastPreStep)) S.FractCombo = true;
  if ((t >= 2706 && t <= 2709) || t == 2714 || t == 2716 || t == 2717 || t == 2719) S.FractCombo2 = true;
  if ((t >= 2710 && t <= 2713) || t == 2715) S.FractCombo3 = true;
  if (t == 1711 || t == 1712) S.ComboVorl = true;
  bool combo = bool(S.FractCombo), combo2 = bool(S.FractCombo2), combo3 = bool(S.FractCombo3);
  bool vorl = bool(S.ComboVorl);

  // A parameter given as an option keeps its value, but its draw is made all
  // the same: the draws after it do not depend on which parameters are given
  // (an image drawn again with its drawn parameters given draws the same).
  auto draw = [&](int n, double v) {
    if (!given(S, n)) fparField(S, n) = v;
  };
  if (!S.fpar1 || combo || vorl || combo2) {
    rnd(24);
    draw(1, randomFunction());
    draw(2, randomFunction());
  }
  if (combo2 || t == 2713 || vorl) draw(3, std::floor(rnd(4) + 0.8) + 1);
  if (vorl) draw(4, std::floor(rnd(4) + 0.8) + 1);
  if (combo3 || vorl)
    for (int n = 7; n <= 10; ++n) draw(n, randomFunction());
  if (!combo3) {
    if (combo || combo2 || vorl) draw(5, randomFunction());
    if (combo2 || vorl) draw(6, randomFunction());
  }
  if (vorl) {
    std::string line = " -par1=" + funName(S.fpar1);
    if (givenZero(S, 2)) S.fpar2.reset();
    else line += " -par2=" + funName(S.fpar2);
    line += " -par3=" + opName(S.fpar3) + " -par4=" + opName(S.fpar4);
    line += " -par5=" + funName(S.fpar5);
    if (givenZero(S, 6)) S.fpar6.reset();
    else line += " -par6=" + funName(S.fpar6);
    line += " -par7=" + funName(S.fpar7);
    if (givenZero(S, 8)) S.fpar8.reset();
    else line += " -par8=" + funName(S.fpar8);
    line += " -par9=" + funName(S.fpar9);
    if (givenZero(S, 10)) S.fpar10.reset();
    else line += " -par10=" + funName(S.fpar10);
    printLine(line);
  }
}

// ---- adaptive zoom ----------------------------------------------------------------------

enum class ZoomKind { width, shrinkThenWidth, shrink };
struct ZoomRow {
  double fromXmd;  // the row applies when xmd >= fromXmd
  ZoomKind kind;
  double q;        // divisor of the remaining width, or of all four increments
  bool print;
};
constexpr ZoomRow kZoom[] = {
    // xmd >=  kind                         q      print
    {3.2,  ZoomKind::width,           30,   true},
    {3.1,  ZoomKind::width,           27,   true},
    {3,    ZoomKind::width,           24,   true},
    {2.9,  ZoomKind::width,           22,   true},
    {2.6,  ZoomKind::width,           20,   true},
    {2.35, ZoomKind::shrinkThenWidth, 1.15, true},
    {2.15, ZoomKind::shrink,          1.2,  false},
    {2,    ZoomKind::shrink,          1.25, false},
    {1.9,  ZoomKind::shrink,          1.3,  false},
};

// Both edges move inwards by the remaining width divided by q.
void zoomByWidth(DrawState& S, double q) {
  S.xms = (3.25 - S.xmd) / q;
  S.yms = (2.5 - S.ymb + S.ym2b) / q;
  S.xm2s = -S.xms;
  S.ym2s = -S.yms;
}

void shrinkIncrements(DrawState& S, double q) {
  S.xms /= q;
  S.yms /= q;
  S.xm2s /= q;
  S.ym2s /= q;
}

// ---- fractal resolution by canvas width ------------------------------------------------

struct ResolutionRow {
  double screensize;
  double columns;  // rot_cycl
  double repeat;   // repeatnum
  double cycles;   // cyclenum
};
constexpr ResolutionRow kResolution[] = {
    // screensize  columns  repeatnum  cyclenum
    {1024,         800,     400,       1100},
    {1440,         1100,    100,       1100},
    {2048,         1400,    60,        1500},
};

}  // namespace

std::optional<double>& fparField(DrawState& S, int n) {
  switch (n) {
    case 1: return S.fpar1;
    case 2: return S.fpar2;
    case 3: return S.fpar3;
    case 4: return S.fpar4;
    case 5: return S.fpar5;
    case 6: return S.fpar6;
    case 7: return S.fpar7;
    case 8: return S.fpar8;
    case 9: return S.fpar9;
    default: return S.fpar10;
  }
}

// ---------------------------------------------------------------------------------------

void VorlParBegin(DrawState& S) {
  VorlParArgs(S);
  // The image as a single run draws it: the method, diameter, radius and
  // step in force, and from here on the image's own random sequence.
  S.imageT = S.t;
  S.imageX = S.x;
  S.imageY = S.y;
  S.imageS = S.s;
  vorlImageStream(2);
  S.startTime = vorlTime();
  S.f = "0";
  S.step = S.s * S.pi / S.rot_cycl;
  S.z = 0;
  setCanvas(S);
}

void firstPoint(DrawState& S) {
  if (S.FunRandom) {
    S.c = S.a;
    S.d = S.b;
    return;
  }
  int t = static_cast<int>(S.t);
  double out[2] = {0, 0};
  const OpTable<Op>* tabs[2] = {&S.abssis, &S.yord};
  const char* axis[2] = {"x", "y"};
  // With a formula from the command line the x operation of the image is
  // the formula driver's (method 2800), as for the points after this one.
  const bool formula = S.cmfu && S.abssis.inRange(t) && S.abssis.inRange(2800);
  for (int q = 0; q < 2; ++q) {
    std::string err;
    switch (callOp(S, *tabs[q], q == 0 && formula ? 2800 : t, out[q], err)) {
      case OpResult::ok: break;
      case OpResult::failed:
        methodStop("function for method " + whole(t) + " is missing" + (err.empty() ? "" : " ; returned: " + err));
      case OpResult::text: methodStop("function for method " + whole(t) + axis[q] + " returned: " + err);
    }
  }
  S.c = out[0];
  S.d = out[1];
}

void FractStart(DrawState& S) {
  S.d0 = -1.25 + S.ym;
  S.dx = (1.5 + S.xm2 - S.xmin) / S.rot_cycl;
  S.dy = (1.25 + S.ym2 - S.d0) / (S.cyclenum - S.repeatnum);
}

void FractStart2(DrawState& S) {
  S.xmin = S.xmin - S.dx;
  S.c0 = S.xmin;
  S.d0 = S.d0 - S.dy;
  S.colorf = 0;
  S.old_x = 0;
}

void adaptZoom(DrawState& S) {
  if (contains(argsAt(S, 6), "zoomin")) {
    S.xms = (3.25 - S.xmd) / S.xmzi;
    S.xm2s = -S.xms;
    S.yms = (2.5 - S.ymb + S.ym2b) / S.xmzi;
    S.ym2s = -S.yms;
    return;
  }
  for (const ZoomRow& row : kZoom) {
    if (!(S.xmd >= row.fromXmd)) continue;
    switch (row.kind) {
      case ZoomKind::width: zoomByWidth(S, row.q); break;
      case ZoomKind::shrink: shrinkIncrements(S, row.q); break;
      case ZoomKind::shrinkThenWidth:
        shrinkIncrements(S, row.q);
        S.xms = (3.25 - S.xmd) / 20;
        if (-S.xm2s < S.xms) {
          S.yms = (2.5 - S.ymb + S.ym2b) / 20;
          S.xm2s = -S.xms;
          S.ym2s = -S.yms;
        } else {
          S.xms = -S.xm2s;
        }
        break;
    }
    if (row.print) printText(fmt(" xms = %f, yms = %f, ", S.xms, S.yms));
    return;
  }
}

void applyWindowEdges(DrawState& S) {
  if (S.xmb + S.xms != 0) {
    if (S.yms != 0 && S.xm2s != 0) {
      S.xmd = S.xmb - S.xm2b;
      adaptZoom(S);
    }
    S.xm = S.xmb + S.xms;
    S.xmb = S.xm;
  }
  if (S.ymb + S.yms != 0) {
    S.ym = S.ymb + S.yms;
    S.ymb = S.ym;
  }
  if (S.xm2b + S.xm2s != 0) {
    S.xm2 = S.xm2b + S.xm2s;
    S.xm2b = S.xm2;
  }
  if (S.ym2b + S.ym2s != 0) {
    S.ym2 = S.ym2b + S.ym2s;
    S.ym2b = S.ym2;
  }
}

void fractResolution(DrawState& S) {
  double size = S.screensize.value_or(890);
  double ss2 = S.ss2.value_or(S.s);
  for (const ResolutionRow& row : kResolution) {
    if (size != row.screensize) continue;
    S.rot_cycl = row.columns;
    S.step = ss2 * S.pi / row.columns;
    S.repeatnum = row.repeat;
    S.cyclenum = row.cycles;
    return;
  }
  if (size > 1400) {
    double yh = S.yh.value_or(std::floor(0.75 * size));
    S.rot_cycl = yh;
    S.step = ss2 * S.pi / yh;
    S.repeatnum = 50;
    S.cyclenum = yh;
    return;
  }
  S.rot_cycl = 628;
  S.cyclenum = 1100;
}

std::string loadRecolorImage(DrawState& S) {
  std::string name;
  auto a7 = argsAt(S, 7);
  if (contains(a7, "file:")) {
    name = replaceAll(*a7, "file:", "");
  } else {
    ImageName(S);
    name = S.imagename.value_or("");
  }
  gdImagePtr im = nullptr;
  std::string t1 = whole(S.t1);
  const std::string tries[3] = {
      ReplaceJpg(name, ".png"),
      replaceAll(name, t1 + ".jpg", "0" + t1 + ".png"),
      replaceAll(name, t1 + ".jpg", "00" + t1 + ".png"),
  };
  if (gdLoaded(S)) {
    std::string tried;
    for (const std::string& p : tries) {
      if (name.empty() || tried.find("\"" + p + "\"") != std::string::npos) continue;
      tried += (tried.empty() ? "\"" : ", \"") + p + "\"";
      if ((im = loadPngFile(p))) break;
    }
    // Recolouring needs the saved image: without it there is nothing to
    // recolour, and a blank image must not be written over the user's file.
    if (!im && !S.out2txt)
      methodStop(name.empty() ? std::string("recolor: no image named to recolour")
                              : "recolor: no image to recolour; tried " + tried);
  }
  if (im) {
    replaceImage(S.Im, im);
    printLine("recolor" + t1 + " " + name + " " + whole(gdImageSX(im)) + "," + whole(gdImageSY(im)));
    if (!S.out2txt) GetColorAfromImage(S);
    return name;
  }
  if (gdLoaded(S))
    replaceImage(S.Im, gdImageCreateTrueColor(static_cast<int>(S.xw), static_cast<int>(S.yh.value_or(550))));
  if (!S.out2txt && S.args.size() > 6) S.args[6] = std::string();
  return {};
}

void fractParRandom(DrawState& S) {
  if (S.FunCycle) cycleParameters(S);
  if (S.FunRandom) randomParameters(S);
}

void VorlPar(DrawState& S) {
  // 1. Seed.
  S.randombase = S.timeMs * std::fabs(std::cos(vorlTime() / 10000)) / 79;
  vorlReseed();

  // 2. Ring colours, drawn from the image's own sequence (its first part;
  // the second starts once the method and sizes are known).
  vorlImageStream(1);
  if (S.screensaver) {
    for (double n = rnd(3); n > 0; --n) rnd(250);
    S.redm = 20 + rnd(230);
    S.greenm = rnd(210);
    S.bluem = 10 + rnd(220);
    S.repeatnum = rnd(600);
  } else {
    S.redm = 125;
    S.greenm = 177;
    S.bluem = 190;
    S.repeatnum = rnd(argNumber(S, 5).value_or(64));
  }

  // 3.-4. Method, sizes, canvas; the image.
  VorlParBegin(S);
  prepareImage(S);

  // 5. Geometry.
  S.x0 = S.x;
  S.y0 = S.y;
  S.r = S.y;
  S.m = 15;
  S.k = S.r - S.r1;
  S.pixcol = 2;
  S.j = S.i = S.z = 0;
  S.c0 = S.d0 = S.e0 = S.step;
  S.i = S.step;
  S.j = S.step - S.step * S.r / S.r1;

  // 6. First point.
  firstPoint(S);

  // 7. Progress pieces.
  if (S.part < 2 && (S.FunRandom || S.par1 == "LOOP")) {
    if (S.UsrFunN && *S.UsrFunN > 1) printText(" UserFunc1=" + whole(*S.UsrFunN) + " ");
    if (S.fract && S.sfn > 1) printText("sFunc1=" + whole(S.sfn) + " ");
    if (S.imDebug)
      printText(fmt(" k=%i, l=%i, ix=%f, iy=%f, c0=%f, d0=%f, a=%i, b=%i\n", static_cast<int>(S.k),
                    static_cast<int>(S.l), S.ix, S.iy, S.c0, S.d0, static_cast<int>(S.a), static_cast<int>(S.b)));
  }

  // 8. Defaults for every method.
  S.xd = S.x;
  S.yd = S.y;
  S.xm = S.ym = 0;
  S.rotcycle = 2 * S.pi;
  S.rot_cycl = 628;
  S.roty = S.rot_y ? *S.rot_y : 10;

  // 9. Range settings.
  switch (methodKind(static_cast<int>(S.t))) {
    case RangeKind::orbit: orbitSetup(S); break;
    case RangeKind::fractal: fractalSetup(S); break;
    default: curveSetup(S); break;
  }

  // 30.-35.
  modelStart(S);
  backgroundAndColours(S);
  ringColourCounters(S);
  S.rot_cyclh = S.rot_cycl / 2;
  S.rot_cycl1 = S.rot_cycl + 1;
  patternCells(S);
  S.axb = (S.s < 1 || argsAt(S, 6)) ? 4 : S.x - S.rot_cyclh;
  S.stepy = S.step - S.step * S.r / S.r1;
  // The point before the first one is that of a fresh run, not the last
  // point of the image before: an image of a loop is the image its method
  // draws alone (no line from where the last one ended).
  S.a = 0;
  S.b = 0;
}

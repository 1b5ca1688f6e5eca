// The interactive window: a state machine stepped by a 10 ms timer, redraws
// and keys, all on the toolkit's one thread.
#include "view/window.hpp"

#include <GL/gl.h>
#include <GL/glu.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "cli/args.hpp"
#include "cli/text.hpp"
#include "engine/draw.hpp"
#include "host/inputfile.hpp"
#include "host/output.hpp"
#include "methods/setup.hpp"
#include "view/model.hpp"
#include "view/platform.hpp"

namespace {

using cli::has;
using cli::numberAfter;

std::string arg(const DrawState& S, int n) { return argsAt(S, n).value_or(""); }

bool arg6Has(const DrawState& S, const char* w) { return has(arg(S, 6), w); }
bool arg6Is(const DrawState& S, const char* w) { return arg(S, 6) == w; }

long long whole(double v) { return static_cast<long long>(std::floor(v)); }

bool exitAsked(const DrawState& S) { return arg6Is(S, "exit") || arg(S, 7) == "exit"; }

bool isCellPattern(const DrawState& S) { return !S.fractal.empty(); }

// The spin time the user gave ("spin<n>" in argument 6 or 7), if any.
std::optional<double> spinGiven(const DrawState& S) {
  const std::string a6 = arg(S, 6), a7 = arg(S, 7);
  if (has(a6, "spin")) {
    std::string t = a6;
    if (size_t p = t.find("draw"); p != std::string::npos) t.erase(p, 4);
    if (auto v = numberAfter(t, "spin")) return *v;
  }
  if (has(a7, "spin"))
    if (auto v = numberAfter(a7, "spin")) return *v;
  return std::nullopt;
}

double spinSeconds(const DrawState& S) { return spinGiven(S).value_or(90); }

void clearScene(DrawState& S) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslated(0, 0, -500);
  glRotated(S.roty.value_or(10), 0, 1, 0);
}

void glState() {
  glShadeModel(GL_SMOOTH);
  glClearColor(0, 0, 0, 0.5f);
  glClearDepth(1);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_COLOR_MATERIAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}

void emitPoint(const DrawState& S, int n) {
  const size_t z = S.z >= 0 && S.z < S.glXYZ.size() ? static_cast<size_t>(S.z) : 0;
  if (n < 1 || z == 0 || static_cast<size_t>(n) >= S.glXYZ[z].size()) return;
  const auto& p = S.glXYZ[z][n];
  glVertex3d(p[0], p[1], p[2]);
}

bool cellOn(const DrawState& S, double m) {
  if (!(m >= 0 && m < static_cast<double>(S.fractal.size()))) return false;
  return bool(S.fractal[static_cast<size_t>(m)]);
}

// After the redraw that follows a full-screen switch (F10): the window takes
// the keys again and the timer its normal course.
void endScreenSwitch(DrawState& S) {
  if (S.screenF10 <= 0) return;
  winOps().focus();
  S.screenF10 = 0;
  S.space = false;
}

// One ring (curve) or row (fractal) drawn into the window and the model.
void drawRing(DrawState& S) {
  const bool fract = bool(S.fract);
  const bool cells = isCellPattern(S);
  // a.
  if (fract) {
    if (S.DebugLog)
      if (FILE* f = std::fopen("debug2.log", "a")) {
        std::fprintf(f, " [%lld] : ", whole(S.z));
        std::fclose(f);
      }
    glRowSegmentStart(S);
  } else {
    glColor3d(S.glColor[0], S.glColor[1], S.glColor[2]);
  }
  // b.
  S.zd = S.xrot = S.yrot = S.zrot = 0;
  glBegin(GL_LINES);
  // c. One image-pass step a point; a joined point is a segment from the
  // point before.
  int it = 0;
  long guard = 0;
  bool prevJoined = false;  // fractal rows: the point before was drawn
  do {
    ++it;
    const double prevColorf = S.colorf;
    VorlCycle(S);
    gl3DCoord(S, it);
    if (S.shortLine) {
      // The segment first: the colour segments of a fractal row then raise
      // the point before when its count repeats (it takes the new colour).
      // In a row, a point left undrawn is raised out of sight: no segment
      // starts there.
      if ((!fract || prevJoined) && (!cells || (cellOn(S, S.ord) && cellOn(S, S.ord - 1)))) {
        emitPoint(S, it);
        emitPoint(S, it + 1);
      }
      if (fract) glRowSegmentPoint(S, it, prevColorf);
    }
    prevJoined = bool(S.shortLine);
    S.it = it;
  } while (!(S.i > S.rotcycle) && S.step > 0 && ++guard < 1000000);
  if (fract) glRowSegmentEnd(S, it);
  // d.
  if (S.imDebug) {
    const size_t zz = S.z >= 0 && S.z < S.glXYZ.size() ? static_cast<size_t>(S.z) : 0;
    if (zz && static_cast<size_t>(it + 1) < S.glXYZ[zz].size()) {
      const auto& p = S.glXYZ[zz][it + 1];
      glColor3d(1, 1, 1);
      glVertex3d(p[0] - 1, p[1], p[2] - 1);
      glVertex3d(p[0] + 1, p[1], p[2] - 1);
      glVertex3d(p[0], p[1] - 1, p[2] - 1);
      glVertex3d(p[0], p[1] + 1, p[2] - 1);
    }
    S.space = true;
  }
  // e.
  glEnd();
  glCloseRing(S);
  if (S.imDebug) printText(fmt(" cycle %lld: %g %g : ", whole(S.z), S.i, S.j));
  // f.
  if (S.morph) {
    clearScene(S);
    model3Dimage(S, static_cast<double>(S.glXYZ.size()) - 1);
  } else if (S.spindraw) {
    S.roty = S.roty.value_or(10) + 1;
    clearScene(S);
    model3Dimage(S, S.z);
  }
  // g.
  if (!fract && !cells && std::fmod(S.z, 3) == 0) VorlCycle(S);
}

void finishDrawing(DrawState& S) {
  // 10.
  S.method_Par = 4;
  VorlImage2(S);
  const bool stop = S.f.value_or("") == "n";
  if (stop) {
    S.method_Par = 6;
    VorlImageEnd(S);
    printText(" ");
  }
  const bool compare = bool(S.compareSame);
  const bool rot = arg6Has(S, "rot");
  if (compare || rot) drawingToProjection(S);
  if (rot) {
    S.printScreen = true;
    if (S.method_Par != 6) S.method_Par = 5;
    winOps().redraw();
    return;
  }
  // The run has stopped: the last model turns only for a spin time the
  // user gave, and stays then.
  const bool spinAtEnd = stop && spinGiven(S) && !arg6Is(S, "nospin") && S.z < 9000;
  if (stop && !spinAtEnd) return;
  if (!stop) S.method_Par = 5;
  S.revealN = 1;
  const double drawTime = vorlTime() - S.timeCalcB;
  if (arg6Has(S, "diag")) printText(fmt(" diag: draw time - %lld", whole(drawTime)));
  S.startRot = 0;
  if (S.vorlLog) std::fclose(S.vorlLog);
  S.vorlLog = std::fopen("vorl.log", "a");
  if (S.vorlLog) std::fprintf(S.vorlLog, "%lld, diag: draw time - %lld", whole(S.t), whole(drawTime));
  if (spinAtEnd) {
    S.finalSpin = true;
    S.RotateTimer = vorlTime() + spinSeconds(S);
    S.yspeed = 0.8;
    S.xspeed = 0.1;
    return;
  }
  if (arg6Has(S, "loop")) {
    printText(fmt("z%lld. ", whole(S.tz.value_or(0))));
    S.tz = S.tz.value_or(0) + 1;
  }
  if (!arg6Is(S, "nospin") && S.z < 9000) {
    S.RotateTimer = vorlTime() + spinSeconds(S);
    S.yspeed = 0.8;
    S.xspeed = 0.1;
  }
}

DrawState* current = nullptr;

}  // namespace

// A new drawing starts on a cleared scene, seen from 500 units away.
void image3Dclear(DrawState& S) { clearScene(S); }

bool slideMode(const DrawState& S) { return has(arg(S, 5), "slide"); }

bool windowMode(const DrawState& S) {
  if (slideMode(S)) return true;
  for (int n = 5; n <= 20; ++n) {
    const std::string a = arg(S, n);
    if (has(a, "gl") || has(a, "GL")) return true;
  }
  return false;
}

void viewStartupOptions(DrawState& S) {
  const std::string a6 = arg(S, 6);
  for (const char* w : {"z3d", "depth"})
    if (auto v = numberAfter(a6, w)) S.zcord = *v;
  if (has(arg(S, 5), "compare") || has(a6, "compare")) S.compareSame = true;
}

void windowOptions(DrawState& S) {
  const std::string a6 = arg(S, 6);
  if (has(a6, "flat")) {
    S.flat = true;
  } else if (a6 == "debug") {
    S.imDebug = true;
    S.RotDebug = true;
  } else if (a6 == "dbgrt") {
    S.RotDebug = true;
  } else if (has(a6, "rot")) {
    if (auto v = numberAfter(a6, "rot")) S.roty = S.rot_y = *v;
  } else if (has(a6, "spindraw")) {
    S.spindraw = true;
  } else if (has(a6, "morph")) {
    S.morph = true;
  } else if (has(a6, "log")) {
    S.DebugLog = true;
  }
}

void glSetup(DrawState& S) {
  const double w = S.screensize.value_or(S.xw), h = S.yh.value_or(550);
  glViewport(0, 0, static_cast<int>(w), static_cast<int>(h));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(80, w / (h > 0 ? h : 1), 1, 5000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glState();
}

void windowResize(DrawState&, int w, int h) {
  if (h <= 0) h = 1;
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(80, static_cast<double>(w) / h, 1, 5000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void windowTick(DrawState& S) {
  const double now = vorlTime();
  // 1.
  if (S.screenF10 > 0) {
    if (now >= S.screenF10) winOps().redraw();
    return;
  }
  if (S.fullscreen) winOps().focus();
  // 2.
  if (S.calculating) return;
  // 3.
  S.xrot += S.xspeed;
  S.yrot += S.yspeed;
  S.zrot += S.zspeed;
  // 4.
  // (The spin of the last model after the run has stopped ends the same
  // way, and the window stays in the stopped state.)
  if ((S.method_Par == 5 || S.finalSpin) && now >= S.RotateTimer) {
    S.xspeed = S.yspeed = S.zspeed = 0;
    if (S.finalSpin)
      S.finalSpin = false;
    else
      S.method_Par = 0;
    if (arg6Has(S, "diag")) printText(fmt(", %lld rotation steps ;\n", whole(S.startRot)));
    if (S.vorlLog) {
      std::fprintf(S.vorlLog, ", %lld rotation steps ;\n", whole(S.startRot));
      std::fclose(S.vorlLog);
      S.vorlLog = nullptr;
    }
  }
  // 5.
  if (S.space || S.method_Par >= 5) {
    if (S.method_Par == 6 && exitAsked(S) && !S.finalSpin) {
      winOps().leave();
      return;
    }
    const bool moving = S.xspeed != 0 || S.yspeed != 0 || S.zspeed != 0 || S.zd != S.zd0 || S.printScreen ||
                        S.method_Par == 7 || S.method_Par == 8;
    if (moving && (S.method_Par != 7 || (S.RotateTimer != 0 && now >= S.RotateTimer))) winOps().redraw();
    return;
  }
  // 6.
  if (S.method_Par == 0) {
    S.method_Par = 1;
    S.timeCalcB = now;
    const bool showing = slideMode(S) || has(arg(S, 5), "glimport");
    try {
      // A slide only needs the run number and the canvas: no method is
      // prepared for it.
      if (slideMode(S))
        VorlParBegin(S);
      else
        VorlPar(S);
      BuildRecipe(S);
    } catch (const MethodError& e) {
      printMessage(e.what());
      // Slides and imports show saved images: the method need not draw.
      if (!showing) {
        S.method_Par = (!S.loop || EndLoop(S)) ? 6 : 0;
        return;
      }
    }
    if (arg6Has(S, "random")) {
      S.zcoord = 5;
      S.tz = std::floor(vorlRandom(1699) + 1);
      printText(fmt("z%lld. ", whole(*S.tz)));
    }
    if (slideMode(S)) {
      prepareSlide(S);
    } else if (has(arg(S, 5), "glimport")) {
      S.method_Par = 8;
      S.RotateTimer = 0;
      S.z = 0;
      winOps().redraw();
    } else {
      S.method_Par = 2;
    }
    return;
  }
  // 7.
  if (S.stage_color == 0 && S.method_Par == 2) {
    S.stage_color = 1;
    VorlImage(S);
    S.stage_color = 2;
    return;
  }
  // 8.
  if (S.image_step == 0 && S.stage_color == 2 && S.method_Par == 2) {
    S.image_step = 1;
    winOps().redraw();
    return;
  }
  // 9.
  if (S.stage_color == 3 && S.method_Par < 4) {
    if (CheckCycle(S)) S.method_Par = 3;
    S.stage_color = 0;
  }
  // 10.
  if (S.method_Par == 3) finishDrawing(S);
}

void windowRedraw(DrawState& S) {
  const bool s = bool(S.space);
  // 2.
  if (s || S.method_Par >= 5 || S.printScreen) {
    if (S.screenF10 > 0 && !S.fullscreen) glSetup(S);
    if (S.method_Par > 6) {
      if (S.method_Par == 7)
        SlideShow(S);
      else
        S.z < 1 ? ImageImport(S) : ImageImportLoop(S);
      return;
    }
    clearScene(S);
  }
  // 3.
  if (s || S.image_step == 1 || S.method_Par >= 5 || S.printScreen) {
    glTranslated(0, 0, S.zd);
    glRotated(S.xrot, 1, 0, 0);
    glRotated(S.yrot, 0, 1, 0);
    glRotated(S.zrot, 0, 0, 1);
    S.zd0 = S.zd;
  }
  // 4.
  if (s || S.method_Par >= 5 || S.printScreen) {
    if (S.z > 9000) {
      // The finished model is not drawn again; a full-screen switch waits
      // for nothing more.
      endScreenSwitch(S);
      return;
    }
    S.calculating = true;
    S.startRot += 1;
    double rings = S.z;
    if (S.morph)
      rings = static_cast<double>(S.glXYZ.size()) - 1;
    else if (S.image_step > 0 || S.stage_color > 0)
      rings = S.z - 1;
    model3Dimage(S, rings);
    endScreenSwitch(S);
    if (S.printScreen) {
      S.printScreen = false;
    } else {
      S.calculating = false;
      return;
    }
  }
  // 5.
  if (S.z == 0) return;
  S.calculating = true;
  // 6.
  if (S.image_step == 1 || S.image_step == 2) {
    drawRing(S);
    // h.
    if (CheckCycle(S)) {
      S.image_step = 0;
      S.stage_color = 3;
      if (S.imDebug) S.space = false;
    } else if (S.image_step == 1) {
      if (isCellPattern(S) || S.imDebug) {
        S.image_step = 0;
        S.stage_color = 3;
      } else {
        VorlImage(S);
        S.image_step = 2;
        winOps().redraw();
      }
    } else if (S.image_step == 2) {
      if (S.stage_color == 2) S.stage_color = 3;
      S.image_step = 0;
    }
  }
  // 7.
  if (S.image_step == 0) S.calculating = false;
}

std::string helpFilePath(const DrawState& S) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string prog = S.arg.empty() ? std::string() : S.arg[0];
  std::vector<fs::path> places;
  if (const size_t cut = prog.find_last_of('/'); cut != std::string::npos)
    places.push_back(fs::path(prog.substr(0, cut + 1)) / "vorlhelp.txt");
  // A program started through the search path has no folder in arg[0].
  if (auto exe = fs::read_symlink("/proc/self/exe", ec); !ec) places.push_back(exe.parent_path() / "vorlhelp.txt");
  for (const auto& p : places)
    if (fs::is_regular_file(p, ec)) return p.string();
  return "vorlhelp.txt";
}

void addFavourite(DrawState& S) {
  for (size_t k = 1; k < S.favPar.size(); ++k)
    if (S.favPar[k][0] && *S.favPar[k][0] == S.t) return;
  const double d = std::floor(S.r1 / 2), r = std::floor(S.l / 2);
  S.favPar.push_back({S.t, d, r});
  const std::string line = fmt("%lld %lld %lld\n", whole(S.t), whole(d), whole(r));
  // One write of the whole line: the screen saver never reads half a line.
  if (FILE* f = std::fopen("favorite.lst", "a")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

void windowKey(DrawState& S, int key) {
  auto zeroMotion = [&] {
    S.zd = 0;
    S.xrot = S.yrot = S.zrot = 0;
    S.xspeed = S.yspeed = S.zspeed = 0;
  };
  auto endDrawing = [&] {
    if (S.method_Par == 2) S.method_Par = 3;
    if (S.method_Par > 1 && S.method_Par < 6) {
      S.z = 9001;
      S.image_step = 0;
      S.stage_color = 0;
      S.space = false;
    }
    if (S.method_Par == 5 || S.finalSpin) S.RotateTimer = 0;
  };
  auto colours = [&](int by) {
    S.maxiter = S.colorR;
    S.colorR = S.maxiter + by;
    if (S.args.size() > 5 && argsAt(S, 5)) {
      std::string a5 = *argsAt(S, 5);
      const std::string old = fmt("%lld", whole(S.maxiter));
      if (size_t p = a5.find(old); p != std::string::npos) a5.replace(p, old.size(), fmt("%lld", whole(S.colorR)));
      S.args[5] = a5;
    }
    S.maxiter = S.colorR;
    printText(fmt("ColorR = %lld ", whole(S.colorR)));
  };
  switch (key) {
    case kKeySpace:
      S.space = !S.space;
      zeroMotion();
      break;
    case kKeyEnter: S.xspeed = S.yspeed = S.zspeed = 0; break;
    case 'q':
    case 'Q': winOps().leave(); break;
    case kKeyEsc:
      S.method_Par = 6;
      if (S.fullscreen) {
        S.fullscreen = false;
        winOps().fullscreen(false);
      }
      break;
    case kKeyF1: {
      InputText file(helpFilePath(S));
      if (!file.err.empty()) printMessage(file.err);
      std::istream& in = file.in;
      std::string text, line;
      while (std::getline(in, line)) text += "\n" + line;
      if (!text.empty()) winOps().message("Help", text);
      break;
    }
    case kKeyF2: addFavourite(S); break;
    case kKeyF5: {
      const double next = S.t + 1;
      if (S.args.size() > 1) S.args[1] = fmt("%lld", whole(next));
      S.par1 = fmt("%lld", whole(next));
      printText(fmt(" arg1 = %lld", whole(S.t)));
      endDrawing();
      break;
    }
    case kKeyF6: endDrawing(); break;
    case kKeyF7: colours(-1); break;
    case kKeyF8: colours(1); break;
    case kKeyF9:
      if (S.zcoord != 5.0 || !S.tz) {
        S.zcoord = 5;
        S.tz = 1;
      } else {
        S.tz = *S.tz + 1;
        if (*S.tz > S.methodmax) S.tz = 1;
      }
      break;
    case kKeyF10:
      S.space = true;
      zeroMotion();
      S.fullscreen = !S.fullscreen;
      winOps().fullscreen(bool(S.fullscreen));
      S.screenF10 = vorlTime() + 2;
      winOps().focus();
      break;
    case kKeyF11:
      drawingToProjection(S);
      S.printScreen = true;
      break;
    case 'l':
      S.light = !S.light;
      if (S.light)
        glEnable(GL_LIGHTING);
      else
        glDisable(GL_LIGHTING);
      break;
    case 'f':
      S.filter += 1;
      if (S.filter > 3) S.filter = 1;
      break;
    case kKeyPageUp: S.zd -= 2; break;
    case kKeyPageDown: S.zd += 2; break;
    case kKeyUp: S.xspeed -= 0.01; break;
    case kKeyDown: S.xspeed += 0.01; break;
    case kKeyLeft: S.yspeed -= 0.01; break;
    case kKeyRight: S.yspeed += 0.01; break;
    case kKeyHome: S.zspeed -= 0.01; break;
    case kKeyEnd: S.zspeed += 0.01; break;
    default: break;
  }
}

void VorlWindow(DrawState& S) {
  current = &S;
  S.gl3D = true;
  windowOptions(S);
  if (arg6Is(S, "full")) S.fullscreen = true;
  WinHandlers h;
  h.tick = [] { windowTick(*current); };
  h.draw = [] { windowRedraw(*current); };
  h.key = [](int k) { windowKey(*current, k); };
  h.resize = [](int w, int hh) { windowResize(*current, w, hh); };
  h.map = [] {
    glState();
    const GLfloat ambient[] = {0.5f, 0.5f, 0.5f, 1}, diffuse[] = {1, 1, 1, 1}, position[] = {0, 0, 2, 1};
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT1, GL_POSITION, position);
    glEnable(GL_LIGHT1);
  };
  std::string why;
  const int w = static_cast<int>(S.screensize.value_or(S.xw)), hh = static_cast<int>(S.yh.value_or(550));
  if (!winOpen(w, hh, slideMode(S), h, why)) vorlStop(why);
  glSetup(S);
  if (S.fullscreen) winOps().fullscreen(true);
  winMainLoop();
  if (S.vorlLog) std::fclose(S.vorlLog);
  S.vorlLog = nullptr;
  current = nullptr;
  if (!S.windowFailure.empty()) vorlStop(S.windowFailure);
}

// The slide show (saved images one after another, each with its name written
// on it) and the image import (a saved image as a relief, every colour a
// depth).
#include <GL/gl.h>
#include <GL/glu.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "cli/text.hpp"
#include "engine/draw.hpp"
#include "host/imagefile.hpp"
#include "host/output.hpp"
#include "view/platform.hpp"
#include "view/window.hpp"

namespace {

using cli::has;
using cli::numberAfter;

std::string arg(const DrawState& S, int n) { return argsAt(S, n).value_or(""); }

long long whole(double v) { return static_cast<long long>(std::floor(v)); }

// A run that does not loop shows or imports its one image; a looping run
// goes on until its loop ends.
bool sequenceEnded(DrawState& S) { return !S.loop || EndLoop(S); }

// The image file `name`, or null with why it gave none in `why`.
gdImagePtr load(const std::string& name, std::string& why) {
  std::string err;
  gdImagePtr im = loadImageChecked(name, err);
  if (im) return im;
  if (!err.empty())
    why = err;
  else if (access(name.c_str(), R_OK) != 0)
    why = name + ": " + std::strerror(errno);
  else
    why = name + ": not a readable image";
  return nullptr;
}

// A slide that cannot be shown is named. A run of one slide then ends (with
// status 1 when the window has closed); a loop goes on with the next one.
void slideMissing(DrawState& S, const std::string& why) {
  const std::string msg = "the slide cannot be shown: " + why;
  if (!S.loop) {
    S.windowFailure = msg;
    S.method_Par = 6;
    winOps().leave();
    return;
  }
  printMessage(msg);
  S.method_Par = sequenceEnded(S) ? 6 : 0;
}

void releaseSlide(DrawState& S) {
  if (S.im_sl) gdImageDestroy(S.im_sl);
  S.im_sl = nullptr;
}

// The image's pixels for glDrawPixels: RGB bytes, bottom row first.
std::vector<unsigned char> glPixels(gdImagePtr im) {
  const int w = gdImageSX(im), h = gdImageSY(im);
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
  size_t k = 0;
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) {
      const int c = gdImageGetTrueColorPixel(im, x, y);
      px[k++] = static_cast<unsigned char>(gdTrueColorGetRed(c));
      px[k++] = static_cast<unsigned char>(gdTrueColorGetGreen(c));
      px[k++] = static_cast<unsigned char>(gdTrueColorGetBlue(c));
    }
  return px;
}

// The file name on the image: light grey, a bold serif at 16 points, near
// the lower left corner. Without such a font the slide has no caption.
void caption(gdImagePtr im, const std::string& text) {
  static int fontState = 0;  // 0 unknown, 1 usable, -1 none
  if (fontState == 0) fontState = gdFTUseFontConfig(1) ? 1 : -1;
  if (fontState < 0) return;
  int brect[8];
  const int fg = gdImageColorResolve(im, 250, 250, 250);
  char* err = gdImageStringFT(im, brect, fg, const_cast<char*>("DejaVu Serif:bold"), 16.0, 0.0, 50,
                              gdImageSY(im) - 10, const_cast<char*>(text.c_str()));
  if (err) fontState = -1;
}

}  // namespace

void prepareSlide(DrawState& S) {
  // 1.
  ImageName(S);
  std::string name = S.imagename.value_or("");
  S.spinNumber = numberAfter(arg(S, 5), "slide").value_or(1);
  S.RotateTimer = vorlTime() + S.spinNumber;
  releaseSlide(S);
  // 2.
  const std::string a6 = arg(S, 6);
  if (size_t p = a6.find("file:"); p != std::string::npos) {
    name = a6.substr(p + 5);
    const std::string run = fmt("%lld", whole(S.t1));
    if (size_t j = name.find(".jpg"); j == std::string::npos)
      name += run + ".jpg";
    else
      name.replace(j, 4, run + ".jpg");
  }
  // 3.
  std::string why;
  gdImagePtr im = load(name, why);
  if (!im && has(name, ".jpg")) {
    std::string png = name, pngWhy;
    png.replace(png.find(".jpg"), 4, ".png");
    im = load(png, pngWhy);
    if (im) name = png;
    why += "; " + pngWhy;
  }
  if (!im) {
    slideMissing(S, why);
    return;
  }
  S.im_sl = im;
  S.imagename = name;
  // 4.
  S.method_Par = 7;
  if (arg(S, 5) == "slide0") {
    S.RotateTimer = 0;
    winOps().redraw();
  }
}

void SlideShow(DrawState& S) {
  // 1.
  if (S.t1 == 0 || !S.im_sl) return;
  // 2.
  S.calculating = true;
  gdImagePtr im = S.im_sl;
  const int w = gdImageSX(im), h = gdImageSY(im);
  printText(fmt("%lld %s %d,%d ", whole(S.t1), S.imagename.value_or("").c_str(), w, h));
  // 3.
  const int cw = static_cast<int>(S.screensize.value_or(S.xw)), ch = static_cast<int>(S.yh.value_or(550));
  glViewport(0, 0, cw, ch);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // 4.
  caption(im, S.imagename.value_or(""));
  // 5.
  std::vector<unsigned char> px = glPixels(im);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluOrtho2D(0, cw, 0, ch);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glRasterPos2i(0, std::max(0, ch - h));
  glDrawPixels(w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  glEnable(GL_DEPTH_TEST);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  winOps().swap();
  // 6.
  S.method_Par = sequenceEnded(S) ? 6 : 0;
  S.calculating = false;
}

void ImageImport(DrawState& S) {
  // 1.
  if (S.t1 == 0) return;
  S.calculating = true;
  // 2.
  ImageName(S);
  const std::string name = S.imagename.value_or("");
  releaseSlide(S);
  // The PNG first (it holds the drawing without the JPEG's losses).
  std::string file = ReplaceJpg(name, ".png"), why, jpegWhy;
  gdImagePtr im = load(file, why);
  if (!im) {
    im = load(name, jpegWhy);
    file = name;
    why += "; " + jpegWhy;
  }
  if (!im) {
    // Nothing to import for this run: on to the next one.
    printLine(fmt("%lld %s: no image to import (%s)", whole(S.t1), name.c_str(), why.c_str()));
    S.method_Par = sequenceEnded(S) ? 6 : 0;
    S.calculating = false;
    return;
  }
  S.im_sl = im;
  S.importFile = file;
  S.importSegments = 0;
  const int w = gdImageSX(im), h = gdImageSY(im);
  printText(fmt("%lld %s %d,%d ", whole(S.t1), file.c_str(), w, h));
  // 3. The palette strip of row 1.
  if (S.colorA.size() < 257) S.colorA.resize(257, std::nan(""));
  for (auto* v : {&S.glCr, &S.glCg, &S.glCb})
    if (v->size() < 257) v->resize(257, 0);
  for (int n = 1; n <= 256 && n < w && h > 1; ++n) {
    const int c = gdImageGetTrueColorPixel(im, n, 1);
    const int r = gdTrueColorGetRed(c), g = gdTrueColorGetGreen(c), b = gdTrueColorGetBlue(c);
    if (r + g + b > 3) {
      S.colorA[n] = gdTrueColor(r, g, b);
      S.glCr[n] = r / 256.0;
      S.glCg[n] = g / 256.0;
      S.glCb[n] = b / 256.0;
    }
    if (!std::isnan(S.colorA[n])) S.colorI.set(static_cast<long long>(S.colorA[n]), n);
  }
  // 4.
  S.z = 0;
  S.glX0 = S.glY0 = S.glZ0 = 0;
  S.y = h - 1;
  ImageImportLoop(S);
}

void ImageImportLoop(DrawState& S) {
  gdImagePtr im = S.im_sl;
  if (!im) return;
  // 1.
  S.calculating = true;
  const int w = gdImageSX(im);
  const double last = S.y - 20 < 1 ? 0 : S.y - 20;
  bool cut = false;
  // 2.
  while (S.y >= last && S.y >= 0 && !cut) {
    S.z += 1;
    const size_t z = static_cast<size_t>(S.z);
    if (S.glXYZ.size() <= z) S.glXYZ.resize(z + 1);
    for (auto* v : {&S.glCzr, &S.glCzg, &S.glCzb})
      if (v->size() <= z) v->resize(z + 1);
    if (S.longN.size() <= z) S.longN.resize(z + 1, 0);
    auto& row = S.glXYZ[z];
    row.assign(1, {0, 0, 0});
    auto& cr = S.glCzr[z];
    auto& cg = S.glCzg[z];
    auto& cb = S.glCzb[z];
    cr.assign(2, 0);
    cg.assign(2, 0);
    cb.assign(2, 0);
    const double Y = S.z - S.y0;
    int s = 1;
    S.longN[z] = 2;
    cr[1] = cg[1] = cb[1] = 2.0 / 256;
    auto segColour = [&](int k, double r, double g, double b) {
      if (static_cast<int>(cr.size()) <= k) {
        cr.resize(k + 1, 0);
        cg.resize(k + 1, 0);
        cb.resize(k + 1, 0);
      }
      cr[k] = r;
      cg[k] = g;
      cb[k] = b;
    };
    double runX = 0, runZ = 0, prevX = 0, prevZ = 0, Z = 0;
    int prevColour = -1;
    const int yy = static_cast<int>(S.y);
    const bool gl = bool(S.gl3D);
    if (gl) glBegin(GL_LINES);
    for (int c = 0; c < w; ++c) {
      if (gl && c > 0) glVertex3d(prevX, Y, prevZ);
      const int px = gdImageGetTrueColorPixel(im, c, yy);
      const double r = gdTrueColorGetRed(px) / 256.0, g = gdTrueColorGetGreen(px) / 256.0,
                   b = gdTrueColorGetBlue(px) / 256.0;
      if (gl) glColor3d(r, g, b);
      const double X = c - S.x0;
      if (c == 0 || px != prevColour) {  // the depth only changes with the colour
        const double* idx = S.colorI.find(gdTrueColor(gdTrueColorGetRed(px), gdTrueColorGetGreen(px),
                                                     gdTrueColorGetBlue(px)));
        Z = idx ? -*idx : 0;
      }
      if (gl) glVertex3d(X, Y, Z);
      if (c == 0) {
        if (gl) glVertex3d(X, Y, Z);
        runX = X;
        runZ = Z;
        segColour(s, r, g, b);
      } else if (px != prevColour) {
        // A run has ended: unless it is black it becomes one segment, in its
        // own colour and at its own depth.
        if (cr[s] + cg[s] + cb[s] > 0.012) {
          if (S.importSegments >= kMaxImportSegments) {
            cut = true;
          } else {
            row.push_back({runX, Y, runZ});
            row.push_back({X - 1, Y, runZ});
            s += 1;
            S.importSegments += 1;
          }
        }
        segColour(s, r, g, b);
        runX = X;
        runZ = Z;
      }
      prevX = X;
      prevZ = Z;
      prevColour = px;
    }
    if (gl) glEnd();
    // The row ends after its last stored point.
    S.y -= 1;
  }
  // The model holds a bounded number of segments: the rows above the one
  // that reached the bound are left out.
  if (cut) {
    printMessage(fmt("%s: the relief is cut after %lld of %d rows (at most %zu segments)", S.importFile.c_str(),
                     whole(S.z), gdImageSY(im), kMaxImportSegments));
    S.y = -1;
  }
  // 3.
  if (S.y < 0) {
    S.spinNumber = numberAfter(arg(S, 5), "glimport").value_or(2);
    S.method_Par = sequenceEnded(S) ? 6 : 5;
    S.RotateTimer = vorlTime() + S.spinNumber;
    S.yspeed = 0.8;
    S.xspeed = 0.1;
    S.fract = true;
  }
  // 4.
  S.calculating = false;
}

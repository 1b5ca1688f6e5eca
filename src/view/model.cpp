// The 3D line model: recording, ring closing, fractal row segments, drawing
// (OpenGL and the flat projection) and the comparison with the previous model.
#include "view/model.hpp"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "engine/draw.hpp"
#include "ext/lua_glue.hpp"
#include "host/output.hpp"

namespace {

using Pt = std::array<double, 3>;
using Ring = std::vector<Pt>;
static_assert(sizeof(Pt) == 3 * sizeof(double), "model points must form a plain vertex array");

constexpr size_t kNoIndex = static_cast<size_t>(-1);
// Rings and points beyond this are taken as garbage, not as a size to grow to.
constexpr double kMaxIndex = 1e7;

// A number as a vector index (>= 0), or kNoIndex.
inline size_t indexOf(double v) {
  if (!(v >= 0 && v < kMaxIndex)) return kNoIndex;
  return static_cast<size_t>(v);
}

// The current ring z (>= 1), or kNoIndex.
inline size_t ringIndex(const DrawState& S) {
  size_t z = indexOf(S.z);
  return z >= 1 ? z : kNoIndex;
}

// Entry i of a colour list, or def when the list has none.
inline double entry(const std::vector<double>& v, double i, double def = 0) {
  size_t k = indexOf(i);
  return k < v.size() ? v[k] : def;
}

inline size_t lastPoint(const DrawState& S) {
  size_t n = indexOf(S.rot_cycl1.value_or(S.rot_cycl + 1));
  return n == kNoIndex ? 0 : n;
}

// A colour component 0..1 as 0..255.
inline int byteOf(double c) {
  double v = std::floor(c * 256);
  if (!(v >= 0)) return 0;
  return v > 255 ? 255 : static_cast<int>(v);
}

inline int ringColour(gdImagePtr im, double r, double g, double b) {
  return gdImageColorResolve(im, byteOf(r), byteOf(g), byteOf(b));
}

// A line on a gd image; ends that are no numbers or lie absurdly far away
// are not drawn.
inline void imageLine(gdImagePtr im, double x1, double y1, double x2, double y2, int colour) {
  auto ok = [](double v) { return v > -1e8 && v < 1e8; };
  if (!(ok(x1) && ok(y1) && ok(x2) && ok(y2))) return;
  gdImageLine(im, static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)),
              static_cast<int>(std::floor(x2)), static_cast<int>(std::floor(y2)), colour);
}

// The projection image: created in the image's size when missing; null when
// there is no image to take the size from.
gdImagePtr projectionImage(DrawState& S) {
  if (!S.im_p && S.Im) S.im_p = gdImageCreateTrueColor(gdImageSX(S.Im), gdImageSY(S.Im));
  return S.im_p;
}

// A depth taken from another method's x or y operation, called in protected
// mode; NaN when the call fails or gives a text.
double depthFromMethod(DrawState& S, const OpTable<Op>& tab, double origin) {
  thread_local std::string err;
  double out = NAN;
  const int tz = S.tz && *S.tz >= 0 && *S.tz < kMaxIndex ? static_cast<int>(*S.tz) : -1;
  if (callOp(S, tab, tz, out, err) != OpResult::ok) return NAN;
  return std::floor(out - origin);
}

void ensureRing(std::vector<Ring>& model, size_t z, size_t points) {
  if (model.size() <= z) model.resize(z + 1);
  if (model[z].size() <= points) model[z].resize(points + 1, Pt{0, 0, 0});
}

void ensureColourSlot(std::vector<std::vector<double>>& c, size_t z, size_t s) {
  if (c.size() <= z) c.resize(z + 1);
  if (c[z].size() <= s) c[z].resize(s + 1, 0);
}

// Segment s of row z gets the colour of count cf.
void setSegmentColour(DrawState& S, size_t z, size_t s, double cf) {
  ensureColourSlot(S.glCzr, z, s);
  ensureColourSlot(S.glCzg, z, s);
  ensureColourSlot(S.glCzb, z, s);
  S.glCzr[z][s] = entry(S.glCr, cf);
  S.glCzg[z][s] = entry(S.glCg, cf);
  S.glCzb[z][s] = entry(S.glCb, cf);
}

// The rotations of the projection, in radians.
struct Turn {
  double x, y, z;
};

inline void project(const Turn& t, const Pt& p, double& px, double& py) {
  double x = p[0], y = p[1], z = p[2];
  if (t.z != 0) std::tie(x, y) = xyRotate(x, y, t.z);
  if (t.y != 0) std::tie(x, z) = xyRotate(x, z, t.y);
  if (t.x != 0) std::tie(z, y) = xyRotate(z, y, t.x);
  px = x;
  py = y;
}

// A whole ring as one polyline through the index list `elements`. The points
// are handed over in place (point 1 is vertex 0); pairs that name a vertex
// the ring does not hold are left out.
void drawRingArray(DrawState& S, const Ring& R) {
  thread_local std::vector<GLuint> idx;
  const size_t count = std::min(R.size() - 1, lastPoint(S));
  if (count < 2) return;
  idx.clear();
  const size_t pairs = indexOf(S.rot_cycl);
  for (size_t n = 1; pairs != kNoIndex && n <= pairs && 2 * n < S.elements.size(); ++n) {
    size_t a = indexOf(S.elements[2 * n - 1]), b = indexOf(S.elements[2 * n]);
    if (a >= count || b >= count) continue;
    idx.push_back(static_cast<GLuint>(a));
    idx.push_back(static_cast<GLuint>(b));
  }
  if (idx.empty()) return;
  glVertexPointer(3, GL_DOUBLE, sizeof(Pt), R[1].data());
  glDrawElements(GL_LINES, static_cast<GLsizei>(idx.size()), GL_UNSIGNED_INT, idx.data());
}

}  // namespace

std::pair<double, double> xyRotate(double x, double y, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {c * x - s * y, c * y + s * x};
}

void gl3DCoord(DrawState& S, int it) {
  const size_t z = ringIndex(S);
  if (z == kNoIndex || it < 0) return;
  const size_t n = static_cast<size_t>(it) + 1;
  const bool fract = bool(S.fract);
  // 1. Position relative to the centre.
  const double X = S.a - S.x0;
  const double Y = std::floor(S.b - S.y0);
  // 2. Depth.
  double Z = S.glZ0;
  if (!S.flat && S.zcoord) {
    const double m = *S.zcoord;
    switch (m >= 0 && m <= 6 && m == std::floor(m) ? static_cast<int>(m) : -1) {
      case 0: Z = std::floor(std::sin(S.j) * S.l / 2); break;
      case 1: Z = std::floor(X / 2); break;
      case 2: Z = std::floor(Y / 2); break;
      case 3: Z = 90 - S.colorf * 3; break;
      case 4:
        Z = std::floor(S.zed * S.l);
        if ((S.imDebug || S.DebugInfo) && Z > -1e15 && Z < 1e15) printText(fmt(",%lld ", static_cast<long long>(Z)));
        break;
      case 5: Z = depthFromMethod(S, S.abssis, S.x0); break;
      case 6: Z = depthFromMethod(S, S.yord, S.y0); break;
      default: break;
    }
  }
  S.glX0 = X;
  S.glY0 = Y;
  S.glZ0 = Z;
  // 3. Store.
  ensureRing(S.glXYZ, z, n);
  Ring& R = S.glXYZ[z];
  R[n] = {X, Y, Z};
  if (S.longN.size() <= z) S.longN.resize(z + 1, 0);
  if (it <= 1) S.longN[z] = 0;  // a ring starts with no pen-ups
  // 4. A point not joined to the one before.
  if (bool(S.shortLine)) return;
  if (it > 1) {
    S.longN[z] += 1;
    R[fract ? n : n - 1][1] += kPenUp;
  } else if (it == 1) {
    R[1][0] = R[2][0];
    if (!fract) R[1][1] = R[2][1];
  }
}

void glCloseRing(DrawState& S) {
  const size_t z = ringIndex(S);
  if (z == kNoIndex || z >= S.glXYZ.size()) return;
  Ring& R = S.glXYZ[z];
  if (R.size() < 3) return;
  const size_t last = lastPoint(S);
  // Curve rings: linked to the ring before.
  if (!S.fract) {
    const Ring* prev = z > 1 && z - 1 < S.glXYZ.size() ? &S.glXYZ[z - 1] : nullptr;
    if (z == 1 || R[1][1] > 2024 || !prev || last >= prev->size())
      R[1] = R[2];
    else
      R[1] = (*prev)[last];
  }
  // The cell pattern: runs of set cells become lines.
  if (!S.fractal.empty()) {
    auto cell = [&](size_t m) { return m < S.fractal.size() && bool(S.fractal[m]); };
    double keepX = 0, keepZ = 0;
    bool kept = false;
    for (size_t n = 2; n <= last && n < R.size(); ++n) {
      const size_t m = n - 1;
      if (cell(m) && !cell(m - 1)) {
        keepX = R[n][0];
        keepZ = R[n][2];
        kept = true;
        R[m][1] += kPenUp;
      }
      if (cell(m) && !cell(m + 1)) {
        if (kept) {
          R[m][0] = keepX;
          R[m][2] = keepZ;
        }
        R[m][1] = R[n][1];
      }
      if (!cell(m) && cell(m - 1)) R[m][1] += kPenUp;
    }
    if (last >= 1 && !cell(last - 1) && last < R.size()) R[last][1] += kPenUp;
    if (S.longN.size() <= z) S.longN.resize(z + 1, 0);
    S.longN[z] += 1;
  }
}

void drawingToProjection(DrawState& S) {
  if (gdImagePtr im = S.Im ? projectionImage(S) : nullptr)
    gdImageCopy(im, S.Im, 0, 0, 0, 0, gdImageSX(S.Im), gdImageSY(S.Im));
}

void glRowSegmentStart(DrawState& S) {
  S.segN = 0;
  S.segStart.reset();
  const size_t z = ringIndex(S);
  if (z == kNoIndex) return;
  if (S.glCzr.size() <= z) S.glCzr.resize(z + 1);
  if (S.glCzg.size() <= z) S.glCzg.resize(z + 1);
  if (S.glCzb.size() <= z) S.glCzb.resize(z + 1);
}

void glRowSegmentPoint(DrawState& S, int it, double prevColorf) {
  const size_t z = ringIndex(S);
  if (z == kNoIndex || z >= S.glXYZ.size() || it < 1) return;
  Ring& R = S.glXYZ[z];
  const size_t n = static_cast<size_t>(it) + 1;
  if (n >= R.size()) return;
  const double cf = S.colorf;
  // 1. The point's colour in the window.
  if (S.gl3D) glColor3d(entry(S.glCr, cf), entry(S.glCg, cf), entry(S.glCb, cf));
  const size_t p = n - 1;  // the point before
  if (cf == prevColorf) {
    // 2. Same count: the point before is hidden and takes this depth.
    R[p][1] += kPenUp;
    R[p][2] = R[n][2];
    return;
  }
  // 3. The count changes: the run that ended at the point before becomes a
  // segment when it is longer than one point.
  const double startX = R[n][0];
  if (it > 1 && R[p][2] == R[p - 1][2]) {
    const size_t s = static_cast<size_t>(++S.segN);
    const Pt end = R[p];
    const Pt begin{S.segStart.value_or(end[0]), end[1], end[2]};
    if (R.size() <= 2 * s) R.resize(2 * s + 1, Pt{0, 0, 0});
    R[2 * s - 1] = begin;
    R[2 * s] = end;
    setSegmentColour(S, z, s, cf);
  }
  S.segStart = startX;
}

void glRowSegmentEnd(DrawState& S, int it) {
  const size_t z = ringIndex(S);
  if (z == kNoIndex || z >= S.glXYZ.size()) return;
  Ring& R = S.glXYZ[z];
  const size_t s = S.segN > 0 ? static_cast<size_t>(S.segN) : 0;
  size_t written = 2 * s;
  const size_t n = it >= 0 ? static_cast<size_t>(it) + 1 : kNoIndex;
  if (bool(S.shortLine) && n < R.size()) {
    // The last run: from the remembered start to the last point (the point
    // step already moved the start when the last count was a new one).
    const Pt end = R[n];
    const Pt begin{S.segStart.value_or(end[0]), end[1], end[2]};
    if (R.size() <= written + 2) R.resize(written + 3, Pt{0, 0, 0});
    R[written + 1] = begin;
    R[written + 2] = end;
    written += 2;
    S.segN = static_cast<int>(s + 1);
    setSegmentColour(S, z, s + 1, S.colorf);
  }
  // Cut the row after its last pair.
  if (R.size() > written + 1) R.resize(written + 1);
}

void model3Dimage(DrawState& S, double zn) {
  const bool window = bool(S.gl3D);
  const bool fract = bool(S.fract);
  const bool cells = !S.fractal.empty();
  // 1. The projection's angles.
  const bool projecting = bool(S.printScreen);
  const double rad = 2 * std::numbers::pi / 360;
  // The scene's own turn about the vertical axis (10 degrees unless "rot<n>"
  // gave another) comes on top of the view's.
  const Turn turn{S.xrot * rad, (S.yrot + S.roty.value_or(10)) * rad, S.zrot * rad};
  gdImagePtr im = nullptr;
  if (projecting) {
    printText(fmt("%f(%f),%f(%f),%f(%f)\n", std::cos(turn.x), S.xrot, std::cos(-turn.y), S.yrot, std::sin(turn.z),
                  S.zrot));
    im = projectionImage(S);
  }
  // 2.
  if (window) glEnableClientState(GL_VERTEX_ARRAY);
  // 3. How many rings: after the drawing the debug options reveal them one
  // by one.
  double rings = zn;
  if ((S.imDebug || S.RotDebug) && S.method_Par >= 5) {
    const double shown = std::floor(S.revealN + 1e-9);
    rings = std::min(shown, zn);
    if (S.revealN + 1e-9 < zn) {
      S.revealN += 0.1;
      const double now = std::floor(S.revealN + 1e-9);
      if (now != shown) printText(fmt("%lld, ", static_cast<long long>(now)));
    }
  }
  const size_t count = rings >= 1 ? (rings < kMaxIndex ? static_cast<size_t>(rings) : static_cast<size_t>(kMaxIndex)) : 0;
  const size_t rotCycl = indexOf(S.rot_cycl) == kNoIndex ? 0 : indexOf(S.rot_cycl);
  // 4., 5. The rings.
  for (size_t r = 1; r <= count; ++r) {
    if (r >= S.glXYZ.size()) {
      printLine(numText(static_cast<double>(r)) + ": " + numText(S.z) + " : " + numText(S.stage_color));
      continue;
    }
    const Ring& R = S.glXYZ[r];
    if (R.size() < 2) continue;
    const double cr = entry(S.glCr, r, S.glColor[0]), cg = entry(S.glCg, r, S.glColor[1]),
                 cb = entry(S.glCb, r, S.glColor[2]);
    if (window && !fract) glColor3d(cr, cg, cb);
    const bool broken = entry(S.longN, r) > 0;
    if (!projecting && !broken) {
      if (window) drawRingArray(S, R);
      continue;
    }
    const bool drawWindow = window && (broken || projecting);
    const bool drawImage = projecting && im && !fract;
    if (!drawWindow && !drawImage) continue;
    const int colour = drawImage ? ringColour(im, cr, cg, cb) : 0;
    const size_t stride = fract ? 2 : 1;
    size_t seg = 0;
    if (drawWindow) glBegin(GL_LINES);
    for (size_t n = 1; n + 1 < R.size(); n += stride) {
      const Pt& p1 = R[n];
      const Pt& p2 = R[n + 1];
      if (p1[1] < 2024 && (!(fract || cells) || p2[1] < 2000)) {
        if (drawWindow) {
          if (fract) {
            ++seg;
            const size_t zr = r;
            auto segC = [&](const std::vector<std::vector<double>>& c) {
              return zr < c.size() && seg < c[zr].size() ? c[zr][seg] : 0.0;
            };
            glColor3d(segC(S.glCzr), segC(S.glCzg), segC(S.glCzb));
          }
          glVertex3d(p1[0], p1[1], p1[2]);
          glVertex3d(p2[0], p2[1], p2[2]);
        }
        if (drawImage) {
          double x1, y1, x2, y2;
          project(turn, p1, x1, y1);
          project(turn, p2, x2, y2);
          imageLine(im, S.x0 + x1, S.y0 - y1, S.x0 + x2, S.y0 - y2, colour);
        }
      }
      if (n + 1 > rotCycl) break;
    }
    if (drawWindow) glEnd();
  }
  // 6.
  if (window) glDisableClientState(GL_VERTEX_ARRAY);
  if (projecting && im) WriteJpeg(im, ReplaceJpg(S.imagepath, fmt("p%lld.jpg", static_cast<long long>(S.t))), S.recipe);
}

void ModelCompare(DrawState& S) {
  const size_t last = lastPoint(S);
  // 1. The points both models share.
  if (S.prevRings > 0 && S.glXYZprev.size() > 1) {
    gdImagePtr im = projectionImage(S);
    FILE* log = std::fopen("debug.log", "a");
    const size_t rings = std::min(indexOf(S.prevRings), S.glXYZprev.size() - 1);
    for (size_t zi = 1; zi <= rings; ++zi) {
      if (log) std::fprintf(log, "%zu : ", zi);
      const Ring& P = S.glXYZprev[zi];
      const Ring* C = zi < S.glXYZ.size() ? &S.glXYZ[zi] : nullptr;
      if (!C) continue;
      const int colour = im ? ringColour(im, entry(S.glCr, zi, S.glColor[0]), entry(S.glCg, zi, S.glColor[1]),
                                         entry(S.glCb, zi, S.glColor[2]))
                            : 0;
      for (size_t n = 2; n <= last && n < P.size() && n < C->size(); ++n) {
        const Pt& p = P[n];
        if (!(p[0] == (*C)[n][0] && p[1] == (*C)[n][1])) continue;
        if (log) std::fprintf(log, "%zu (%s, %s), ", n, numText(p[0]).c_str(), numText(p[1]).c_str());
        // The line from the point before; a pen-up there leaves it out.
        const Pt& q = P[n - 1];
        if (im && q[1] < 2024) imageLine(im, S.x0 + q[0], S.y0 - q[1], S.x0 + p[0], S.y0 - p[1], colour);
      }
    }
    if (log) std::fclose(log);
    if (im) WriteJpeg(im, ReplaceJpg(S.imagepath, fmt("c%lld.jpg", static_cast<long long>(S.t1))), S.recipe);
  }
  // 2. This model becomes the previous one.
  const size_t z = indexOf(S.z);
  if (z == kNoIndex) return;
  if (S.glXYZprev.size() <= z) S.glXYZprev.resize(z + 1);
  for (size_t r = 1; r <= z; ++r) {
    Ring& P = S.glXYZprev[r];
    const Pt first = P.size() > 1 ? P[1] : Pt{0, 0, 0};
    const size_t held = r < S.glXYZ.size() ? S.glXYZ[r].size() : 0;
    const size_t m = held > 1 ? std::min(held - 1, last) : 0;
    P.assign(m + 1, Pt{0, 0, 0});
    if (m >= 1) P[1] = first;
    for (size_t n = 2; n <= m; ++n) P[n] = S.glXYZ[r][n];
  }
  S.prevRings = S.z;
}

void modelAfterImage(DrawState& S) {
  if (!(S.flat_rot || S.compareSame)) return;
  if (S.im_p && S.im_s)
    gdImageCopy(S.im_s, S.im_p, 0, 0, 0, 0, std::min(gdImageSX(S.im_p), gdImageSX(S.im_s)),
                std::min(gdImageSY(S.im_p), gdImageSY(S.im_s)));
  if (S.flat_rot) {
    S.printScreen = true;
    model3Dimage(S, S.z);
    S.printScreen = false;
  }
  if (S.compareSame) ModelCompare(S);
}

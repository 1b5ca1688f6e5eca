// The 3D line model: recording, ring closing, fractal row segments, the flat
// projection and the comparison, on a state without a window.
#include "view/model.hpp"

#include <gd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "tests/test_support.hpp"

namespace {

using Pt = std::array<double, 3>;

double xOp(DrawState& S) { return S.zd; }
double yOp(DrawState& S) { return S.e0; }

// The brightness (0-255) of a pixel.
int grey(gdImagePtr im, int x, int y) {
  int c = gdImageGetPixel(im, x, y);
  return (gdImageRed(im, c) + gdImageGreen(im, c) + gdImageBlue(im, c)) / 3;
}

struct Images {
  DrawState& S;
  explicit Images(DrawState& s, int w = 300, int h = 200) : S(s) { S.Im = gdImageCreateTrueColor(w, h); }
  ~Images() {
    for (gdImagePtr* p : {&S.Im, &S.im_p, &S.im_s}) {
      if (*p) gdImageDestroy(*p);
      *p = nullptr;
    }
  }
};

TEST(Model, RotationTurnsCounterClockwise) {
  auto [x, y] = xyRotate(1, 0, std::numbers::pi / 2);
  EXPECT_NEAR(x, 0, 1e-12);
  EXPECT_NEAR(y, 1, 1e-12);
}

TEST(Model, PointAndDepthModes) {
  struct Case {
    const char* name;
    double mode;  // NaN: flat
    double colorf, expectZ;
  } cases[] = {
      {"by Y", 2, 0, -10},       {"by count 10", 3, 10, 60}, {"by count 30", 3, 30, 0},
      {"by X", 1, 0, 27},        {"by angle", 0, 0, 50},     {"by zed", 4, 0, 3},
      {"other keeps", 9, 0, 7},  {"flat keeps", NAN, 0, 7},  {"x of tz", 5, 0, 155},
      {"y of tz", 6, 0, -300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawState S;
    S.x0 = 445, S.y0 = 320, S.a = 500, S.b = 300, S.z = 1;
    S.j = std::numbers::pi / 2, S.l = 100, S.zed = 0.035, S.colorf = c.colorf;
    S.glZ0 = 7;
    S.abssis.set(12, xOp);
    S.yord.set(12, yOp);
    S.tz = 12;
    S.zd = 600, S.e0 = 20;
    if (std::isnan(c.mode))
      S.flat = true, S.zcoord = 2;
    else
      S.zcoord = c.mode;
    S.shortLine = true;
    gl3DCoord(S, 4);
    ASSERT_GE(S.glXYZ.size(), 2u);
    ASSERT_GE(S.glXYZ[1].size(), 6u);
    EXPECT_EQ(S.glXYZ[1][5], (Pt{55, -20, c.expectZ}));
    EXPECT_EQ(S.glZ0, c.expectZ);
  }
  // A depth method that is not there leaves no number.
  DrawState S;
  S.z = 1, S.zcoord = 5, S.tz = 13;
  gl3DCoord(S, 1);
  EXPECT_TRUE(std::isnan(S.glXYZ[1][2][2]));
}

// Records a ring of points whose joins are given: joined[k] for it = k + 1.
void recordRing(DrawState& S, const std::vector<bool>& joined) {
  for (size_t k = 0; k < joined.size(); ++k) {
    const int it = static_cast<int>(k) + 1;
    S.a = 10 * it, S.b = it;
    S.shortLine = bool(joined[k]);
    gl3DCoord(S, it);
  }
}

TEST(Model, PenUps) {
  struct Case {
    const char* name;
    bool fract;
    std::vector<bool> joined;
    double pens;
    std::vector<size_t> raised;  // points whose Y carries the pen-up mark
  } cases[] = {
      {"only the first point jumps", false, {false, true, true, true}, 0, {}},
      {"curve: the point before the jump", false, {true, true, false, true, false}, 2, {3, 5}},
      {"fractal: the undrawn point", true, {true, true, false, true, false}, 2, {4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawState S;
    S.z = 2, S.fract = c.fract;
    S.longN = {0, 0, 5};  // a count left from an earlier drawing
    recordRing(S, c.joined);
    EXPECT_EQ(S.longN[2], c.pens);
    const auto& R = S.glXYZ[2];
    for (size_t n = 2; n <= c.joined.size() + 1; ++n) {
      bool up = std::find(c.raised.begin(), c.raised.end(), n) != c.raised.end();
      EXPECT_EQ(R[n][1], (n - 1) + (up ? kPenUp : 0)) << "point " << n;
    }
  }
  // A jump at the first point: point 1 starts where point 2 is.
  DrawState S;
  S.z = 1;
  recordRing(S, {false, true});
  EXPECT_EQ(S.glXYZ[1][1], (Pt{10, 1, 0}));
  S.fract = true, S.z = 2;
  recordRing(S, {false, true});
  EXPECT_EQ(S.glXYZ[2][1], (Pt{10, 0, 0}));
}

TEST(Model, CurveRingsLinkToTheRingBefore) {
  DrawState S;
  S.rot_cycl = 3, S.rot_cycl1 = 4;
  S.glXYZ = {{}, {{}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}, {{}, {0, 0, 0}, {5, 5, 5}, {6, 6, 6}}};
  S.z = 2;
  glCloseRing(S);
  EXPECT_EQ(S.glXYZ[2][1], (Pt{4, 4, 4}));
  S.glXYZ[2][1] = {0, 2100, 0};  // a jump at the ring's start
  glCloseRing(S);
  EXPECT_EQ(S.glXYZ[2][1], (Pt{5, 5, 5}));
  S.z = 1;
  glCloseRing(S);
  EXPECT_EQ(S.glXYZ[1][1], (Pt{2, 2, 2}));
}

TEST(Model, CellPatternRunsBecomeLines) {
  struct Case {
    std::vector<int> cells;      // cells 0..6
    std::vector<Pt> expect;      // points 1..7
  } cases[] = {
      {{0, 1, 1, 1, 0, 0, 1},
       {{20, 3002, 2}, {20, 2, 2}, {20, 4, 2}, {40, 3004, 4}, {50, 5, 5}, {70, 7, 7}, {70, 7, 7}}},
      {{0, 1, 1, 1, 0, 0, 0},
       {{20, 3002, 2}, {20, 2, 2}, {20, 4, 2}, {40, 3004, 4}, {50, 5, 5}, {60, 6, 6}, {70, 3007, 7}}},
  };
  for (const Case& c : cases) {
    DrawState S;
    S.rot_cycl = 6, S.rot_cycl1 = 7, S.z = 1;
    for (int v : c.cells) S.fractal.push_back(Flag(v != 0));
    S.glXYZ.resize(2);
    S.glXYZ[1].resize(8);
    for (int n = 1; n <= 7; ++n) S.glXYZ[1][n] = {10.0 * n, double(n), double(n)};
    glCloseRing(S);
    for (int n = 1; n <= 7; ++n) EXPECT_EQ(S.glXYZ[1][n], c.expect[n - 1]) << "point " << n;
    EXPECT_EQ(S.longN[1], 1);
  }
}

// A fractal row of counts (depth by count) through the segment builder: point
// it at X = 10 it; the last point drawn or not.
void buildRow(DrawState& S, const std::vector<double>& counts, bool lastDrawn) {
  S.fract = true, S.zcoord = 3, S.x0 = 0, S.y0 = 0;
  glRowSegmentStart(S);
  double prev = 0;
  for (size_t k = 0; k < counts.size(); ++k) {
    const int it = static_cast<int>(k) + 1;
    S.colorf = counts[k];
    S.a = 10 * it, S.b = 5;
    S.shortLine = lastDrawn || k + 1 < counts.size();
    gl3DCoord(S, it);
    if (S.shortLine) glRowSegmentPoint(S, it, prev);
    prev = counts[k];
  }
  glRowSegmentEnd(S, static_cast<int>(counts.size()));
}

TEST(Model, FractalRowsBecomeColouredPairs) {
  struct Case {
    bool lastDrawn;
    std::vector<Pt> pairs;
    std::vector<double> colours;  // red of the segments 1..
  } cases[] = {
      {true,
       {{10, 5, 75}, {30, 5, 75}, {40, 5, 69}, {50, 5, 69}, {60, 5, 63}, {60, 5, 63}},
       {0.07, 0.09, 0.09}},
      {false, {{10, 5, 75}, {30, 5, 75}}, {0.07}},
  };
  for (const Case& c : cases) {
    DrawState S;
    S.z = 3;
    for (int k = 0; k < 12; ++k) S.glCr.push_back(k / 100.0), S.glCg.push_back(0), S.glCb.push_back(1);
    // Stale points from an earlier, longer row.
    S.glXYZ.resize(4);
    S.glXYZ[3].assign(700, Pt{1, 1, 1});
    buildRow(S, {5, 5, 5, 7, 7, 9}, c.lastDrawn);
    const auto& R = S.glXYZ[3];
    ASSERT_EQ(R.size(), c.pairs.size() + 1) << "the row is cut after its last pair";
    for (size_t n = 1; n < R.size(); ++n) EXPECT_EQ(R[n], c.pairs[n - 1]) << "position " << n;
    EXPECT_EQ(S.segN, static_cast<int>(c.colours.size()));
    for (size_t s = 1; s <= c.colours.size(); ++s) {
      EXPECT_DOUBLE_EQ(S.glCzr[3][s], c.colours[s - 1]);
      EXPECT_EQ(S.glCzb[3][s], 1);
    }
  }
}

// A ring of points around the centre, white, for the projection.
void verticalLine(DrawState& S, double x) {
  S.z = 1, S.rot_cycl = 2, S.rot_cycl1 = 3;
  S.x0 = 150, S.y0 = 100;
  S.glXYZ = {{}, {{}, {x, -50, 0}, {x, 0, 0}, {x, 50, 0}}};
  S.glCr = S.glCg = S.glCb = {0, 255 / 256.0};
  S.longN = {0, 0};
}

TEST(Model, ProjectionTurnsTenDegreesAndIsSaved) {
  TempCwd cwd("model_proj");
  DrawState S;
  Images images(S);
  verticalLine(S, 100);
  S.t = 1850, S.flat_rot = true;
  testing::internal::CaptureStdout();
  modelAfterImage(S);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "1.000000(0.000000),0.984808(0.000000),0.000000(0.000000)\n");
  EXPECT_FALSE(bool(S.printScreen));
  // The line at X = 100 lands at 100 cos 10 degrees = 98.5.
  gdImagePtr flat = readJpegFile("vorlp1850.jpg");
  ASSERT_NE(flat, nullptr);
  for (int y : {60, 100, 140}) {
    EXPECT_GT(grey(flat, 150 + 98, y), 200) << y;
    EXPECT_LT(grey(flat, 150 + 100, y), 60) << y;
  }
  // Turned a further 60 degrees: the line moves to 100 cos 70 degrees.
  gdImageFilledRectangle(S.im_p, 0, 0, 299, 199, 0);
  S.yrot = 60, S.t = 1851, S.printScreen = true;
  testing::internal::CaptureStdout();
  model3Dimage(S, 1);
  testing::internal::GetCapturedStdout();
  gdImagePtr turned = readJpegFile("vorlp1851.jpg");
  ASSERT_NE(turned, nullptr);
  EXPECT_GT(grey(turned, 150 + 34, 100), 200);
  int differ = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) differ += std::abs(grey(flat, x, y) - grey(turned, x, y)) > 100;
  EXPECT_GT(differ, 150);
  gdImageDestroy(flat);
  gdImageDestroy(turned);
}

TEST(Model, ComparisonLogsSharedPointsAndDrawsThem) {
  TempCwd cwd("model_cmp");
  DrawState S;
  Images images(S);
  S.z = 1, S.rot_cycl = 3, S.rot_cycl1 = 4, S.x0 = 150, S.y0 = 100, S.t1 = 3;
  S.glXYZ = {{}, {{}, {0, 0, 0}, {10, 5, 0}, {20, 5, 0}, {30, 5, 0}}};
  S.glCr = S.glCg = S.glCb = {0, 255 / 256.0};
  S.compareSame = true;
  // The first drawing has nothing to compare with: it becomes the previous model.
  modelAfterImage(S);
  EXPECT_FALSE(std::filesystem::exists("debug.log"));
  EXPECT_EQ(S.prevRings, 1);
  S.glXYZ[1][3] = {20, 6, 0};
  modelAfterImage(S);
  const std::string first = "1 : 2 (10, 5), 4 (30, 5), ";
  EXPECT_EQ(readFile("debug.log"), first);
  gdImagePtr im = readJpegFile("vorlc3.jpg");
  ASSERT_NE(im, nullptr);
  EXPECT_GT(grey(im, 150 + 25, 100 - 5), 200);  // from point 3 of the previous model to point 4
  EXPECT_LT(grey(im, 150 + 25, 100 + 20), 60);
  gdImageDestroy(im);
  // The log is appended to; the changed point is now shared.
  modelAfterImage(S);
  EXPECT_EQ(readFile("debug.log"), first + "1 : 2 (10, 5), 3 (20, 6), 4 (30, 5), ");
}

TEST(Model, DrawingSurvivesMissingRingsAndShortRows) {
  TempCwd cwd("model_short");
  for (bool fract : {false, true}) {
    SCOPED_TRACE(fract ? "fractal" : "curve");
    DrawState S;
    Images images(S);
    S.fract = fract;
    S.z = 7, S.stage_color = 2, S.t = 1700, S.rot_cycl = 628, S.rot_cycl1 = 629, S.x0 = 150, S.y0 = 100;
    S.glXYZ.resize(4);
    S.glXYZ[1].assign(700, Pt{3, 4, 5});  // stale points beyond the ring
    S.glXYZ[2] = {{}, {1, 1, 1}, {2, 2000, 2}, {3, 3, 3}};
    S.glXYZ[1][10][1] += kPenUp;
    S.longN = {0, 1};                // rings 2, 3 have no count
    S.glCr = {0, 1};                 // nor colours
    S.glCzr = {{}, {0, 0.5}};        // ring 1 has a single segment colour
    S.elements = {0, 0, 1};          // one index pair only
    S.printScreen = true;
    testing::internal::CaptureStdout();
    model3Dimage(S, 5);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\n4: 7 : 2\n5: 7 : 2\n"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists("vorlp1700.jpg"));
    // The comparison over the same rings: the empty and missing ones are
    // taken over empty.
    S.prevRings = 9;
    ModelCompare(S);
    ModelCompare(S);
    ASSERT_EQ(S.glXYZprev.size(), 8u);
    EXPECT_EQ(S.glXYZprev[1].size(), 630u);
    EXPECT_EQ(S.glXYZprev[3].size(), 1u);
    EXPECT_EQ(S.glXYZprev[7].size(), 1u);
  }
}

TEST(Model, DebugRevealGrowsRingByRing) {
  DrawState S;
  S.RotDebug = true, S.method_Par = 5;
  S.glXYZ = {{}, {{}, {0, 0, 0}}, {{}, {0, 0, 0}}, {{}, {0, 0, 0}}};
  testing::internal::CaptureStdout();
  for (int k = 0; k < 25; ++k) model3Dimage(S, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "2, 3, ");
  EXPECT_NEAR(S.revealN, 3, 1e-9);
}

}  // namespace

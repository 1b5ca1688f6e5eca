// The image pass on a real gd image with stand-in method operations.
#include <gd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "colour/scheme.hpp"
#include "engine/draw.hpp"

namespace {

// Stand-in operations: the x operation returns the column held in `e0` and
// sets the count held in `zd`; the y operation returns `zed`.
double fakeX(DrawState& S) {
  S.colorf = S.zd;
  return S.e0;
}
double fakeY(DrawState& S) { return S.zed; }

// Each test builds its own Pass, which owns the state and a black 100 by 80 image. The state holds
// a plain pointer to that image, so the destructor frees it through im and then clears the pointer
// while the state is still alive.
struct Pass {
  std::unique_ptr<DrawState> S = std::make_unique<DrawState>();
  gdImagePtr im = gdImageCreateTrueColor(100, 80);
  Pass() {
    S->dS = "/";
    S->arg = {"vorl", "1850", "100", "20", "2", "64", "x"};
    S->Im = im;
    // With blending off, gd stores each pixel value as given, so tests can compare pixels with
    // exact colours.
    gdImageAlphaBlending(im, 0);
    // Both tables need their size before an operation is set at index 1850.
    S->abssis.resize(2800);
    S->yord.resize(2800);
    S->t = 1850;
    S->abssis.set(1850, fakeX);
    S->yord.set(1850, fakeY);
    S->black = 0;
    S->x = 420;
    S->y = 320;
  }
  ~Pass() {
    gdImageDestroy(im);
    S->Im = nullptr;
  }
  void fractal(double size, double maxiter) {
    S->fract = true;
    S->screensize = size;
    S->maxiter = maxiter;
    // One extra slot lets a count index the table directly; slot 0 stays NAN. Red equals the
    // count, so a pixel's colour tells which count painted it, for maxiter up to 255.
    S->colorA.assign(static_cast<size_t>(maxiter) + 1, NAN);
    for (int n = 1; n <= maxiter; ++n) S->colorA[n] = gdTrueColor(n, 100, 200);
    S->step = 0.01;
  }
  int px(int x, int y) { return gdImageGetPixel(im, x, y); }
};

// At 1024 count 1 is skipped and 2 drawn, at 890 count 3 is skipped and 4 drawn. The full count of
// 64 is skipped at both sizes but drawn at 1440.
TEST(ImagePass, FractalSkipRuleBySizeAndCount) {
  struct Case {
    double size;
    double count;
    bool drawn;
  } cases[] = {
      {1024, 1, false}, {1024, 2, true},  {1024, 3, true},  {1024, 64, false},
      {890, 3, false},  {890, 4, true},   {890, 64, false}, {1440, 1, true},
      {1440, 64, true}, {2048, 2, true},
  };
  for (const auto& c : cases) {
    // A fresh image per case keeps an earlier point from hiding a skip, which shows as 0.
    Pass P;
    P.fractal(c.size, 64);
    P.S->e0 = 10;
    P.S->zed = 30;
    P.S->zd = c.count;
    VorlCycle(*P.S);
    int want = c.drawn ? gdTrueColor(static_cast<int>(c.count), 100, 200) : 0;
    EXPECT_EQ(P.px(10, 30), want) << "size " << c.size << " count " << c.count;
  }
}

TEST(ImagePass, ColourFillPaintsEveryCount) {
  Pass P;
  P.fractal(1024, 64);
  P.S->colorfill = 1;
  P.S->e0 = 5;
  P.S->zed = 6;
  // Count 1 at size 1024 is skipped without colorfill, so a painted pixel here comes from the
  // flag.
  P.S->zd = 1;
  VorlCycle(*P.S);
  EXPECT_EQ(P.px(5, 6), gdTrueColor(1, 100, 200));
}

TEST(ImagePass, PointsThatAreNoPixelAreNotDrawnAndTheRunGoesOn) {
  // Column 100 is one past the last column, 99, and 1e300 does not fit an int.
  for (double bad : {double(NAN), double(INFINITY), -double(INFINITY), 1e300, -5.0, 100.0}) {
    Pass P;
    P.fractal(1440, 64);
    P.S->e0 = bad;
    P.S->zed = 10;
    P.S->zd = 7;
    VorlCycle(*P.S);
    P.S->e0 = 3;
    VorlCycle(*P.S);
    EXPECT_EQ(P.px(3, 10), gdTrueColor(7, 100, 200)) << bad;
  }
}

TEST(ImagePass, FailingOperationIsReportedAndTheRunGoesOn) {
  Pass P;
  P.fractal(1440, 64);
  P.S->abssis.set(1850, [](DrawState& S) {
    S.colorf = 7;
    S.opfail = "bad step";
    // The returned 0 is a valid column, so a point drawn despite opfail would show at (0, 10).
    return 0.0;
  });
  P.S->zed = 10;
  testing::internal::CaptureStdout();
  VorlCycle(*P.S);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(": value err: bad step,10"), std::string::npos) << out;
  EXPECT_EQ(P.px(0, 10), 0);
}

TEST(ImagePass, CurveJumpLeavesAGapAndRowsAreSquashed) {
  Pass P;
  P.S->fract = false;
  P.S->xd = 30;
  P.S->yd = 30;
  P.S->color = gdTrueColor(200, 0, 0);
  P.S->a = 10;
  P.S->b = 12;
  // A short step: a line from (10, 10) to (20, 10) in rows divided by 1.2.
  P.S->e0 = 20;
  // 12 / 1.2 = 10, hence the checks on row 10.
  P.S->zed = 12;
  VorlCycle(*P.S);
  EXPECT_TRUE(P.S->shortLine);
  EXPECT_EQ(P.px(15, 10), gdTrueColor(200, 0, 0));
  EXPECT_EQ(P.px(20, 10), 0) << "the point itself is set to black";
  // A jump farther than xd: no stroke.
  P.S->e0 = 90;
  // Column 50 lies between the earlier points and 90, so a stroke would have crossed it.
  VorlCycle(*P.S);
  EXPECT_FALSE(P.S->shortLine);
  EXPECT_EQ(P.px(50, 10), 0);
}

TEST(ImagePass, RingCountersWrapTo2) {
  Pass P;
  P.S->fract = false;
  P.S->colorR = 64;
  P.S->screensaver = true;
  P.S->redm = 125;
  P.S->greenm = 177;
  P.S->bluem = 190;
  P.S->pixcol = 254;
  P.S->pixcolg = 10;
  P.S->pixcolb = 254;
  // The counters move before the colour is made: green is 177 - 11 = 166, where the old count of
  // 10 would give 167.
  VorlImage(*P.S);
  EXPECT_EQ(P.S->pixcol, 2);
  EXPECT_EQ(P.S->pixcolg, 11);
  EXPECT_EQ(P.S->pixcolb, 2);
  EXPECT_EQ(P.S->z, 1);
  EXPECT_EQ(P.S->i, 0);
  // red = pixcol (below redm), green = greenm - pixcolg, blue = bluem - pixcolb.
  EXPECT_EQ(*P.S->red, 2);
  EXPECT_EQ(*P.S->green, 166);
  EXPECT_EQ(*P.S->blue, 188);
  EXPECT_EQ(gdImageGetTransparent(P.im), gdTrueColor(2, 166, 188));
}

TEST(ImagePass, SchemeColoursOfCurvesCycleThroughTheTable) {
  Pass P;
  loadColourSchemes(*P.S);
  P.S->fract = false;
  P.S->colorR = 65;
  P.S->colorF = 64;
  // NAN marks a colour not yet computed. Index 1 is filled beforehand, so the wrap can be seen to
  // reuse a stored colour.
  P.S->colorA.assign(70, NAN);
  P.S->colorA[1] = gdTrueColor(1, 2, 3);
  VorlImage(*P.S);  // index 65, computed and stored
  EXPECT_EQ(P.S->colorF, 65);
  ASSERT_FALSE(std::isnan(P.S->colorA[65]));
  EXPECT_EQ(*P.S->color, P.S->colorA[65]);
  VorlImage(*P.S);  // past 65: back to the stored colour of index 1
  EXPECT_EQ(P.S->colorF, 1);
  EXPECT_EQ(*P.S->color, gdTrueColor(1, 2, 3));
  VorlImage(*P.S);
  EXPECT_EQ(P.S->colorF, 2);
}

TEST(ImagePass, PatternCellsInvertAsTheyAreVisited) {
  Pass P;
  P.S->fract = false;
  P.S->fractal.assign(10, Flag(false));
  P.S->fractal[5] = true;
  P.S->color = gdTrueColor(0, 200, 0);
  P.S->zed = 20;
  // The x operation of the pattern method advances ord by one per point.
  P.S->abssis.set(1850, [](DrawState& S) {
    // The step comes before the cell is read, so ord 3 visits cell 4 first, and cell 5 lands in
    // column 15.
    S.ord += 1;
    return S.ord + 10;
  });
  P.S->ord = 3;
  VorlCycle(*P.S);  // cell 4: off, nothing drawn
  EXPECT_FALSE(bool(P.S->shortLine));
  VorlCycle(*P.S);  // cell 5: on: drawn, cells 4, 5, 6 inverted
  EXPECT_EQ(P.px(15, 20), gdTrueColor(0, 200, 0));
  EXPECT_TRUE(bool(P.S->fractal[4]));
  EXPECT_FALSE(bool(P.S->fractal[5]));
  EXPECT_TRUE(bool(P.S->fractal[6]));
  VorlCycle(*P.S);  // cell 6, now on: drawn, 5 and 7 turn on, 6 off
  EXPECT_EQ(P.px(16, 20), gdTrueColor(0, 200, 0));
  EXPECT_TRUE(bool(P.S->fractal[5]));
  EXPECT_FALSE(bool(P.S->fractal[6]));
  EXPECT_TRUE(bool(P.S->fractal[7]));
}

TEST(ImagePass, TextOutputRecords) {
  Pass P;
  P.fractal(1440, 64);
  P.S->Im = nullptr;
  char* buf = nullptr;
  size_t len = 0;
  P.S->filedout = open_memstream(&buf, &len);
  VorlImage(*P.S);
  P.S->abs = 1.23456;
  P.S->ord = -0.5;
  P.S->zd = 12;
  P.S->e0 = 3;
  VorlCycle(*P.S);
  // Closing the stream flushes it and makes buf and len final; the buffer then belongs to the
  // test, which must free it.
  std::fclose(P.S->filedout);
  P.S->filedout = nullptr;
  // The newline comes from VorlImage and the record from VorlCycle, with 1.23456 rounded to four
  // decimals.
  EXPECT_EQ(std::string(buf, len), "\n12,1.2346,-0.5000 ");
  std::free(buf);
  P.S->Im = P.im;
}

}  // namespace

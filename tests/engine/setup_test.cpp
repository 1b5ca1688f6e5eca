// Per-image parameter set-up, run on a state prepared by the real start-up
// passes (command line, catalogue, palettes, colour schemes).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "colour/palette.hpp"
#include "colour/scheme.hpp"
#include "ext/lua_glue.hpp"
#include "host/output.hpp"
#include "methods/fractal.hpp"
#include "methods/ranges.hpp"
#include "methods/setup.hpp"
#include "methods/vorlfunc.hpp"
#include "tests/test_support.hpp"

namespace {

// Runs each test in its own empty folder (no "args.txt", no "favorite.lst").
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = makeTempDir("setup");
    std::filesystem::current_path(dir_);
  }
  // Frees what the start() calls left behind while the DrawState objects still exist; they go only
  // with the fixture, after this. Null image pointers are passed over. The working folder is left
  // before it is removed, because some systems will not delete a current directory.
  void TearDown() override {
    for (auto& S : states_) {
      if (S->Im) gdImageDestroy(S->Im);
      if (S->im_s) gdImageDestroy(S->im_s);
      if (S->im_p) gdImageDestroy(S->im_p);
      luaStop(*S);
    }
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

  // The state as the program has it right before its drawing loop.
  DrawState& start(const std::vector<std::string>& argv, const std::string& lua = "") {
    // Each state sits behind its own unique_ptr, so a later start() in the same test may make the
    // vector move its elements without moving any DrawState. References returned earlier stay
    // valid until the fixture is destroyed.
    states_.push_back(std::make_unique<DrawState>());
    DrawState& S = *states_.back();
    S.arg = {"vorl"};
    S.arg.insert(S.arg.end(), argv.begin(), argv.end());
    S.dS = "/";
    luaStart(S);
    startupArgs(S);
    optionPass(S);
    loadCatalogue(S);
    installDefaultUserFractal(S);
    // A test's own Lua text runs after installDefaultUserFractal(), so an assignment such as
    // abssis[5] = ... lands on top of the tables set up so far. A failing text is reported with
    // its error, but start() carries on.
    if (!lua.empty()) {
      std::string err;
      EXPECT_TRUE(luaRunString(S, lua, err)) << err;
    }
    loadPalettes(S);
    loadColourSchemes(S);
    return S;
  }

  std::filesystem::path old_;
  std::string dir_;
  std::vector<std::unique_ptr<DrawState>> states_;
};

struct CanvasCase {
  const char* first;  // argument 1
  double w, h, cx, cy;
};

// The centre is not half the canvas: 890 by 550 goes with (420, 320). From it follow k = 320 - 200
// = 120 and axb = 420 - 314 = 106; for scr5 the same sums give 220 and 156. r1 and l are twice the
// diameter 100 and the radius 30.
TEST_F(SetupTest, CurveImageCanvasCentreAndFirstPoint) {
  const CanvasCase cases[] = {
      {"5", 890, 550, 420, 320},
      {"scr5", 1024, 768, 470, 420},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    DrawState& S = start({c.first, "100", "30", "4"});
    VorlPar(S);
    EXPECT_EQ(S.t, 5);
    EXPECT_EQ(S.xw, c.w);
    EXPECT_EQ(S.yh, c.h);
    EXPECT_EQ(S.x, c.cx);
    EXPECT_EQ(S.y, c.cy);
    ASSERT_NE(S.Im, nullptr);
    EXPECT_EQ(gdImageSX(S.Im), c.w);
    EXPECT_EQ(gdImageSY(S.Im), c.h);
    EXPECT_EQ(S.r1, 200);
    EXPECT_EQ(S.l, 60);
    EXPECT_EQ(S.k, c.cy - 200);
    EXPECT_FALSE(bool(S.fract));
    EXPECT_EQ(S.rot_cycl, 628);
    EXPECT_EQ(S.rot_cyclh, 314);
    EXPECT_EQ(S.axb, c.cx - 314);
    EXPECT_DOUBLE_EQ(S.step, 4 * S.pi / 628);
    EXPECT_DOUBLE_EQ(S.stepy, S.step - S.step * S.y / 200);
    // The first point is the method's own point at the first step.
    S.i = S.step;
    S.j = S.step - S.step * S.r / S.r1;
    // i and j are set by hand before both calls, since the native functions are handed nothing but
    // the state. The comparison is exact: c and d must come from the same arithmetic, not from
    // something close to it.
    EXPECT_EQ(S.c, S.abssis.native(5)(S));
    EXPECT_EQ(S.d, S.yord.native(5)(S));
    EXPECT_TRUE(S.pixcol != 2 && S.pixcol != S.pixcolg && S.pixcolg != S.pixcolb);
  }
}

struct StopCase {
  std::vector<std::string> argv;
  const char* lua;
  const char* message;
};

// Two forms of text are expected. A raised error or an undefined function gives "is missing ;
// returned:" with the reason, while a returned string puts x or y after the method number.
// ADD_FAILURE records without throwing, so reaching it cannot be mistaken for the stop.
TEST_F(SetupTest, FirstPointStopsTheRunWithItsMessage) {
  const StopCase cases[] = {
      {{"2720", "100", "20", "4", "64", "x"}, "",
       "function for method 2720 is missing ; returned: nothing is defined under number 2720"},
      {{"2695", "100", "20", "4", "64", "x"}, "",
       "function for method 2695 is missing ; returned: nothing is defined under number 2695"},
      {{"5", "100", "30", "4"}, "abssis[5] = function() error('boom') end",
       "function for method 5 is missing ; returned: userfunc:1: boom"},
      {{"5", "100", "30", "4"}, "abssis[5] = function() return 'oops' end", "function for method 5x returned: oops"},
      {{"5", "100", "30", "4"}, "yord[5] = function() return 'bad y' end", "function for method 5y returned: bad y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    DrawState& S = start(c.argv, c.lua);
    try {
      VorlPar(S);
      ADD_FAILURE() << "no stop";
    } catch (const VorlError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

struct FractalCase {
  std::vector<std::string> argv;
  double rotCycl, repeatnum, cyclenum, colorR;
  double xm, ym, xm2, ym2, fractN, fractS;
};

TEST_F(SetupTest, FractalPlaneConstantAndColourTable) {
  const FractalCase cases[] = {
      // method 1850 at 1024: 800 columns, 700 rows, window offsets 0
      {{"scr1850", "100", "20", "2", "64", "x"}, 800, 400, 1100, 64, 0, 0, 0, 0, 3, 4},
      // default canvas: 628 columns; preferred pattern 390 without argument 5
      {{"2035", "100", "20", "2"}, 628, 700, 1100, 390, -0.5, -2, 2.5, 0.4, 0.5, 2},
      {{"2035", "100", "20", "2", "100", "x"}, 628, 700, 1100, 100, -0.5, -2, 2.5, 0.4, 0.5, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[0] + " " + (c.argv.size() > 4 ? c.argv[4] : ""));
    DrawState& S = start(c.argv);
    VorlPar(S);
    ASSERT_TRUE(bool(S.fract));
    EXPECT_EQ(S.rot_cycl, c.rotCycl);
    EXPECT_EQ(S.repeatnum, c.repeatnum);
    EXPECT_EQ(S.cyclenum, c.cyclenum);
    EXPECT_EQ(S.fractN, c.fractN);
    EXPECT_EQ(S.fractS, c.fractS);
    EXPECT_EQ(S.xm, c.xm);
    EXPECT_EQ(S.ym, c.ym);
    EXPECT_EQ(S.xm2, c.xm2);
    EXPECT_EQ(S.ym2, c.ym2);
    EXPECT_DOUBLE_EQ(S.step, 2 * S.pi / c.rotCycl);
    // Plane: steps from the window, then one step back from the edges.
    double dx = (1.5 + c.xm2 - (-1.75 + c.xm)) / c.rotCycl;
    double top = -1.25 + c.ym;
    double dy = (1.25 + c.ym2 - top) / (c.cyclenum - c.repeatnum);
    // For method 1850 dx = 3.25 / 800 = 0.0040625 and dy = 2.5 / 700, about 0.00357. For 2035 the
    // offsets stretch the window to -2.25..4 and -3.25..1.65, so dx = 6.25 / 628 and dy = 4.9 /
    // 400 = 0.01225.
    EXPECT_DOUBLE_EQ(S.dx, dx);
    EXPECT_DOUBLE_EQ(S.dy, dy);
    EXPECT_DOUBLE_EQ(S.xmin, -1.75 + c.xm - dx);
    EXPECT_EQ(S.c0, S.xmin);
    EXPECT_DOUBLE_EQ(S.d0, top - dy);
    // Constant from the table with k = centre row - 200 and l = 40.
    double ix = 0, iy = 0;
    ASSERT_TRUE(fractalConstant(static_cast<int>(S.t), S.y - 200, 40, ix, iy));
    EXPECT_EQ(S.ix, ix);
    EXPECT_EQ(S.iy, iy);
    EXPECT_EQ(S.i0x, ix);
    EXPECT_EQ(S.i0y, iy);
    // Colour table of maxiter entries, also written as the strip in row 1.
    EXPECT_EQ(S.colorR, c.colorR);
    EXPECT_EQ(S.maxiter, c.colorR);
    ASSERT_NE(S.Im, nullptr);
    for (int n = 1; n <= S.maxiter; ++n) {
      ASSERT_TRUE(colorAHas(S, n)) << n;
      EXPECT_EQ(gdImageGetPixel(S.Im, n, 1), static_cast<int>(S.colorA[n])) << n;
    }
    // With a sixth argument axb is 4; otherwise it lies half the columns left of the centre, x -
    // 314 for the four-word case.
    EXPECT_EQ(S.axb, c.argv.size() > 5 ? 4 : S.x - c.rotCycl / 2);
  }
}

// One state serves all three VorlPar() calls, and "LOOP-3" counts down 3, 2, 1. Size and centre
// are checked each time because the second and third call start from the values the one before
// left in S.
TEST_F(SetupTest, MethodLoopResolvesOneMethodPerImageOnTheSameCanvas) {
  DrawState& S = start({"LOOP-3", "100", "20", "4", "64", "x"});
  const double expected[] = {3, 2, 1};
  for (double t : expected) {
    VorlPar(S);
    EXPECT_EQ(S.t, t);
    EXPECT_EQ(S.t1, t);
    EXPECT_EQ(S.xw, 890);
    EXPECT_EQ(S.yh, 550);
    EXPECT_EQ(S.y, 320);
    EXPECT_EQ(gdImageSY(S.Im), 550);
  }
}

struct OrbitCase {
  const char* method;
  double ix, iy, xm, ym, roty;
};

TEST_F(SetupTest, OrbitMethodsTakeTheOrbitTable) {
  // Default canvas, diameter 100, radius 30: k = 320 - 200, l = 60.
  const double k = 120, l = 60;
  const OrbitCase cases[] = {
      {"1725", -0.5027863777089783 + 1 / k, -0.4880952380952381 + 1 / (l - 70), 300, -150, 10},
      {"1740", 0.2857142857142857 + 2 / k, 0.02702702702702703 + 2 / (l - 70), 0, -300, 50},
      {"1806", 0, 0, 0, -300, 10},  // keeps the constant: 0 at program start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    DrawState& S = start({c.method, "100", "30", "4"});
    VorlPar(S);
    EXPECT_FALSE(bool(S.fract));
    EXPECT_EQ(S.ix, c.ix);
    EXPECT_EQ(S.iy, c.iy);
    EXPECT_EQ(S.xm, c.xm);
    EXPECT_EQ(S.ym, c.ym);
    EXPECT_EQ(S.roty, c.roty);
    EXPECT_EQ(S.rot_cycl, 158);
    EXPECT_EQ(S.rot_cyclh, 79);
    EXPECT_DOUBLE_EQ(S.rotcycle, S.pi / 2);
    EXPECT_EQ(S.repeatnum, S.cyclenum - 100);
    EXPECT_EQ(S.elements.size(), 2u * 158 + 1);
  }
}

TEST_F(SetupTest, PatternCellsAndCurveBackground) {
  DrawState& S = start({"1823", "100", "30", "4", "64"});
  VorlPar(S);
  ASSERT_EQ(S.fractal.size(), 315u);
  for (size_t n = 0; n < S.fractal.size(); ++n) EXPECT_EQ(bool(S.fractal[n]), n == 314) << n;
  EXPECT_EQ(S.repeatnum, 700);
  // Argument 5 given: a dark random background, transparent, filled from the centre.
  int bg = gdImageGetPixel(S.Im, static_cast<int>(S.x), static_cast<int>(S.y));
  EXPECT_EQ(gdImageGetTransparent(S.Im), bg);
  EXPECT_EQ(gdImageGetPixel(S.Im, 5, 5), bg);
  EXPECT_LE(gdTrueColorGetRed(bg), 80);
  EXPECT_LE(gdTrueColorGetGreen(bg), 90);
  EXPECT_LE(gdTrueColorGetBlue(bg), 100);
  EXPECT_NE(bg, 0);  // never black
}

TEST_F(SetupTest, TestLoopAdvancesTheEscapeTestPerImage) {
  DrawState& S = start({"LOOP1850", "100", "20", "2", "32", "x", "-fracttest=0loop"});
  ASSERT_TRUE(bool(S.testloop));
  // The start value 0 is not seen in the first image, because the first VorlPar() already advances
  // it. After 10 the value returns to 0, so eleven values make the cycle, and twelve images show
  // the turn and the step after it.
  const double expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1};
  for (double e : expected) {
    VorlPar(S);
    EXPECT_EQ(S.test, e) << "image " << S.t1;
  }
}

TEST_F(SetupTest, RecolourImageIsFoundByItsThreeNames) {
  const char* names[] = {"pic7.png", "pic07.png", "pic007.png", nullptr};
  for (const char* file : names) {
    SCOPED_TRACE(file ? file : "none");
    DrawState S;
    S.t1 = 7;
    S.xw = 40;
    S.yh = 30;
    S.args[6] = "recolor";
    // The argument says .jpg, while the candidates on disk are .png with the 7 written in one, two
    // or three digits. The returned name is pic7.jpg whichever of them was read.
    S.args[7] = "file:pic7.jpg";
    for (const char* f : names)
      if (f) std::filesystem::remove(f);
    if (file) {
      // 20 by 10 differs from the 40 by 30 set in the state, so the size check can tell the loaded
      // picture from a fresh canvas. The pixel at (1, 1) is read back as colorA[1].
      gdImagePtr im = gdImageCreateTrueColor(20, 10);
      gdImageSetPixel(im, 1, 1, 0x00ff8040);
      gdImageFile(im, file);
      gdImageDestroy(im);
    }
    if (!file) {
      // Nothing loads: the run is told which names were tried, and no blank
      // image takes the place of the user's picture.
      try {
        loadRecolorImage(S);
        ADD_FAILURE() << "no stop";
      } catch (const MethodError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "recolor: no image to recolour; tried \"pic7.png\", \"pic07.png\", \"pic007.png\"");
      }
      EXPECT_EQ(S.Im, nullptr);
      continue;
    }
    std::string loaded = loadRecolorImage(S);
    ASSERT_NE(S.Im, nullptr);
    {
      EXPECT_EQ(loaded, "pic7.jpg");
      EXPECT_EQ(gdImageSX(S.Im), 20);
      EXPECT_EQ(static_cast<int>(S.colorA.at(1)), 0x00ff8040);  // strip read back
      EXPECT_EQ(S.args[6], "recolor");
    }
    // This DrawState is local and not in states_, so TearDown() will not free its image.
    gdImageDestroy(S.Im);
  }
}

// Cycling with a looping parameter that is not whole for a few images and
// then wraps to a whole number: the write position has gone below 1 by then.
TEST(ParameterCycling, WritePositionBelowOneKeepsTheCollectedIndices) {
  DrawState S;
  S.FunCycle = true;
  S.fpar[2] = 4;
  S.fpar[4] = 7;
  fractParRandom(S);  // collects 2 and 4 at positions 1 and 2
  ASSERT_GE(S.ParA.size(), 3u);
  EXPECT_EQ(S.ParA[1], 2);
  EXPECT_EQ(S.ParA[2], 4);
  S.fpar[2].reset();
  S.fpar[4].reset();
  S.fpar[1] = 25.5;
  for (int image = 0; image < 25; ++image) fractParRandom(S);  // nothing whole
  // Nothing was collected in those 25 calls, yet jj has gone below 0. The next call meets a whole
  // value at that position: it must not move jj, and the collected 2 and 4 must survive.
  ASSERT_LT(S.jj, 0);
  S.fpar[1] = 1;  // wrapped to the first function
  double jj = S.jj;
  ASSERT_NO_THROW(fractParRandom(S));
  EXPECT_EQ(S.jj, jj);
  ASSERT_GE(S.ParA.size(), 3u);
  EXPECT_EQ(S.ParA[1], 2);
  EXPECT_EQ(S.ParA[2], 4);
  EXPECT_EQ(S.fpar[1], 1);
}

struct ZoomCase {
  double xmd, xms, yms, xm2s, ym2s;  // before
  double exms, eyms, exm2s, eym2s;   // after
};

TEST(AdaptiveZoom, RowsByRemainingWidth) {
  // ymb = ym2b = 0, so the height term is 2.5.
  const ZoomCase cases[] = {
      {3.2, 0.1, 0.1, -0.1, -0.1, 0.05 / 30, 2.5 / 30, -0.05 / 30, -2.5 / 30},
      {3.0, 0.1, 0.1, -0.1, -0.1, 0.25 / 24, 2.5 / 24, -0.25 / 24, -2.5 / 24},
      {2.6, 0.1, 0.1, -0.1, -0.1, 0.65 / 20, 2.5 / 20, -0.65 / 20, -2.5 / 20},
      // 2.35: shrink by 1.15, then the width rule when it zooms faster
      {2.4, 0.01, 0.01, -0.01, -0.01, 0.85 / 20, 2.5 / 20, -0.85 / 20, -2.5 / 20},
      {2.4, 0.5, 0.5, -0.5, -0.5, 0.5 / 1.15, 0.5 / 1.15, -0.5 / 1.15, -0.5 / 1.15},
      {2.2, 0.12, 0.12, -0.12, -0.12, 0.1, 0.1, -0.1, -0.1},
      {1.95, 0.13, 0.13, -0.13, -0.13, 0.1, 0.1, -0.1, -0.1},
      {1.5, 0.13, 0.13, -0.13, -0.13, 0.13, 0.13, -0.13, -0.13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xmd);
    DrawState S;
    S.xmd = c.xmd;
    S.xms = c.xms;
    S.yms = c.yms;
    S.xm2s = c.xm2s;
    S.ym2s = c.ym2s;
    adaptZoom(S);
    EXPECT_NEAR(S.xms, c.exms, 1e-15);
    EXPECT_NEAR(S.yms, c.eyms, 1e-15);
    EXPECT_NEAR(S.xm2s, c.exm2s, 1e-15);
    EXPECT_NEAR(S.ym2s, c.eym2s, 1e-15);
  }
}

}  // namespace

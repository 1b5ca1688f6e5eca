// Image names and the loop end test, on a drawing state in this process.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/draw.hpp"

namespace {

// Builds a fresh state from the words after the program name. "vorl" is inserted first so that
// indexes match command line positions: {"1850", "100"} puts "1850" in args[1]. The copy into args
// stops at its size, while arg takes every word.
std::unique_ptr<DrawState> stateWith(std::vector<std::string> raw) {
  auto S = std::make_unique<DrawState>();
  S->dS = "/";
  raw.insert(raw.begin(), "vorl");
  S->arg = raw;
  for (size_t n = 1; n < raw.size() && n < S->args.size(); ++n) S->args[n] = raw[n];
  return S;
}

// The replaced pattern is any one character followed by "jpg", wherever it occurs: "a_jpg/b.jpg"
// changes twice, while a bare "jpg" has no character before it and stays as it is.
TEST(ReplaceJpg, DotMatchesAnyCharacterEveryOccurrence) {
  struct Case {
    const char* in;
    const char* repl;
    const char* out;
  } cases[] = {
      {"images/vorl1.jpg", ".png", "images/vorl1.png"},
      {"vorl.jpg", "s1.jpg", "vorls1.jpg"},
      {"C:\\x\\vorl.scr.jpg", "s2.jpg", "C:\\x\\vorl.scrs2.jpg"},
      {"a_jpg/b.jpg", ".gif", "a.gif/b.gif"},
      {"jpg", ".png", "jpg"},
      {"noext", ".png", "noext"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceJpg(c.in, c.repl), c.out) << c.in;
}

// Each case changes a fresh state through prep, then compares the whole path. In the names that
// carry x1 and y1, both appear less one: 45 and 21 give "44_20". A file name given by the user
// must come through untouched, spaces and shell characters included.
TEST(ImageName, RulesInOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> raw;
    void (*prep)(DrawState&);
    const char* expect;
  } cases[] = {
      {"numbered", {"1850", "100", "20", "2", "64", "x"}, [](DrawState& S) { S.t1 = 1; }, "images/vorl1.jpg"},
      {"backslash", {"5"}, [](DrawState& S) { S.t1 = 12; S.dS = "\\"; }, "images\\vorl12.jpg"},
      {"text output", {"1850"}, [](DrawState& S) { S.outext = ".txt"; }, "images/p0.txt"},
      {"worker", {"1850"}, [](DrawState& S) { S.part = 3; S.cpu = 4; }, "images/p3.jpg"},
      {"file name unchanged", {"1850", "100", "20", "2", "file", "my dir/a;b $(x).jpg"}, [](DrawState& S) { S.t1 = 1; },
       "my dir/a;b $(x).jpg"},
      {"file after animgif", {"5", "100", "30", "4", "animgif", "file", "out.jpg"},
       [](DrawState& S) { S.optionS = 6; }, "out.jpg"},
      {"screen saver", {"screen"}, [](DrawState& S) { S.screensaver = true; S.t1 = 7; S.imagepath = "images/vorl.scr.jpg"; },
       "images/vorl.scrs7.jpg"},
      {"random diameter", {"1850", "random", "20"},
       [](DrawState& S) { S.par2 = "RANDOM"; S.t = 1850; S.x1 = 45; S.y1 = 21; }, "images/1850_44_20.jpg"},
      {"user formula", {"user2"},
       [](DrawState& S) { S.nameFormula = true; S.t = 2700; S.UsrFunN = 2; S.x1 = 46; S.y1 = 6; }, "images/2700u2_45_5.jpg"},
      {"mandelbrot type, fractal parameters", {"1850"},
       [](DrawState& S) { S.nameFormula = true; S.t = 1850; S.fractype = 1; S.FractParam = true; S.ix = 0.5; S.iy = -0.25; },
       "images/1850-1_0.500000_-0.250000.jpg"},
      {"combination 2", {"2706"},
       [](DrawState& S) {
         // The function numbers turn into words: 1 is sin, 27 log10, 3 mul and 15 sqr. Here ix is
         // cut to three decimals, 0.12345 giving 0.123, whereas the 1850 case above prints six.
         S.FunRandom = true; S.FractCombo2 = true; S.t = 2706; S.fpar1 = 1; S.fpar2 = 27; S.fpar3 = 3;
         S.fpar5 = 15; S.fpar6 = 0; S.fpar7 = 2; S.fpar8 = 0.5; S.FractParam = true; S.ix = 0.12345; S.iy = 0.5;
       },
       "images/2706_sin_log10_mul_sqr_0_2_0.5_0.123_0.5.jpg"},
      {"combination of ten functions", {"2720"},
       [](DrawState& S) {
         // fpar6 is left unset and shows as 0. So do fpar2 = 30 and fpar8 = 2.5, which get no
         // function name, while 5 gives cos and 18 exp.
         S.FunRandom = true; S.ComboVorl = true; S.t = 2720; S.fpar1 = 1; S.fpar2 = 30; S.fpar3 = 3;
         S.fpar4 = 4; S.fpar5 = 15; S.fpar7 = 5; S.fpar8 = 2.5; S.fpar9 = 18; S.fpar10 = 0; S.x1 = 101; S.y1 = 21;
       },
       "images/2720_sin_0_mul_div_sqr_0_cos_0_exp_0_100_20.jpg"},
      {"alternate formula", {"1850"},
       [](DrawState& S) { S.fractBskip = true; S.t = 1850; S.mfic0n = 7; S.mfic2n = 3; S.x1 = 101; S.y1 = 21; },
       "images/1850_2-7_100_20.jpg"},
  };
  for (const auto& c : cases) {
    auto S = stateWith(c.raw);
    c.prep(*S);
    ImageName(*S);
    EXPECT_EQ(S->imagename.value_or("<absent>"), c.expect) << c.what;
  }
}

// The cases come in pairs around each limit. A diameter loop stops at 251, but not for a fractal
// whose x_0 of 260 already began above 250. A radius loop stops at 47 for diameter 50, since 50 -
// 3 = 47; with FractParam set, even y1 = -1 lets it go on.
TEST(EndLoop, StopConditions) {
  struct Case {
    const char* what;
    void (*prep)(DrawState&);
    bool stop;
  } cases[] = {
      {"method loop at the last method", [](DrawState& S) { S.par1 = "LOOP"; S.t1 = 2800; }, true},
      {"method loop on its way", [](DrawState& S) { S.par1 = "LOOP"; S.t1 = 17; }, false},
      {"counter 0", [](DrawState& S) { S.t1 = 0; }, true},
      {"downward loop at method 1", [](DrawState& S) { S.t1 = 1; S.tloop = -1; }, true},
      {"upward loop at method 1", [](DrawState& S) { S.t1 = 1; S.tloop = 1; }, false},
      {"diameter loop past 250", [](DrawState& S) { S.t1 = 5; S.par2 = "LOOP"; S.x1 = 251; }, true},
      {"diameter loop of a fractal that started high",
       [](DrawState& S) { S.t1 = 5; S.par2 = "LOOP"; S.x1 = 300; S.fract = true; S.x_0 = 260; }, false},
      {"radius loop reaching diameter - 3", [](DrawState& S) { S.t1 = 5; S.par3 = "LOOP"; S.x1 = 50; S.y1 = 47; }, true},
      {"radius loop with fractal parameters",
       [](DrawState& S) { S.t1 = 5; S.par3 = "LOOP"; S.y1 = -1; S.FractParam = true; }, false},
  };
  for (const auto& c : cases) {
    auto S = stateWith({"x"});
    c.prep(*S);
    EXPECT_EQ(EndLoop(*S), c.stop) << c.what;
  }
}

// One state is carried through all the steps, so their order matters: each expectation depends on
// the values left by the ones before.
TEST(CheckCycle, RingCountAndClosedCurve) {
  auto S = stateWith({"5"});
  S->cyclenum = 1100;
  S->repeatnum = 20;
  // 1080 is cyclenum less repeatnum, 1100 - 20, which ends the drawing by ring count alone.
  S->z = 1080;
  EXPECT_TRUE(CheckCycle(*S));
  S->z = 50;
  // From here a equals c and b equals d, the closed position; only z and cyclefull change until
  // the last step.
  S->c = S->a = 10;
  S->d = S->b = 12;
  EXPECT_FALSE(CheckCycle(*S)) << "closed before ring 100 does not count";
  S->z = 101;
  EXPECT_TRUE(CheckCycle(*S));
  S->cyclefull = true;
  EXPECT_FALSE(CheckCycle(*S)) << "an explicit ring count draws to the full count";
  // Must be cleared again, or the neighbour check below would be held back as well.
  S->cyclefull = false;
  S->z = 701;
  // Now a and b are each one away from c = 10 and d = 12, so the curve is near its start but not
  // on it.
  S->a = 11;
  S->b = 11;
  EXPECT_TRUE(CheckCycle(*S)) << "diagonal neighbour after 700 rings";
}

// Flooring differs from cutting digits off for negatives: -1.23451 goes down to -1.2346, not
// -1.2345. Nor is anything rounded up, so 63.99999 stays below 64.
TEST(Trunc4, FloorsToFourPlaces) {
  EXPECT_DOUBLE_EQ(trunc4(1.23456), 1.2345);
  EXPECT_DOUBLE_EQ(trunc4(-1.23451), -1.2346);
  EXPECT_DOUBLE_EQ(trunc4(63.99999), 63.9999);
}

}  // namespace

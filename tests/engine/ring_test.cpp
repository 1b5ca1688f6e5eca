// Whole fractal rings at once: a run whose method computes its rows in SIMD
// lanes draws the same picture and prints the same lines as the same run
// with single pixels (VORL_LANES=1), where every point goes through the
// point-by-point pass.
#include <gd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "methods/fractal.hpp"
#include "methods/fractal_lanes.hpp"
#include "tests/test_support.hpp"

namespace {

struct Drawn {
  Img png;
  std::string out;
};

Drawn draw(const std::vector<std::string>& args, const char* lanes) {
  const std::string dir = makeTempDir("ring");
  if (lanes)
    setenv("VORL_LANES", lanes, 1);
  else
    unsetenv("VORL_LANES");
  RunResult r = runVorl(dir, args);
  unsetenv("VORL_LANES");
  EXPECT_EQ(r.status, 0) << r.err;
  Drawn run{readImageFile(dir + "/vorl.png"), r.out};
  // Seconds taken and the clock line differ from run to run.
  run.out = std::regex_replace(run.out, std::regex("[0-9.]+ ?sec"), "");
  run.out = std::regex_replace(run.out, std::regex("vorl\\.jpg [0-9]+ [^\n]*\n"), "");
  std::filesystem::remove_all(dir);
  return run;
}

TEST(FractalRing, SamePictureAsPointByPoint) {
  if (fractal::maxLaneWidth() < 4) GTEST_SKIP() << "no AVX2 or AVX-512 here: rings are drawn point by point";
  const std::vector<std::vector<std::string>> cases = {
      {"1850", "100", "20", "2", "64", "x", "-seed=5"},                   // canvas below 1024: counts below 4 skipped
      {"scr720p1850", "100", "20", "2", "64", "x", "-seed=5"},            // 1024 wide: counts below 2 skipped
      {"1830", "100", "20", "2", "128", "x", "-seed=5"},                  // another method of the same loop
      {"1875", "100", "20", "2", "64", "x", "-par1=0.3", "-seed=5"},      // a formula parameter
      {"1850", "100", "20", "2", "16+300", "x", "-seed=5"},               // counts beyond the colours
  };
  for (const auto& args : cases) {
    std::string what;
    for (const auto& a : args) what += a + " ";
    SCOPED_TRACE(what);
    Drawn single = draw(args, "1");
    Drawn rows = draw(args, nullptr);
    ASSERT_TRUE(single.png && rows.png);
    ASSERT_EQ(gdImageSX(single.png.get()), gdImageSX(rows.png.get()));
    ASSERT_EQ(gdImageSY(single.png.get()), gdImageSY(rows.png.get()));
    long differ = 0;
    for (int y = 0; y < gdImageSY(single.png.get()); ++y)
      for (int x = 0; x < gdImageSX(single.png.get()); ++x)
        differ += gdImageGetPixel(single.png.get(), x, y) != gdImageGetPixel(rows.png.get(), x, y);
    EXPECT_EQ(differ, 0) << "pixels that differ";
    EXPECT_EQ(single.out, rows.out);
  }
}

// Every iteration that runs in lanes (the first method of the catalogue
// with each driver-B step and pre-step, and with each loop), in a small
// image: the same picture and the same lines with the default width as one
// pixel at a time.
TEST(FractalRing, EveryLaneIterationSamePicture) {
  if (fractal::maxLaneWidth() < 4) GTEST_SKIP() << "no AVX2 or AVX-512 here: every pixel is computed alone";
  int methods = 0;
  std::vector<std::tuple<int, int, int>> seen;
  for (int t = 1809; t <= 2800; ++t) {
    if (!fractal::laneMethod(t)) continue;
    const FractRow row = fractRowOf(t);
    const auto kind = std::make_tuple(static_cast<int>(row.driver), row.step, row.pre == 0 ? 2 : row.pre);
    if (std::find(seen.begin(), seen.end(), kind) != seen.end()) continue;
    seen.push_back(kind);
    ++methods;
    const std::vector<std::string> args = {"scr64I" + std::to_string(t), "100", "20", "2", "64+200", "x",
                                           "-seed=5", "-par1=0.3", "-par2=0.5"};
    SCOPED_TRACE("method " + std::to_string(t));
    Drawn single = draw(args, "1");
    Drawn lanes = draw(args, nullptr);
    ASSERT_TRUE(single.png && lanes.png);
    ASSERT_EQ(gdImageSX(single.png.get()), gdImageSX(lanes.png.get()));
    ASSERT_EQ(gdImageSY(single.png.get()), gdImageSY(lanes.png.get()));
    long differ = 0;
    for (int y = 0; y < gdImageSY(single.png.get()); ++y)
      for (int x = 0; x < gdImageSX(single.png.get()); ++x)
        differ += gdImageGetPixel(single.png.get(), x, y) != gdImageGetPixel(lanes.png.get(), x, y);
    EXPECT_EQ(differ, 0) << "pixels that differ";
    EXPECT_EQ(single.out, lanes.out);
  }
  EXPECT_GE(methods, 120);
}

}  // namespace

// Whole runs of the program; the files they write are read back with gd.
#include <gd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.hpp"

namespace fs = std::filesystem;

namespace {

int rgbAt(gdImagePtr im, int x, int y) {
  int c = gdImageGetPixel(im, x, y);
  return gdTrueColor(gdImageRed(im, c), gdImageGreen(im, c), gdImageBlue(im, c));
}

// Number of image frames of a GIF file (walks its blocks).
int gifFrames(const std::string& path) {
  std::string d = readFile(path);
  auto u = [&](size_t p) { return p < d.size() ? static_cast<unsigned char>(d[p]) : 0u; };
  if (d.size() < 13 || d.compare(0, 3, "GIF") != 0) return -1;
  size_t p = 13;
  if (u(10) & 0x80) p += 3u << ((u(10) & 7) + 1);
  auto skipSubBlocks = [&] {
    while (p < d.size() && u(p) != 0) p += u(p) + 1;
    ++p;
  };
  int frames = 0;
  while (p < d.size()) {
    unsigned b = u(p);
    if (b == 0x3B) return frames;
    if (b == 0x21) {
      p += 2;
      skipSubBlocks();
    } else if (b == 0x2C) {
      ++frames;
      unsigned flags = u(p + 9);
      p += 10;
      if (flags & 0x80) p += 3u << ((flags & 7) + 1);
      ++p;  // LZW minimum code size
      skipSubBlocks();
    } else {
      return -2;
    }
  }
  return -3;
}

// Every run sees a stand-in "xdg-open" first on PATH that only records its
// arguments in "viewer.log", so no test starts a real viewer.
class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeTempDir("engine");
    std::string bin = at("bin");
    fs::create_directories(bin);
    writeFile(bin + "/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$PWD/viewer.log\"\n");
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    const char* p = std::getenv("PATH");
    oldPath = p ? p : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    if (!HasFailure()) fs::remove_all(dir);
  }
  RunResult run(const std::vector<std::string>& args, const std::string& in = "") {
    RunResult r = runVorl(dir, args, in, 120);
    EXPECT_EQ(r.status, 0) << "stdout: " << r.out << "\nstderr: " << r.err;
    return r;
  }
  std::string at(const std::string& name) const { return dir + "/" + name; }
  bool exists(const std::string& name) const { return fs::exists(at(name)); }
  // What the stand-in viewer was given (waits briefly: it is not waited for).
  std::string viewerLog() const {
    std::string log;
    for (int k = 0; k < 60 && (log = readFile(at("viewer.log"))).empty(); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return log;
  }
  std::string dir, oldPath;
};

// The colours of the palette strip (row 1, columns 1..n).
std::set<int> stripColours(gdImagePtr im, int n) {
  std::set<int> s;
  for (int k = 1; k <= n; ++k) s.insert(rgbAt(im, k, 1));
  return s;
}

TEST_F(Run, FractalWritesJpegAndPngWithStrip) {
  run({"1850", "100", "20", "2", "64", "x"});
  Img jpg = readImageFile(at("images/vorl1.jpg"));
  ASSERT_TRUE(jpg) << "images/vorl1.jpg is no JPEG";
  EXPECT_EQ(gdImageSX(jpg.get()), 890);
  EXPECT_EQ(gdImageSY(jpg.get()), 550);
  Img png = readImageFile(at("vorl.png"));
  ASSERT_TRUE(png);
  ASSERT_EQ(gdImageSX(png.get()), 890);
  // Every pixel of the fractal (rows 21-420 at this size) is black (skipped
  // or inside) or one of the strip's colours: the strip is the colour table.
  std::set<int> strip = stripColours(png.get(), 64);
  EXPECT_GT(strip.size(), 16u);
  std::set<int> used;
  for (int y = 21; y <= 420; ++y)
    for (int x = 0; x < 890; ++x) {
      int c = rgbAt(png.get(), x, y);
      if (c == 0) continue;
      used.insert(c);
      ASSERT_TRUE(strip.count(c)) << "pixel " << x << "," << y << " colour " << std::hex << c;
    }
  EXPECT_GT(used.size(), 8u);
}

TEST_F(Run, FractalAt1024FillsItsColumnsAndRows) {
  run({"scr720p1850", "100", "20", "2", "64"}, "");
  Img png = readImageFile(at("vorl.png"));
  ASSERT_TRUE(png);
  ASSERT_EQ(gdImageSX(png.get()), 1024);
  ASSERT_EQ(gdImageSY(png.get()), 768);
  int minX = 99999, maxX = -1, minY = 99999, maxY = -1;
  for (int y = 2; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) {
      if (y >= 721 + 5) continue;  // caption below the rows
      if (rgbAt(png.get(), x, y) == 0) continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  EXPECT_EQ(minX, 71);
  EXPECT_EQ(maxX, 870);
  EXPECT_EQ(minY, 21);
  EXPECT_EQ(maxY, 720);
}

TEST_F(Run, PerImageAnimationHasOneFramePerRow) {
  // Method 1850 at the default size draws 1100 - 700 = 400 rows.
  auto r = run({"1850", "100", "20", "2", "animgif", "x"});
  ASSERT_TRUE(exists("images/vorl1.gif")) << r.out;
  EXPECT_EQ(gifFrames(at("images/vorl1.gif")), 400);
  EXPECT_FALSE(exists("vorl.gif")) << "the animation is moved to the image's own GIF name";
}

TEST_F(Run, RunAnimationHasOneFramePerImage) {
  auto r = run({"LOOP-3", "100", "20", "4", "64", "animgif"});
  EXPECT_NE(r.out.find("starting animation in vorl.gif"), std::string::npos) << r.out;
  EXPECT_EQ(gifFrames(at("vorl.gif")), 3);
}

TEST_F(Run, DownwardMethodLoopDrawsThreeTwoOne) {
  auto r = run({"LOOP-3", "100", "20", "4", "64", "x"});
  for (const char* f : {"images/vorl3.jpg", "images/vorl2.jpg", "images/vorl1.jpg"})
    EXPECT_TRUE(readImageFile(at(f))) << f << "\n" << r.out;
  EXPECT_FALSE(exists("images/vorl4.jpg"));
  EXPECT_FALSE(exists("images/vorl0.jpg"));
}

TEST_F(Run, EveryImageEnds) {
  const std::vector<std::vector<std::string>> cases = {
      // Ring count 1: repeatnum = random(1) = 1 leaves no ring at all.
      {"5", "100", "30", "4", "1", "x"},
      // 1125 - 50 = 1075 rows, halved by mirroring: an odd count.
      {"scr1500I1850", "100", "20", "2", "64", "-fractmirror"},
      // A curve that does not close asks at its last ring; the end of input counts as "q".
      {"5", "100", "30", "4", "70"},
  };
  for (const auto& args : cases) {
    auto r = runVorl(dir, args, "", 60);
    EXPECT_EQ(r.status, 0) << args[0] << " " << args[4] << "\n" << r.out << r.err;
  }
}

TEST_F(Run, DiameterLoopStopsPast250) {
  // Diameters 245, 246, ... 250; the next one is past 250 and ends the loop.
  run({"1850", "loop245", "20", "2", "64", "x"});
  for (int n = 1; n <= 6; ++n) EXPECT_TRUE(exists("images/vorl" + std::to_string(n) + ".jpg")) << n;
  EXPECT_FALSE(exists("images/vorl7.jpg"));
}

TEST_F(Run, EmptyLookingFractalInALoopIsSkipped) {
  // With a threshold no probe can pass, every image is rejected until the
  // loop end test holds; the last prepared image is drawn and the run ends.
  auto r = run({"1850", "loop248", "20", "2", "64", "-skiplong1000"});
  EXPECT_NE(r.out.find(" looks like an empty fractal. skiping"), std::string::npos) << r.out;
  EXPECT_TRUE(exists("images/vorl3.jpg")) << r.out;
  EXPECT_FALSE(exists("images/vorl1.jpg"));
}

TEST_F(Run, RecolourWithAndWithoutShift) {
  run({"1850", "100", "20", "2", "64", "x"});
  Img before = readImageFile(at("vorl.png"));
  ASSERT_TRUE(before);
  fs::copy_file(at("vorl.png"), at("images/vorl1.png"));
  fs::remove(at("vorl.png"));

  // Shift: every colour that is not near black gets red + 40 (when that fits).
  run({"1850", "100", "20", "2", "64", "recolor", "red=40"});
  Img shifted = readImageFile(at("vorl.png"));
  ASSERT_TRUE(shifted);
  int checked = 0;
  for (int y = 21; y <= 420; y += 3)
    for (int x = 1; x < 890; x += 3) {
      int c = rgbAt(before.get(), x, y);
      int r = gdTrueColorGetRed(c), g = gdTrueColorGetGreen(c), b = gdTrueColorGetBlue(c);
      if (r + g + b <= 15) continue;
      int want = gdTrueColor(r + 40 <= 255 ? r + 40 : r, g, b);
      ASSERT_EQ(rgbAt(shifted.get(), x, y), want) << x << "," << y;
      ++checked;
    }
  EXPECT_GT(checked, 100);

  // Without a shift and with another colour pattern: the picture keeps its
  // shape, and its colours are those of the new strip.
  fs::remove(at("vorl.png"));
  run({"1850", "100", "20", "2", "100", "recolor"});
  Img recol = readImageFile(at("vorl.png"));
  ASSERT_TRUE(recol);
  std::set<int> strip = stripColours(recol.get(), 100);
  int moved = 0;
  for (int y = 21; y <= 420; y += 2)
    for (int x = 1; x < 890; x += 2) {
      int old = rgbAt(before.get(), x, y), now = rgbAt(recol.get(), x, y);
      EXPECT_EQ(old == 0, now == 0) << x << "," << y;
      if (now != 0) {
        EXPECT_TRUE(strip.count(now)) << x << "," << y;
      }
      moved += old != now;
    }
  EXPECT_GT(moved, 100);
}

TEST_F(Run, ReuseDrawsNothingAndEnds) {
  run({"1850", "100", "20", "2", "64", "x"});
  fs::remove(at("vorl.png"));
  auto r = runVorl(dir, {"1850", "100", "20", "2", "64", "reuse"}, "", 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(exists("vorl.png"));
  EXPECT_TRUE(readImageFile(at("images/vorl1.jpg")));
}

TEST_F(Run, NosaveWritesOnlyThePng) {
  run({"1850", "100", "20", "2", "64", "nosave"});
  EXPECT_TRUE(readImageFile(at("vorl.png")));
  EXPECT_FALSE(exists("images/vorl1.jpg"));
}

TEST_F(Run, ThemeArcsAndRotationAreInTheJpegOnly) {
  auto distinct = [](gdImagePtr im, int x0, int y0, int x1, int y1) {
    std::set<int> s;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) s.insert(rgbAt(im, x, y) & 0xF0F0F0);
    return s.size();
  };
  run({"1850", "100", "20", "2", "theme", "x"});
  Img png = readImageFile(at("vorl.png")), jpg = readImageFile(at("images/vorl1.jpg"));
  ASSERT_TRUE(png && jpg);
  // The top-right corner cells get arcs; the fractal does not reach there.
  EXPECT_EQ(distinct(png.get(), 700, 2, 880, 150), 1u);
  EXPECT_GT(distinct(jpg.get(), 700, 2, 880, 150), 5u);

  run({"1850", "100", "20", "2", "64", "-imgrot180"});
  png = readImageFile(at("vorl.png"));
  jpg = readImageFile(at("images/vorl1.jpg"));
  ASSERT_TRUE(png && jpg);
  ASSERT_EQ(gdImageSX(jpg.get()), 890);
  // Turned half way about the centre: where the PNG is lit, the JPEG is lit
  // at the opposite point, not at the same one.
  auto bright = [](gdImagePtr im, int x, int y) {
    int c = rgbAt(im, x, y);
    return gdTrueColorGetRed(c) + gdTrueColorGetGreen(c) + gdTrueColorGetBlue(c) > 90;
  };
  int litPng = 0, turned = 0, same = 0;
  for (int y = 40; y <= 400; y += 5)
    for (int x = 20; x <= 620; x += 5) {
      if (!bright(png.get(), x, y)) continue;
      ++litPng;
      turned += bright(jpg.get(), 889 - x, 549 - y) || bright(jpg.get(), 890 - x, 550 - y);
      same += bright(jpg.get(), x, y);
    }
  ASSERT_GT(litPng, 200);
  EXPECT_GT(turned, litPng * 8 / 10);
  EXPECT_LT(same, turned / 2);
}

TEST_F(Run, MirroredFractalIsSymmetric) {
  run({"1850", "100", "20", "2", "64", "-fractmirror"});
  Img png = readImageFile(at("vorl.png"));
  ASSERT_TRUE(png);
  // 628 * 7 / 13 = 338 columns and 200 rows drawn from column axb + 1 = 5,
  // reflected to the right and downwards.
  const int rc = 338, zy = 200, ax = 4;
  int lit = 0;
  for (int r = 1; r <= zy; r += 3)
    for (int q = 1; q <= rc; q += 3) {
      int c = rgbAt(png.get(), q + ax, r + 20);
      lit += c != 0;
      ASSERT_EQ(c, rgbAt(png.get(), 2 * rc - q + 1 + ax, r + 20)) << q << "," << r;
      ASSERT_EQ(c, rgbAt(png.get(), q + ax, 2 * zy - r + 21)) << q << "," << r;
      ASSERT_EQ(c, rgbAt(png.get(), 2 * rc - q + 1 + ax, 2 * zy - r + 21)) << q << "," << r;
    }
  EXPECT_GT(lit, 100);
}

TEST_F(Run, HostileImageNamesAreJustFileNames) {
  const std::vector<std::string> names = {
      "a;touch pwned1;b.jpg",
      "$(touch pwned2).jpg",
      "q'\"`touch pwned3`\".jpg",
      "with space & more.jpg",
  };
  for (const auto& name : names) {
    run({"1850", "100", "20", "2", "file", name});
    EXPECT_TRUE(readImageFile(at(name))) << name;
  }
  std::set<std::string> files;
  for (auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.insert(e.path().filename().string());
  std::set<std::string> want(names.begin(), names.end());
  want.insert("vorl.png");
  EXPECT_EQ(files, want);
}

TEST_F(Run, ViewerGetsTheImageNameAsOneArgument) {
  // A single image with nothing after the mode-word position is shown.
  run({"5", "100", "30", "4"});
  EXPECT_TRUE(readImageFile(at("images/vorl1.jpg")));
  EXPECT_EQ(viewerLog(), "images/vorl1.jpg\n");
}

TEST_F(Run, TextOutputWritesRecordsWithoutImages) {
  run({"1850", "100", "20", "2", "64", "-outtext"});
  std::string txt = readFile(at("images/p0.txt"));
  ASSERT_FALSE(txt.empty());
  std::istringstream in(txt);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "PNG");
  // After the palette line, one line per row (400 rows), each a list of
  // "count,real,imag " records.
  EXPECT_EQ(lines.size(), 1u + 400u + 1u);
  std::regex rec(R"(^(\d+,-?\d+\.\d{4},-?\d+\.\d{4} )*$)");
  size_t records = 0;
  for (size_t k = 1; k + 1 < lines.size(); ++k) {
    ASSERT_TRUE(std::regex_match(lines[k], rec)) << "line " << k << ": " << lines[k].substr(0, 80);
    for (char ch : lines[k]) records += ch == ' ';
  }
  EXPECT_GT(records, 1000u);
  EXPECT_FALSE(exists("vorl.png"));
  EXPECT_FALSE(exists("images/vorl1.jpg"));
}

TEST_F(Run, ScreenSaverImagesGetMethodNamesAtTheEnd) {
  // One method in screen-saver mode, images in a given folder: drawn under
  // the counter name "vorls<t1>.jpg", renamed to "vorls0<method>.jpg" at the end.
  fs::create_directories(at("shots"));
  run({"screen1850", "100", "20", "2", "dir", at("shots")});
  EXPECT_TRUE(readImageFile(at("shots/vorls01850.jpg")));
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(at("shots"))) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"vorls01850.jpg"});
}

TEST_F(Run, InteractiveRunEndsAtEndOfInput) {
  // No arguments: method, diameter, radius from the console, then "again?";
  // the end of input after the image ends the run.
  auto r = runVorl(dir, {}, "5\n100\n30\n", 120);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("again?"), std::string::npos) << r.out;
  EXPECT_TRUE(readImageFile(at("images/vorl1.jpg")));
  EXPECT_EQ(viewerLog(), "images/vorl1.jpg\n");
}

}  // namespace

// Runs a new user tries first: loops over many methods, the screen saver,
// the console questions, recolouring, random draws and the run animation.
#include <gd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.hpp"

namespace fs = std::filesystem;

namespace {

class NewUser : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeTempDir("newuser");
    // A stand-in viewer, so that no test starts a real one.
    fs::create_directories(at("bin"));
    writeFile(at("bin/xdg-open"), "#!/bin/sh\nexit 0\n");
    fs::permissions(at("bin/xdg-open"), fs::perms::owner_all);
    const char* p = std::getenv("PATH");
    oldPath = p ? p : "";
    setenv("PATH", (at("bin") + ":" + oldPath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    if (!HasFailure()) fs::remove_all(dir);
  }
  std::string at(const std::string& name) const { return dir + "/" + name; }
  std::vector<std::string> files(const std::string& sub) const {
    std::vector<std::string> v;
    if (!fs::exists(at(sub))) return v;
    for (auto& e : fs::directory_iterator(at(sub))) v.push_back(e.path().filename().string());
    return v;
  }
  std::string dir, oldPath;
};

// A method loop with the empty-fractal test draws every method that is not
// empty: a skipped fractal does not make the test skip the ones after it.
// Methods that cannot be drawn (no x operation, no formula for 2800) are
// reported on a line each and the loop runs to its end with status 0.
TEST_F(NewUser, MethodLoopWithEmptyTestDrawsAndSkipsEachOnItsOwn) {
  auto r = runVorl(dir, {"loop2690", "100", "20", "2", "64", "x", "-skiplong5", "-seed=7"}, "", 300);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Methods drawn (their images) and skipped (the method named on the line of
  // the skip message).
  std::set<int> drawn, skipped;
  for (auto& f : files("images")) drawn.insert(std::atoi(f.c_str() + 4));
  std::regex skip("(\\d+):[^\n]* looks like an empty fractal. skiping(.|\n)");
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), skip), end; it != end; ++it) {
    skipped.insert(std::stoi((*it)[1]));
    EXPECT_EQ((*it)[2].str(), "\n") << "a skip message ends its line";
  }
  ASSERT_FALSE(skipped.empty()) << r.out;
  ASSERT_FALSE(drawn.empty()) << r.out;
  // A skip does not make the test skip every method after it.
  EXPECT_GT(*drawn.rbegin(), *skipped.begin()) << r.out;
  // Each method that cannot be drawn is named on a line of its own.
  for (int t : {2695, 2720, 2799}) {
    std::string msg = "function for method " + std::to_string(t) + " is missing";
    EXPECT_NE(r.err.find(msg), std::string::npos) << t << "\n" << r.err;
  }
  EXPECT_NE(r.err.find("function for user method is missing"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2800 needs a formula"), std::string::npos) << r.err;
}

// A method that cannot be set up ends a single image run with status 1, but
// a screen saver reports it and goes on drawing.
TEST_F(NewUser, ScreenSaverGoesOnAfterAMethodThatCannotBeDrawn) {
  auto single = runVorl(dir, {"2706", "100", "30", "4", "64", "x", "-par1=30"}, "", 60);
  EXPECT_EQ(single.status, 1);
  EXPECT_NE(single.err.find("function for method 2706 is missing"), std::string::npos) << single.err;

  // The first draw of the saver is the favourite 2706 with a parameter that
  // names no function; the saver must go on with the next draws. The saver
  // never ends by itself: it is stopped after a few seconds.
  writeFile(at("favorite.lst"), "2706 100 30\n");
  auto r = runVorl(dir, {"screen", "100", "30", "4", "64", "-par1=30", "-seed=7"}, "", 8);
  EXPECT_NE(r.err.find("function for method 2706 is missing"), std::string::npos) << r.out << r.err;
  size_t images = 0;
  for (auto& f : files("images")) images += f.rfind("vorls", 0) == 0;
  EXPECT_GE(images, 2u) << r.out << r.err;
}

// Screen-saver images are written under the working folder's "images", like
// every other image, not next to the program, under the program's own name.
TEST_F(NewUser, ScreenSaverImagesAreWrittenInTheWorkingFolder) {
  auto r = runVorl(dir, {"screen1850", "100", "20", "2"}, "", 60);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string prog = fs::path(VORL_EXE).filename().string();
  EXPECT_TRUE(fs::exists(at("images/" + prog + "s01850.jpg"))) << r.out;
  EXPECT_FALSE(fs::exists(fs::path(VORL_EXE).parent_path() / (prog + "s01850.jpg")));
}

// Every question is printed before the console is read; with answers from a
// pipe (no echo) the question's line is ended before the next output.
TEST_F(NewUser, QuestionsAreShownAndEndTheirLine) {
  auto r = runVorl(dir, {}, "5\n100\n30\ny\n", 120);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* q : {"enter method from 1 to 2800 - ", "enter diameter from 45 to 250 - ",
                        "enter radius from 2 to 97 - ", "q ends the image, Enter draws on until the curve closes: ",
                        "again? "}) {
    size_t p = r.out.find(q);
    ASSERT_NE(p, std::string::npos) << q << "\n" << r.out;
    EXPECT_EQ(r.out[p + std::string(q).size()], '\n') << q << "\n" << r.out;
  }
  EXPECT_EQ(r.out.back(), '\n');
}

// Recolouring needs the saved image: when none of the names can be loaded the
// run says which names it tried, writes nothing and ends with status 1; the
// user's picture stays as it was.
TEST_F(NewUser, RecolourWithoutSavedImageKeepsTheUsersPicture) {
  ASSERT_EQ(runVorl(dir, {"1850", "100", "20", "2", "64", "x"}, "", 60).status, 0);
  std::string before = readFile(at("images/vorl1.jpg"));
  ASSERT_FALSE(before.empty());
  fs::remove(at("vorl.png"));
  auto r = runVorl(dir, {"1850", "100", "20", "2", "200", "recolor"}, "", 60);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("images/vorl1.png"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("images/vorl01.png"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(at("images/vorl1.jpg")), before);
  EXPECT_FALSE(fs::exists(at("vorl.png")));

  // Named with file:, the saved PNG is found and recoloured.
  ASSERT_EQ(runVorl(dir, {"1850", "100", "20", "2", "64", "x"}, "", 60).status, 0);
  auto ok = runVorl(dir, {"1850", "100", "20", "2", "200", "recolor", "file:vorl.png"}, "", 60);
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
}

// The diameters a run prints ("<image> : <diameter>, ...").
std::vector<int> diameters(const std::string& out) {
  std::vector<int> v;
  std::regex rx("(\\d+) : (\\d+),");
  for (std::sregex_iterator it(out.begin(), out.end(), rx), end; it != end; ++it) v.push_back(std::stoi((*it)[2]));
  return v;
}

// Random draws differ from image to image even within one second, and a run
// given its seed draws the same again.
TEST_F(NewUser, RandomDrawsDifferAndASeedRepeatsThem) {
  // The loop runs until it is stopped; a loaded machine draws fewer images.
  auto a = runVorl(dir, {"5", "random", "30", "4", "x"}, "", 10);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(a.out, m, std::regex("random seed: -seed=(\\d+)"))) << a.out;
  std::vector<int> da = diameters(a.out);
  ASSERT_GE(da.size(), 5u) << a.out;
  // Among the first 40 (of about 200 diameters) a fair draw repeats a few;
  // more images would let repeats grow by chance alone.
  const size_t k = std::min<size_t>(da.size(), 40);
  std::set<int> distinct(da.begin(), da.begin() + k);
  EXPECT_GE(distinct.size() * 10, k * 7) << a.out;

  auto b = runVorl(dir, {"5", "random", "30", "4", "x", "-seed=" + m[1].str()}, "", 10);
  EXPECT_EQ(b.out.find("random seed:"), std::string::npos);
  std::vector<int> db = diameters(b.out);
  size_t n = std::min(da.size(), db.size());
  ASSERT_GE(n, 4u);
  EXPECT_TRUE(std::equal(da.begin(), da.begin() + n, db.begin())) << a.out << "\n" << b.out;

  auto bad = runVorl(dir, {"5", "100", "30", "4", "x", "-seed=abc"}, "", 20);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("-seed="), std::string::npos);
}

// The run animation: every frame is the whole picture as saved, opaque.
struct GifFrame {
  int x, y, w, h;
  bool transparent;
};
std::vector<GifFrame> gifFrames(const std::string& d) {
  std::vector<GifFrame> frames;
  auto u = [&](size_t p) { return p < d.size() ? static_cast<unsigned char>(d[p]) : 0u; };
  auto u16 = [&](size_t p) { return static_cast<int>(u(p) | (u(p + 1) << 8)); };
  if (d.size() < 13 || d.compare(0, 3, "GIF") != 0) return frames;
  size_t p = 13;
  if (u(10) & 0x80) p += 3u << ((u(10) & 7) + 1);
  auto skipSubBlocks = [&] {
    while (p < d.size() && u(p) != 0) p += u(p) + 1;
    ++p;
  };
  bool transparent = false;
  while (p < d.size()) {
    unsigned b = u(p);
    if (b == 0x3B) break;
    if (b == 0x21) {
      if (u(p + 1) == 0xF9) transparent = u(p + 3) & 1;
      p += 2;
      skipSubBlocks();
    } else if (b == 0x2C) {
      frames.push_back({u16(p + 1), u16(p + 3), u16(p + 5), u16(p + 7), transparent});
      transparent = false;
      unsigned flags = u(p + 9);
      p += 10;
      if (flags & 0x80) p += 3u << ((flags & 7) + 1);
      ++p;
      skipSubBlocks();
    } else {
      break;
    }
  }
  return frames;
}

TEST_F(NewUser, RunAnimationFramesShowTheSavedCurveImages) {
  auto r = runVorl(dir, {"loop-3", "100", "30", "4", "64", "-animgif"}, "", 120);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<GifFrame> frames = gifFrames(readFile(at("vorl.gif")));
  ASSERT_EQ(frames.size(), 3u);
  for (const GifFrame& f : frames) {
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.y, 0);
    EXPECT_EQ(f.w, 890);
    EXPECT_EQ(f.h, 550);
    EXPECT_FALSE(f.transparent);
  }
  // The first frame is the picture of the first image's JPEG (method 3),
  // up to the JPEG's loss and the GIF's 256 colours.
  Img gif = readImageFile(at("vorl.gif")), jpg = readImageFile(at("images/vorl3.jpg"));
  ASSERT_TRUE(gif && jpg);
  long far = 0, n = 0;
  for (int y = 0; y < 550; y += 2)
    for (int x = 0; x < 890; x += 2) {
      int g = gdImageGetPixel(gif.get(), x, y), j = gdImageGetTrueColorPixel(jpg.get(), x, y);
      int d = std::abs(gdImageRed(gif.get(), g) - gdTrueColorGetRed(j)) +
              std::abs(gdImageGreen(gif.get(), g) - gdTrueColorGetGreen(j)) +
              std::abs(gdImageBlue(gif.get(), g) - gdTrueColorGetBlue(j));
      far += d > 60;
      ++n;
    }
  EXPECT_LT(far * 100, n) << far << " of " << n << " pixels differ";
}

// The per-image animation of an image named with "file" whose name has no
// "jpg" goes beside that file, never over it.
TEST_F(NewUser, AnimationOfANamedImageKeepsThatFile) {
  auto r = runVorl(dir, {"5", "100", "30", "4", "animgif", "file", "o.png"}, "", 60);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readFile(at("o.png")).substr(0, 2), "\xFF\xD8") << "the image itself stays a JPEG";
  EXPECT_GT(gifFrames(readFile(at("o.png.gif"))).size(), 1u);
}

}  // namespace

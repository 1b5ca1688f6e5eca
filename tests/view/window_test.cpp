// The window: its state machine and keys without a display (the toolkit's
// operations replaced), the refusal without a display, and the real window
// under Xvfb driven by xdotool and read back by screenshots.
#include <gtest/gtest.h>

#include <gd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/test_support.hpp"
#include "tests/view/xvfb.hpp"
#include "view/platform.hpp"
#include "view/window.hpp"

namespace fs = std::filesystem;

namespace {

int leaves = 0, redraws = 0;

struct FakeToolkit {
  WinOps saved = winOps();
  FakeToolkit() {
    leaves = redraws = 0;
    winOps() = WinOps{[] { ++redraws; }, [] {}, [](bool) {}, [] {}, [] { ++leaves; },
                      [](const std::string&, const std::string&) {}};
  }
  ~FakeToolkit() { winOps() = saved; }
};

int lines(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
}

gdImagePtr solid(int w, int h, int r, int g, int b) {
  gdImagePtr im = gdImageCreateTrueColor(w, h);
  gdImageFilledRectangle(im, 0, 0, w - 1, h - 1, gdTrueColor(r, g, b));
  return im;
}

void savePng(gdImagePtr im, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  gdImagePng(im, f);
  std::fclose(f);
}

void saveJpeg(gdImagePtr im, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  gdImageJpeg(im, f, 95);
  std::fclose(f);
}

// Pixels whose three components are all above 200.
long lightPixels(const std::string& png) {
  gdImagePtr im = readPngFile(png);
  if (!im) return -1;
  long n = 0;
  for (int y = 0; y < gdImageSY(im); ++y)
    for (int x = 0; x < gdImageSX(im); ++x) {
      int c = gdImageGetTrueColorPixel(im, x, y);
      if (gdTrueColorGetRed(c) > 200 && gdTrueColorGetGreen(c) > 200 && gdTrueColorGetBlue(c) > 200) ++n;
    }
  gdImageDestroy(im);
  return n;
}

bool sameFile(const std::string& a, const std::string& b) { return readFile(a) == readFile(b); }

// Whether ok() holds within `seconds` (polled).
template <class F>
bool eventually(F ok, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ok()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    xtest::sleepSeconds(0.05);
  }
  return true;
}

// Whether the screen changes within `seconds` (screenshots taken one after
// another until two differ).
bool screenChanges(const xtest::Xvfb& x, const std::string& dir, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  if (!x.shot(dir + "/before.png")) return false;
  while (std::chrono::steady_clock::now() < until) {
    xtest::sleepSeconds(0.3);
    if (!x.shot(dir + "/after.png")) return false;
    if (!sameFile(dir + "/before.png", dir + "/after.png")) return true;
  }
  return false;
}

// Waits (bounded) for a screenshot with a caption (light pixels) that differs
// from `other`; its path, or "" when none came.
std::string captionedShot(const xtest::Xvfb& x, const std::string& path, const std::string& other, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (x.shot(path) && lightPixels(path) > 20 && (other.empty() || !sameFile(path, other))) return path;
    xtest::sleepSeconds(0.25);
  }
  return "";
}

}  // namespace

// The keys of the window, without a display.
TEST(WindowKeys, KeyTable) {
  TempCwd cwd("win-keys");
  FakeToolkit tk;
  DrawState S;
  S.args[5] = "256";
  S.colorR = 256;
  windowKey(S, kKeyF7);
  EXPECT_EQ(S.args[5], "255");
  EXPECT_EQ(S.colorR, 255);
  EXPECT_EQ(S.maxiter, 255);
  windowKey(S, kKeyF8);
  EXPECT_EQ(S.args[5], "256");

  // F9: the first press takes method 1, every later one the next; after
  // methodmax it starts again at 1.
  windowKey(S, kKeyF9);
  EXPECT_EQ(S.zcoord, 5.0);
  EXPECT_EQ(S.tz, 1.0);
  for (int n = 0; n < 2800; ++n) windowKey(S, kKeyF9);
  EXPECT_EQ(S.tz, 1.0);

  // Motion keys and the free view.
  windowKey(S, kKeyLeft);
  windowKey(S, kKeyUp);
  windowKey(S, kKeyEnd);
  windowKey(S, kKeyPageUp);
  EXPECT_DOUBLE_EQ(S.yspeed, -0.01);
  EXPECT_DOUBLE_EQ(S.xspeed, -0.01);
  EXPECT_DOUBLE_EQ(S.zspeed, 0.01);
  EXPECT_DOUBLE_EQ(S.zd, -2);
  windowKey(S, kKeySpace);
  EXPECT_TRUE(S.space);
  EXPECT_EQ(S.yspeed, 0);
  EXPECT_EQ(S.zd, 0);

  // F6 while drawing: the image is finished at the next tick, no spin follows.
  S.method_Par = 2;
  S.image_step = 1;
  S.stage_color = 2;
  windowKey(S, kKeyF6);
  EXPECT_EQ(S.method_Par, 3);
  EXPECT_GT(S.z, 9000);
  EXPECT_EQ(S.image_step, 0);
  EXPECT_EQ(S.stage_color, 0);
  EXPECT_FALSE(S.space);

  // Esc: no further drawing; q: the main loop ends.
  windowKey(S, kKeyEsc);
  EXPECT_EQ(S.method_Par, 6);

  // F10 after F6: the redraw after the switch does not draw the finished
  // model again, and the timer stops asking for redraws (GL calls without a
  // context do nothing).
  windowKey(S, kKeyF10);
  EXPECT_GT(S.screenF10, 0);
  windowRedraw(S);
  EXPECT_EQ(S.screenF10, 0);
  redraws = 0;
  windowTick(S);
  EXPECT_EQ(redraws, 0);
  windowKey(S, 'q');
  EXPECT_EQ(leaves, 1);

  // A resize to height 0 keeps a finite aspect (nothing to draw on here).
  windowResize(S, 300, 0);
}

// F2 appends exactly one whole line per method; an unwritable file is
// ignored.
TEST(WindowKeys, FavouritesAppendOneLine) {
  TempCwd cwd("win-fav");
  FakeToolkit tk;
  DrawState S;
  writeFile("favorite.lst", "1850 100 20\n");
  S.t = 5;
  S.r1 = 200;
  S.l = 61;
  windowKey(S, kKeyF2);
  windowKey(S, kKeyF2);
  EXPECT_EQ(readFile("favorite.lst"), "1850 100 20\n5 100 30\n");
  fs::remove("favorite.lst");
  fs::create_directory("favorite.lst");
  S.t = 6;
  windowKey(S, kKeyF2);
  EXPECT_TRUE(fs::is_directory("favorite.lst"));
}

// The image import: the depth of a pixel is its palette position (row 1 of
// the image); a row of one colour gives no segment.
TEST(WindowImport, ReliefFollowsThePalette) {
  TempCwd cwd("win-import");
  DrawState S;
  fs::create_directory("images");
  const int w = 40, h = 12;
  gdImagePtr im = solid(w, h, 0, 0, 0);
  const int pal[4] = {gdTrueColor(200, 0, 0), gdTrueColor(0, 200, 0), gdTrueColor(0, 0, 200), gdTrueColor(200, 200, 0)};
  for (int n = 1; n <= 4; ++n) gdImageSetPixel(im, n, 1, pal[n - 1]);
  for (int x = 0; x < w; ++x) {
    gdImageSetPixel(im, x, 5, pal[1]);                   // one colour
    gdImageSetPixel(im, x, 7, x < 20 ? pal[0] : pal[2]);  // two runs
  }
  savePng(im, "images/vorl1.png");
  gdImageDestroy(im);
  S.t1 = 1;
  S.x0 = 0;
  S.y0 = 0;
  S.dS = "/";
  ImageImport(S);
  for (int guard = 0; S.y >= 0 && guard < 10; ++guard) ImageImportLoop(S);
  ASSERT_LT(S.y, 0);
  EXPECT_GE(S.method_Par, 5);  // the relief spins (or the run ends)
  EXPECT_TRUE(S.fract);
  // Image row r is model row h - r.
  const auto& one = S.glXYZ[h - 5];
  EXPECT_EQ(one.size(), 1u) << "a row of one colour stores no point";
  const auto& two = S.glXYZ[h - 7];
  ASSERT_GE(two.size(), 3u);
  // The run of palette colour 1 ends where colour 3 begins: one segment at
  // depth -1 in its own colour; the last run of the row stores none.
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[1][0], 0);
  EXPECT_EQ(two[1][2], -1);
  EXPECT_EQ(two[2][0], 19);
  EXPECT_EQ(two[2][2], -1);
  EXPECT_DOUBLE_EQ(S.glCzr[h - 7][1], 200 / 256.0);
  EXPECT_DOUBLE_EQ(S.glCzb[h - 7][1], 0);
  // A row that starts black still keeps its coloured runs.
  const auto& dark = S.glXYZ[h - 1];
  EXPECT_EQ(dark.size(), 9u) << "row 1: black, then four palette colours, then black";
}

// The plain run: "rot<n>" projects the model under its turn and saves it
// as "<name>p<method>.jpg"; "compare" logs the points two drawings share
// and draws them into "<name>c<run>.jpg".
TEST(PlainRun, RotationAndComparison) {
  std::string dir = makeTempDir("model-run");
  ASSERT_EQ(runVorl(dir, {"5", "100", "30", "4", "rot10", "-seed=1"}).status, 0);
  const std::string p10 = readFile(dir + "/vorlp5.jpg");
  RunResult r40 = runVorl(dir, {"5", "100", "30", "4", "rot40", "-seed=1"});
  ASSERT_EQ(r40.status, 0);
  EXPECT_NE(r40.out.find("1.000000(0.000000),"), std::string::npos) << r40.out;
  const std::string p40 = readFile(dir + "/vorlp5.jpg");
  EXPECT_FALSE(p10.empty());
  EXPECT_NE(p10, p40) << "another turn, another picture";
  RunResult c = runVorl(dir, {"5", "loop240", "30", "4", "64", "compare", "-seed=1"});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_FALSE(fs::exists(dir + "/vorlc1.jpg")) << "the first drawing has nothing to compare with";
  for (int n = 2; n <= 6; ++n) EXPECT_TRUE(fs::exists(dir + "/vorlc" + std::to_string(n) + ".jpg")) << n;
  const std::string log = readFile(dir + "/debug.log");
  EXPECT_EQ(log.rfind("1 : ", 0), 0u) << log.substr(0, 80);
  fs::remove_all(dir);
}

// Without a display a window run stops at once with a message.
TEST(WindowRun, NoDisplayStopsAtOnce) {
  std::string dir = makeTempDir("win-nodisplay");
  const char* old = std::getenv("DISPLAY");
  std::string saved = old ? old : "";
  for (const char* value : {"", ":93.7"}) {
    if (*value)
      setenv("DISPLAY", value, 1);
    else
      unsetenv("DISPLAY");
    const auto t0 = std::chrono::steady_clock::now();
    RunResult r = runVorl(dir, {"5", "100", "30", "4", "gl"}, "", 20);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 1) << value;
    EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
    EXPECT_LT(secs, 3) << value;
  }
  if (old)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
  fs::remove_all(dir);
}

// A curve drawn ring by ring in a real window, then the keys.
TEST(WindowRun, DrawsSpinsAndTakesKeys) {
  xtest::Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  TempDir tmp("win-run");
  const std::string& dir = tmp.path;
  const std::string out = dir + "/out.txt", err = dir + "/err.txt";
  xtest::Child prog(xtest::spawnWith({VORL_EXE, "5", "100", "30", "4", "gl", "-seed=3"}, x.env(), out, err, dir));
  ASSERT_GT(prog.pid, 0);
  EXPECT_TRUE(screenChanges(x, dir, 10)) << "the drawing goes on ring by ring";
  ASSERT_TRUE(x.keys({"F2"}));
  EXPECT_TRUE(eventually([&] { return lines(dir + "/favorite.lst") == 1; }, 5))
      << lines(dir + "/favorite.lst") << " lines in favorite.lst";
  // The free view turns the model with the arrow keys.
  ASSERT_TRUE(x.keys({"space", "Right", "Right", "Up"}));
  EXPECT_TRUE(screenChanges(x, dir, 5)) << "the model turns";
  // F11 saves the view as the projection that the help (F1, on the console)
  // names.
  ASSERT_TRUE(x.keys({"F1", "F11"}));
  EXPECT_TRUE(eventually([&] { return fs::exists(dir + "/vorlp5.jpg"); }, 10)) << readFile(out);
  EXPECT_NE(readFile(out).find("save the current view as a flat projection (vorlp<method>.jpg)"), std::string::npos)
      << readFile(out);
  // F6 ends the drawing: the image is saved at once.
  EXPECT_FALSE(fs::exists(dir + "/images/vorl1.jpg"));
  ASSERT_TRUE(x.keys({"F6"}));
  EXPECT_TRUE(eventually([&] { return fs::exists(dir + "/images/vorl1.jpg"); }, 10)) << readFile(out) << readFile(err);
  // The window is gone before xdotool has let go of the key: its status
  // does not count, the program's does.
  x.keys({"Escape", "q"});
  EXPECT_EQ(prog.wait(10), 0) << readFile(err);
}

// A fractal drawn row by row: its points stay on the relief. Points left
// undrawn (raised out of sight in the model) start no segment, so no line
// runs up from the relief to the top of the screen.
TEST(WindowRun, FractalRowsStayOnTheRelief) {
  xtest::Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  TempDir tmp("win-fract");
  const std::string& dir = tmp.path;
  xtest::Child prog(xtest::spawnWith({VORL_EXE, "1850", "100", "20", "2", "64", "gl", "-seed=3"}, x.env(),
                                     dir + "/out.txt", dir + "/err.txt", dir));
  ASSERT_GT(prog.pid, 0);
  ASSERT_TRUE(screenChanges(x, dir, 20)) << readFile(dir + "/err.txt");
  xtest::sleepSeconds(4);  // some hundred rows
  ASSERT_TRUE(x.shot(dir + "/rows.png"));
  Img shot = readImageFile(dir + "/rows.png");
  ASSERT_TRUE(shot);
  long drawn = 0, top = 0;
  for (int y = 0; y < gdImageSY(shot.get()); ++y)
    for (int px = 0; px < gdImageSX(shot.get()); ++px)
      if (gdImageGetTrueColorPixel(shot.get(), px, y) & 0xffffff) (y < 120 ? top : drawn) += 1;
  EXPECT_GT(drawn, 1000) << "the relief is drawn";
  EXPECT_EQ(top, 0) << "lines run up to the top of the screen";
}

// Slides: two saved images one after another with their names on them; a
// missing one is skipped.
TEST(WindowRun, SlideShow) {
  xtest::Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  TempDir tmp("win-slides");
  const std::string& dir = tmp.path;
  gdImagePtr a = solid(400, 300, 20, 20, 90), b = solid(400, 300, 90, 20, 20);
  saveJpeg(a, dir + "/pic2797.jpg");
  saveJpeg(b, dir + "/pic2798.jpg");
  gdImageDestroy(a);
  gdImageDestroy(b);
  const std::string out = dir + "/out.txt", err = dir + "/err.txt";
  xtest::Child prog(
      xtest::spawnWith({VORL_EXE, "loop2797", "100", "20", "2", "slide2", "file:pic"}, x.env(), out, err, dir));
  ASSERT_GT(prog.pid, 0);
  // Each slide stays 2 s: the first and then another one, both captioned.
  const std::string s1 = captionedShot(x, dir + "/s1.png", "", 15);
  ASSERT_FALSE(s1.empty()) << readFile(out) << readFile(err);
  EXPECT_FALSE(captionedShot(x, dir + "/s2.png", s1, 15).empty()) << readFile(out);
  x.keys({"q"});
  EXPECT_EQ(prog.wait(10), 0) << readFile(out) << readFile(err);
  const std::string o = readFile(out);
  EXPECT_NE(o.find("pic2797.jpg"), std::string::npos) << o;
  EXPECT_NE(o.find("pic2798.jpg"), std::string::npos) << o;
  // A slide needs no method: none is prepared, none is reported missing.
  EXPECT_EQ((o + readFile(err)).find("is missing"), std::string::npos) << o << readFile(err);
}

// "exit": the window closes by itself when the sequence stops.
TEST(WindowRun, ExitEndsTheRun) {
  xtest::Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  TempDir tmp("win-exit");
  const std::string& dir = tmp.path;
  const std::string out = dir + "/out.txt", err = dir + "/err.txt";
  xtest::Child prog(
      xtest::spawnWith({VORL_EXE, "1850", "100", "20", "2", "gl", "exit", "-seed=3"}, x.env(), out, err, dir));
  ASSERT_GT(prog.pid, 0);
  ASSERT_TRUE(screenChanges(x, dir, 20)) << "the drawing has begun";
  ASSERT_TRUE(x.keys({"F6"}));
  EXPECT_EQ(prog.wait(30), 0) << readFile(out) << readFile(err);
  EXPECT_TRUE(fs::exists(dir + "/images/vorl1.jpg"));
}

namespace {

// The text after "<key>" up to the next non-digit, as a number; -1 when none.
long numberBefore(const std::string& text, const std::string& key) {
  const size_t p = text.find(key);
  if (p == std::string::npos) return -1;
  size_t b = text.find_last_not_of(' ', p - 1);
  if (b == std::string::npos) return -1;
  size_t a = text.find_last_not_of("0123456789", b);
  a = a == std::string::npos ? 0 : a + 1;
  return a <= b ? std::stol(text.substr(a, b - a + 1)) : -1;
}

}  // namespace

// "spin<n>" in a single run: the finished model of the last drawing turns for
// n seconds (its redraws counted in vorl.log), then stands still until q;
// with "exit" the run ends by itself after the spin.
TEST(WindowRun, SpinAfterTheLastDrawing) {
  xtest::Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  TempDir tmp("win-spin");
  const std::string& dir = tmp.path;
  const std::string out = dir + "/out.txt", err = dir + "/err.txt", log = dir + "/vorl.log";
  {
    xtest::Child prog(
        xtest::spawnWith({VORL_EXE, "5", "100", "30", "4", "gl", "spin3", "-seed=3"}, x.env(), out, err, dir));
    ASSERT_GT(prog.pid, 0);
    ASSERT_TRUE(eventually([&] { return fs::exists(dir + "/images/vorl1.jpg"); }, 90)) << readFile(err);
    EXPECT_TRUE(screenChanges(x, dir, 3)) << "the finished model turns";
    ASSERT_TRUE(eventually([&] { return readFile(log).find("rotation steps") != std::string::npos; }, 30))
        << readFile(log);
    EXPECT_EQ(readFile(log).rfind("5, diag: draw time - ", 0), 0u) << readFile(log);
    EXPECT_GT(numberBefore(readFile(log), "rotation steps"), 5) << readFile(log);
    EXPECT_FALSE(screenChanges(x, dir, 1.5)) << "after the spin the model stands still";
    EXPECT_EQ(prog.wait(0.5), -1) << "the window stays until q";
    x.keys({"q"});
    EXPECT_EQ(prog.wait(10), 0) << readFile(err);
  }
  fs::remove(log);
  {
    const auto t0 = std::chrono::steady_clock::now();
    xtest::Child prog(xtest::spawnWith({VORL_EXE, "5", "100", "30", "4", "gl", "spin2", "exit", "-seed=3"}, x.env(),
                                       out, err, dir));
    ASSERT_GT(prog.pid, 0);
    EXPECT_EQ(prog.wait(120), 0) << readFile(err);
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2);
    EXPECT_GT(numberBefore(readFile(log), "rotation steps"), 5) << readFile(log);
  }
}

// The window opens every time, also right after another program has left the
// display (an X server resets when its last client leaves).
TEST(WindowRun, OpensEveryTime) {
  xtest::Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  TempDir tmp("win-open");
  const std::string& dir = tmp.path;
  gdImagePtr a = solid(200, 100, 20, 20, 90);
  saveJpeg(a, dir + "/pic1.jpg");
  gdImageDestroy(a);
  const std::string err = dir + "/err.txt";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  int runs = 0;
  for (; runs < 30 && std::chrono::steady_clock::now() < until; ++runs) {
    xtest::Child prog(xtest::spawnWith({VORL_EXE, "1850", "60", "20", "2", "slide0", "file:pic", "exit"}, x.env(),
                                       dir + "/out.txt", err, dir));
    ASSERT_GT(prog.pid, 0);
    ASSERT_EQ(prog.wait(30), 0) << "run " << runs + 1 << ": " << readFile(err);
  }
  EXPECT_GE(runs, 10);
}

// A small PNG of a huge picture whose two colours alternate pixel by pixel:
// its relief is cut at the bound of the model's segments (with a message)
// instead of taking gigabytes. The run is held to 2 GB of address space (it
// needs about 300 MB).
TEST(WindowRun, ImportOfAHugeImageIsBounded) {
  xtest::Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  TempDir tmp("win-huge");
  const std::string& dir = tmp.path;
  fs::create_directory(dir + "/images");
  {
    const int side = 10000;
    gdImagePtr im = gdImageCreate(side, side);
    const int c[2] = {gdImageColorAllocate(im, 200, 30, 30), gdImageColorAllocate(im, 30, 200, 30)};
    for (int y = 0; y < side; ++y)
      for (int px = 0; px < side; ++px) gdImageSetPixel(im, px, y, c[(px + y) & 1]);
    savePng(im, dir + "/images/vorl1.png");
    gdImageDestroy(im);
  }
  ASSERT_LT(fs::file_size(dir + "/images/vorl1.png"), 2000000u);
  // The PNG is the one imported, and the one named, when the JPEG is there
  // too.
  gdImagePtr small = solid(40, 30, 90, 20, 20);
  saveJpeg(small, dir + "/images/vorl1.jpg");
  gdImageDestroy(small);
  const std::string out = dir + "/out.txt", err = dir + "/err.txt";
  xtest::Child prog(xtest::spawnWith({"prlimit", "--as=2000000000", "--", VORL_EXE, "1850", "60", "20", "2",
                                      "glimport0", "exit"},
                                     x.env(), out, err, dir));
  ASSERT_GT(prog.pid, 0);
  EXPECT_EQ(prog.wait(180), 0) << readFile(out) << readFile(err);
  EXPECT_NE(readFile(out).find("1 images/vorl1.png 10000,10000"), std::string::npos) << readFile(out);
  const std::string e = readFile(err);
  EXPECT_NE(e.find("images/vorl1.png: the relief is cut after "), std::string::npos) << e;
  EXPECT_NE(e.find("of 10000 rows (at most 1000000 segments)"), std::string::npos) << e;
}

// A slide that cannot be shown is named; a run of one slide ends with status 1.
TEST(WindowRun, MissingSlideIsNamed) {
  xtest::Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  TempDir tmp("win-noslide");
  const std::string& dir = tmp.path;
  writeFile(dir + "/text1.jpg", "not an image\n");
  std::string broken = "\xff\xd8\xff\xe0";
  broken += std::string(200, '\x13');
  writeFile(dir + "/broken1.jpg", broken);
  struct Case {
    const char* arg;
    const char* named;
  } cases[] = {
      {"file:nonexist", "nonexist1.jpg"},
      {"file:/etc/passwd", "/etc/passwd1.jpg"},
      {"file:text", "text1.jpg"},
      {"file:broken", "broken1.jpg"},
  };
  const std::string out = dir + "/out.txt", err = dir + "/err.txt";
  for (const Case& c : cases) {
    xtest::Child prog(xtest::spawnWith({VORL_EXE, "1850", "60", "20", "2", "slide0", c.arg, "exit"}, x.env(), out,
                                       err, dir));
    ASSERT_GT(prog.pid, 0);
    EXPECT_EQ(prog.wait(30), 1) << c.arg << ": " << readFile(err);
    const std::string e = readFile(err);
    EXPECT_NE(e.find("the slide cannot be shown"), std::string::npos) << c.arg << ": " << e;
    EXPECT_NE(e.find(c.named), std::string::npos) << c.arg << ": " << e;
  }
}

// Shading, colour-table sorting, scheme stepping, re-colouring, ColorPost and
// the colour-transition run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "colour/palette.hpp"
#include "colour/scheme.hpp"
#include "colour/shade.hpp"
#include "host/output.hpp"
#include "tests/test_support.hpp"

namespace {

struct Px {
  int r, g, b;
  bool operator==(const Px&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Px& p) { return o << p.r << "," << p.g << "," << p.b; }
Px pixel(gdImagePtr im, int x, int y) {
  int c = gdImageGetPixel(im, x, y);
  return {gdImageRed(im, c), gdImageGreen(im, c), gdImageBlue(im, c)};
}
Px ofValue(double v) {
  int c = static_cast<int>(v);
  return {(c >> 16) & 255, (c >> 8) & 255, c & 255};
}

void savePng(gdImagePtr im, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  gdImagePng(im, f);
  std::fclose(f);
}
// A state with shading on: ColorShade, one channel mask and its shade values.
void shadingOn(DrawState& S, double limit, double mask) {
  S.ColorShade = limit;
  S.ColorShadeC = mask;
  S.shadeColorCredo = 1;
  S.shadeColorCblueo = mask == 3 ? 2 : 1;
  S.shadeColorCgreeno = 2;
  S.shadeColorCa[1] = 0;
  S.shadeColorCa[2] = 0;
  setupShading(S);
}

}  // namespace

TEST(ShadeByBail, Magnitudes) {
  const struct {
    double m, shadeColor;
  } cases[] = {
      {100, 10},    // 100/4 = 25 > 10: shade 10, floor(100/10) = 10 kept
      {3, 0},       // shade 0.2, 15 > 10, floor(3/256) = 0 < 10
      {1000, 3},    // 100 > 10, floor(1000/256) = 3
      {1e9, 9},     // floor(1e9/256) too big: floor(log10 m) = 9
      {1e12, 0},    // log10 12 > 10
      {0.01, 0},    // below bailout/colorf/ColorShade = 0.08
      {0.1, 1},     // floor(0.1/0.08)
      {20, 5},      // 5 <= 10: shade = bailout 4
      {NAN, 0},
  };
  for (const auto& c : cases) {
    DrawState S;
    S.bailout = 4, S.ColorShade = 10, S.colorR = 256, S.colorf = 5;
    ShadeByBail(S, c.m);
    EXPECT_EQ(S.shadeColor, c.shadeColor) << "m = " << c.m;
  }
}

TEST(SetColorShade, OverflowAndMasks) {
  const struct {
    const char* name;
    Px table;
    double mask;
    double abs2, ord2;
    Px want;
  } cases[] = {
      // Red 250 + 20: red 255 and blue lowered by 15; a blue pushed below 0 is 0.
      {"red overflow", {250, 100, 30}, 1, 800, 0, {255, 100, 15}},
      {"blue below 0", {250, 100, 10}, 1, 800, 0, {255, 100, 0}},
      // No shade: the table colour stays.
      {"no shade", {10, 20, 30}, 1, 0.001, 0, {10, 20, 30}},
      // Red and blue: first measure to red, second (from ord2) to blue.
      {"red and blue", {10, 20, 30}, 3, 800, 100, {30, 20, 55}},
      // Green overflow is taken from red.
      {"green overflow", {100, 250, 0}, 4, 0, 800, {85, 255, 0}},
  };
  for (const auto& c : cases) {
    DrawState S;
    S.Im = gdImageCreateTrueColor(8, 8);
    shadingOn(S, 40, c.mask);
    S.bailout = 4, S.colorR = 64, S.colorf = 2;
    S.colorA = {NAN, 0, static_cast<double>(gdTrueColor(c.table.r, c.table.g, c.table.b))};
    S.abs2 = c.abs2, S.ord2 = c.ord2;
    SetColorShade(S);
    EXPECT_EQ((Px{int(*S.red), int(*S.green), int(*S.blue)}), c.want) << c.name;
    EXPECT_EQ(ofValue(*S.color), c.want) << c.name;
    gdImageDestroy(S.Im);
  }
}

TEST(SetColorShade, SingleMeasureAndMissingColour) {
  DrawState S;
  shadingOn(S, 10, 1);
  S.bailout = 4, S.colorR = 256, S.colorf = 1;
  S.colorA = {NAN, static_cast<double>(gdTrueColor(10, 10, 10))};
  S.abs2 = 100, S.ord2 = 3;
  SetColorShade(S);
  // One measure only: values 1 and 2 are equal.
  EXPECT_EQ(*S.shadeColorCa[1], 10);
  EXPECT_EQ(*S.shadeColorCa[2], 10);
  EXPECT_EQ(*S.red, 20);
  EXPECT_FALSE(S.shadeColorCa[3].has_value());

  // A count outside the table: the message, then black.
  S.colorf = 9;
  testing::internal::CaptureStdout();
  SetColorShade(S);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" color 9 err ("), std::string::npos) << out;
  EXPECT_EQ(*S.color, 0);
}

TEST(ColorSort, Orderings) {
  const double a = gdTrueColor(200, 10, 50), b = gdTrueColor(100, 20, 40), c = gdTrueColor(150, 5, 60);
  const struct {
    double key;
    std::vector<double> want;
  } cases[] = {{1, {b, c, a}}, {2, {c, a, b}}, {3, {b, a, c}}, {4, {b, c, a}},
               {5, {a, c, b}}, {6, {b, a, c}}, {7, {c, a, b}}, {8, {a, c, b}}};
  for (const auto& k : cases) {
    DrawState S;
    S.colorA = {NAN, a, b, c};
    S.ColorSort = k.key;
    ColorSortTable(S);
    EXPECT_EQ(std::vector<double>(S.colorA.begin() + 1, S.colorA.end()), k.want) << "ColorSort " << k.key;
  }
}

TEST(ColorNumSet, RangesAndArgument) {
  {  // 3:5 steps up and stays at the end.
    DrawState S;
    S.ColorRb = 2, S.ColorRc = 1, S.ColorRe = 5;
    std::vector<double> got;
    for (int n = 0; n < 5; ++n) ColorNumSet(S), got.push_back(S.colorR);
    EXPECT_EQ(got, (std::vector<double>{3, 4, 5, 5, 5}));
  }
  {  // 40:38 counts down.
    DrawState S;
    S.ColorRb = 41, S.ColorRc = -1, S.ColorRe = 38;
    std::vector<double> got;
    for (int n = 0; n < 4; ++n) ColorNumSet(S), got.push_back(S.colorR);
    EXPECT_EQ(got, (std::vector<double>{40, 39, 38, 38}));
  }
  {  // No range: argument 5 when it is a number.
    DrawState S;
    S.colorR = 128;
    S.args[5] = "77";
    ColorNumSet(S);
    EXPECT_EQ(S.colorR, 77);
    S.args[5] = "cfile:x.jpg";
    S.colorR = 128;
    ColorNumSet(S);
    EXPECT_EQ(S.colorR, 128);
  }
}

// An image carrying a palette strip in row 1 and body pixels of those colours.
TEST(Recolor, StripMapsPixelsToNewTable) {
  TempCwd dir("recolor");
  const int n = 16;
  gdImagePtr im = gdImageCreateTrueColor(64, 40);
  for (int i = 1; i <= n; ++i) {
    int c = i == 5 ? gdTrueColor(1, 1, 1) : gdTrueColor(10 * i, 200 - 5 * i, 3 * i);  // index 5 dark
    gdImageSetPixel(im, i, 1, c);
    gdImageFilledRectangle(im, 2 * i, 5, 2 * i + 1, 30, c);
  }
  gdImageSetPixel(im, 50, 20, gdTrueColor(77, 77, 77));  // not in the strip
  savePng(im, "old.png");
  gdImageDestroy(im);

  DrawState S;
  S.Im = readPngFile("old.png");
  ASSERT_TRUE(S.Im);
  GetColorAfromImage(S);
  EXPECT_EQ(S.colorA.size(), 17u);
  EXPECT_TRUE(std::isnan(S.colorA[5]));  // dark strip colour: unassigned
  // The new table: a different colour per index.
  for (int i = 1; i <= n; ++i) S.colorA[i] = gdTrueColor(255 - 10 * i, 7 * i, 100);
  RecolorImage(S);
  savePng(S.Im, "new.png");
  gdImageDestroy(S.Im);
  gdImagePtr back = readPngFile("new.png");
  ASSERT_TRUE(back);
  for (int i = 1; i <= n; ++i) {
    Px want = i == 5 ? Px{1, 1, 1} : Px{255 - 10 * i, 7 * i, 100};
    EXPECT_EQ(pixel(back, 2 * i, 10), want) << "index " << i;
    EXPECT_EQ(pixel(back, 2 * i + 1, 30), want) << "index " << i;
  }
  EXPECT_EQ(pixel(back, 50, 20), (Px{77, 77, 77}));
  gdImageDestroy(back);
}

TEST(Recolor, ShiftOncePerDistinctColour) {
  TempCwd dir("shift");
  // Colour b is a's shifted colour: each must be shifted exactly once.
  const Px a{100, 50, 50}, b{120, 50, 50}, high{250, 10, 10}, dark{5, 5, 5};
  gdImagePtr im = gdImageCreateTrueColor(40, 30);
  const Px cols[] = {a, b, high, dark};
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      Px p = cols[(x / 3 + y) % 4];
      gdImageSetPixel(im, x, y, gdTrueColor(p.r, p.g, p.b));
    }
  savePng(im, "img.png");
  DrawState S;
  S.Im = readPngFile("img.png");
  S.args[7] = "red=20";
  testing::internal::CaptureStdout();
  RecolorImage(S);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Color Shift : red 20\n");
  EXPECT_EQ(S.redshift, 20);
  std::map<int, Px> want{{0, {120, 50, 50}}, {1, {140, 50, 50}}, {2, {250, 10, 10}}, {3, {5, 5, 5}}};
  for (int y = 1; y < 30; ++y)
    for (int x = 1; x < 40; ++x)
      ASSERT_EQ(pixel(S.Im, x, y), want[(x / 3 + y) % 4]) << x << "," << y;
  // Row 0 and column 0 are not visited.
  EXPECT_EQ(pixel(S.Im, 0, 0), a);
  // Every distinct non-dark colour is remembered once.
  int remembered = 0;
  for (Px p : {a, b, high})
    if (const double* v = S.colorI.find(gdTrueColor(p.r, p.g, p.b)); v && *v > 256) ++remembered;
  EXPECT_EQ(remembered, 3);
  gdImageDestroy(S.Im);
  gdImageDestroy(im);
}

TEST(Recolor, ShiftArguments) {
  const struct {
    const char* arg;
    double r, g, b;
  } cases[] = {{"RED20", 20, 0, 0},       {"green=-15;blue:7", 0, -15, 7}, {"file:redcar.png", 0, 0, 0},
               {"Red 5,Blue10", 5, 0, 10}, {"BLUE", 0, 0, 0}};
  for (const auto& c : cases) {
    DrawState S;
    S.args[7] = c.arg;
    testing::internal::CaptureStdout();
    ColorShiftArgs(S);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(S.redshift, c.r) << c.arg;
    EXPECT_EQ(S.greenshift, c.g) << c.arg;
    EXPECT_EQ(S.blueshift, c.b) << c.arg;
    EXPECT_EQ(static_cast<bool>(S.colorshift), c.r != 0 || c.g != 0 || c.b != 0) << c.arg;
  }
}

TEST(ColorPost, ColoursPixelAndKeepsRecords) {
  DrawState S;
  S.Im = gdImageCreateTrueColor(10, 10);
  S.colorA = {NAN, static_cast<double>(gdTrueColor(1, 2, 3)), static_cast<double>(gdTrueColor(40, 50, 60))};
  S.colorf = 2, S.abs = 3, S.ord = -2;
  S.recolor = true;
  ColorPost(S, 4, 7);
  EXPECT_EQ(pixel(S.Im, 4, 7), (Px{40, 50, 60}));
  EXPECT_EQ(*S.abs2, 9);
  EXPECT_EQ(*S.ord2, 4);
  ASSERT_GT(S.recolorRec.size(), 7u);
  ASSERT_GT(S.recolorRec[7].size(), 4u);
  EXPECT_TRUE(S.recolorRec[7][4].set);
  EXPECT_EQ(S.recolorRec[7][4].colorf, 2);
  EXPECT_EQ(S.recolorRec[7][4].ord, -2);
  // After the first pass no records are kept.
  S.recolortable = true;
  ColorPost(S, 8, 8);
  EXPECT_LE(S.recolorRec.size(), 8u);
  gdImageDestroy(S.Im);
}

TEST(ColorTransition, MissingImagesStopTheRun) {
  TempCwd dir("trans");
  const struct {
    std::vector<std::pair<int, std::string>> args;
    const char* named;
  } cases[] = {
      {{}, "vorl1.jpg"},
      {{{6, "-csfile:start.jpg"}}, "start.jpg"},
      {{{8, "-cefile:nothere.png"}}, "nothere.png"},
  };
  for (const auto& c : cases) {
    DrawState S;
    S.colorToIr = 3, S.colorR = 8;
    for (const auto& [i, a] : c.args) S.args[i] = a;
    try {
      ColorTransitionRun(S);
      ADD_FAILURE() << "no error for " << c.named;
    } catch (const VorlError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists("1.jpg"));
  }
}

TEST(ColorTransition, FadesToEndImageAndTable) {
  TempCwd dir("trans2");
  // Start image: strip of 4 colours, body red; end image: body blue.
  gdImagePtr st = gdImageCreateTrueColor(48, 32);
  gdImageFilledRectangle(st, 0, 0, 47, 31, gdTrueColor(200, 0, 0));
  for (int x = 1; x <= 4; ++x) gdImageSetPixel(st, x, 1, gdTrueColor(40 * x, 20, 200));
  savePng(st, "start.png");
  gdImagePtr en = gdImageCreateTrueColor(48, 32);
  gdImageFilledRectangle(en, 0, 0, 47, 31, gdTrueColor(0, 0, 200));
  savePng(en, "end.png");
  gdImageDestroy(st);
  gdImageDestroy(en);

  DrawState S;
  S.colorToIr = 3, S.colorR = 4;
  S.colorA = {NAN};
  for (int x = 1; x <= 4; ++x) S.colorA.push_back(gdTrueColor(0, 200, 0));
  S.args[6] = "-csfile:start.png";
  S.args[9] = "-cefile:end.png";
  ColorTransitionRun(S);
  for (int c = 1; c <= 3; ++c) {
    gdImagePtr im = readJpegFile(std::to_string(c) + ".jpg");
    ASSERT_TRUE(im) << c;
    EXPECT_EQ(gdImageSX(im), 48);
    Px p = pixel(im, 20, 20);
    EXPECT_NEAR(p.r, 200 - 200 * c / 4, 8) << c;
    EXPECT_NEAR(p.b, 200 * c / 4, 8) << c;
    gdImageDestroy(im);
  }
  // The strip's last step: start colour faded 3/4 of the way to the table.
  EXPECT_EQ(ofValue(S.colorAb[2]), (Px{80 - 60, 20 + 135, 200 - 150}));
  if (S.Im2) gdImageDestroy(S.Im2);
}

TEST(ColorTransition, TableFadeByStripKeys) {
  TempCwd dir("trans3");
  // Strip: position 1 (60,0,0), position 2 (0,60,0), position 3 (0,0,60):
  // all three share the key r^g^b = 60, so the last position (3) wins.
  // Position 4 (10,20,30) has its own key.
  gdImagePtr st = gdImageCreateTrueColor(40, 24);
  const int strip[4] = {gdTrueColor(60, 0, 0), gdTrueColor(0, 60, 0), gdTrueColor(0, 0, 60), gdTrueColor(10, 20, 30)};
  for (int x = 1; x <= 4; ++x) gdImageSetPixel(st, x, 1, strip[x - 1]);
  gdImageFilledRectangle(st, 0, 5, 9, 23, strip[0]);               // key 60 -> position 3
  gdImageFilledRectangle(st, 10, 5, 19, 23, strip[3]);             // key 10^20^30 -> position 4
  gdImageFilledRectangle(st, 20, 5, 29, 23, gdTrueColor(1, 1, 1)); // unmapped, dark -> black
  gdImageFilledRectangle(st, 30, 5, 39, 23, gdTrueColor(90, 91, 200));  // unmapped, listed
  savePng(st, "s.png");
  gdImageDestroy(st);

  DrawState S;
  S.colorToIr = 1, S.colorR = 4;
  S.colorA = {NAN};
  for (int x = 1; x <= 4; ++x) S.colorA.push_back(gdTrueColor(250, 250, 250));
  S.args[6] = "-csfile:s.png";
  testing::internal::CaptureStdout();
  ColorTransitionRun(S);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" 30,5:90,91,200;"), std::string::npos);
  EXPECT_EQ(out.find(" 20,5:"), std::string::npos);
  gdImagePtr im = readJpegFile("1.jpg");
  ASSERT_TRUE(im);
  // One step of one: half way from the strip colour to the table colour.
  auto near = [](Px got, Px want) {
    return std::abs(got.r - want.r) <= 8 && std::abs(got.g - want.g) <= 8 && std::abs(got.b - want.b) <= 8;
  };
  EXPECT_TRUE(near(pixel(im, 4, 12), Px{125, 125, 155})) << pixel(im, 4, 12);   // position 3's fade
  EXPECT_TRUE(near(pixel(im, 14, 12), Px{130, 135, 140})) << pixel(im, 14, 12);  // position 4's fade
  EXPECT_TRUE(near(pixel(im, 24, 12), Px{0, 0, 0})) << pixel(im, 24, 12);
  EXPECT_TRUE(near(pixel(im, 34, 12), Px{90, 91, 200})) << pixel(im, 34, 12);
  gdImageDestroy(im);
}

TEST(Recolor, ShiftsBeyondTheChannelRange) {
  // A shift far past 255 keeps every channel (|channel + shift| > 255), also a
  // channel of 0; the printed shift is the whole number given.
  const struct {
    const char* arg;
    const char* line;
  } cases[] = {{"RED99999999999", "Color Shift : red 99999999999\n"},
               {"BLUE-3000000000", "Color Shift : blue -3000000000\n"},
               {"GREEN-600", "Color Shift : green -600\n"}};
  for (const auto& c : cases) {
    DrawState S;
    S.Im = gdImageCreateTrueColor(12, 12);
    gdImageFilledRectangle(S.Im, 0, 0, 11, 11, gdTrueColor(0, 100, 0));
    S.args[7] = c.arg;
    testing::internal::CaptureStdout();
    RecolorImage(S);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.arg;
    for (int y = 1; y < 12; ++y)
      for (int x = 1; x < 12; ++x) ASSERT_EQ(pixel(S.Im, x, y), (Px{0, 100, 0})) << c.arg << " " << x << "," << y;
    gdImageDestroy(S.Im);
  }
}

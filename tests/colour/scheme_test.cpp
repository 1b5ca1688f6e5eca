/*
 * Checks the colour schemes from a single position up to the finished colour table. FractColor
 * reads the scheme number colorR and the position colorF from a DrawState, leaves red, green and
 * blue there, and packs them into color. MakeColorTable runs it over the positions and stores the
 * packed results in colorA, rotated by ColorRd; ColorTableFinish and DrawColorStrip then work on
 * that table. Since all of this goes through one shared state, a test has to set seeds, fractN and
 * replaced schemes after start-up and before the call that reads them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "colour/palette.hpp"
#include "colour/scheme.hpp"
#include "ext/lua_glue.hpp"
#include "host/output.hpp"

namespace {

using ImagePtr = std::unique_ptr<gdImage, decltype(&gdImageDestroy)>;
// The returned pointer owns the image, while S.Im only borrows it. In the tests the image is
// declared after S and so is destroyed first, which is why they set S.Im to nullptr at the end.
ImagePtr trueColorImage(int w, int h) { return ImagePtr(gdImageCreateTrueColor(w, h), &gdImageDestroy); }

// A state as the start-up leaves it: palettes read, schemes loaded.
void startColours(DrawState& S) {
  loadPalettes(S);
  loadColourSchemes(S);
}

struct Rgb {
  double r, g, b;
};
// An unset channel reads as -999, a value no case expects, so it fails the comparison instead of
// passing as 0.
Rgb channels(const DrawState& S) { return {S.red.value_or(-999), S.green.value_or(-999), S.blue.value_or(-999)}; }

// Channels persist in S between calls: a scheme that assigns none of them returns what the
// previous call left. Other inputs, such as fractN, t, fractS and the seeds, must be set
// beforehand.
Rgb schemeAt(DrawState& S, double scheme, double pos) {
  S.colorR = scheme;
  S.colorF = pos;
  FractColor(S);
  return channels(S);
}

// Scheme stand-in that makes a position visible in the table: red = position.
double positionAsRed(DrawState& S) {
  S.red = S.colorF;
  S.green = 0;
  S.blue = 0;
  return 0;
}

}  // namespace

// Worked row for fractN 2: red is (B + 1) * R + 26, green 2 * (f mod 16) + R and blue 128 - f.
// With f = 64 and R = 64, B is 4, which gives 346, 64 and 64; red may exceed 255 here.
TEST(SchemeBuiltin, RowsInOrder) {
  // f = position, R = colorR (64 unless given), B = floor(f / 16).
  struct Case {
    double fractN, t, f, R;
    Rgb want;
  } cases[] = {
      {1, 0, 20, 64, {64 * 2 + 20, 2 * 4 + 64, 74}},
      {2, 0, 64, 64, {346, 64, 64}},
      {2, 1913, 5, 64, {64 + 26, 10 + 64, 123}},  // fractN tested before t
      {3, 0, 17, 64, {64 * 2 - 30, 16, 2 * 1 + 64}},
      {4, 0, 33, 64, {64 * 2 + 60, 32, 63}},
      {0, 1913, 40, 64, {35, 64 * 2 + 50, 2 * 8 + 40}},
      {-0.5, 0, 3, 64, {25, 41, 67}},
      {0, 1914, 3, 64, {25, 41, 67}},
      {0, 1919, 3, 64, {25, 41, 67}},
      {-1, 0, 50, 64, {50, 2 * 2 + 40, 64 * 3 + 50}},
      {0, 1863, 50, 64, {50, 2 * 2 + 40, 64 * 3 + 50}},
      {0.5, 0, 16, 16, {16 + 40, 82, 20}},
      {2, 0, 16, 31, {31 * 2 + 26, 31, 112}},  // colorR below 32 uses the built-in scheme
  };
  for (const Case& c : cases) {
    // A fresh state for each case keeps channels of the previous row from hiding a row that
    // assigns nothing.
    DrawState S;
    startColours(S);
    S.fractN = c.fractN;
    S.t = c.t;
    Rgb got = schemeAt(S, c.R, c.f);
    EXPECT_EQ(got.r, c.want.r) << "fractN " << c.fractN << " t " << c.t;
    EXPECT_EQ(got.g, c.want.g) << "fractN " << c.fractN << " t " << c.t;
    EXPECT_EQ(got.b, c.want.b) << "fractN " << c.fractN << " t " << c.t;
  }
  // No row holds: the channels stay as they were.
  DrawState S;
  startColours(S);
  S.fractN = 7;
  S.red = 1, S.green = 2, S.blue = 3;
  Rgb got = schemeAt(S, 64, 9);
  EXPECT_EQ(got.r, 1);
  EXPECT_EQ(got.g, 2);
  EXPECT_EQ(got.b, 3);
}

TEST(SchemeColour, RedOverflowCarriesIntoAlphaByte) {
  DrawState S;
  startColours(S);
  ImagePtr im = trueColorImage(80, 4);
  S.Im = im.get();
  S.fractN = 2;
  schemeAt(S, 64, 64);  // red 346, green 64, blue 64
  const int c = colorToGd(S.color.value_or(-1));
  // 346 is 256 + 90, so red spills one unit into the byte above it: that byte becomes 1 and red
  // keeps 90.
  EXPECT_EQ(c, 346 * 65536 + 64 * 256 + 64);
  EXPECT_EQ(S.ColorsCount, 0);
  // Through the image and back: red byte 90, alpha byte 1.
  gdImageAlphaBlending(S.Im, 0);
  // Blending has to be off for the pixel to be stored as given; otherwise gd would mix it with the
  // background according to its alpha.
  gdImageSetPixel(S.Im, 3, 1, c);
  const int px = gdImageGetPixel(S.Im, 3, 1);
  EXPECT_EQ(gdTrueColorGetRed(px), 90);
  EXPECT_EQ(gdTrueColorGetGreen(px), 64);
  EXPECT_EQ(gdTrueColorGetBlue(px), 64);
  EXPECT_EQ(gdTrueColorGetAlpha(px), 1);
  S.Im = nullptr;
}

TEST(SchemeColour, PackingBorrowsAndNeverFaults) {
  EXPECT_EQ(packColor(1, 0, -1), 65535);         // blue borrows from green and red
  EXPECT_EQ(packColor(0, 0, -1), -1);
  // Each channel is cut before packing, so -0.9 becomes 0. Rounding down would make it -1 and
  // borrow from green.
  EXPECT_EQ(packColor(10.9, 20.9, -0.9), 10 * 65536 + 20 * 256);  // truncated toward zero
  // Channels that are not finite count as 0, which leaves only the blue 5.
  EXPECT_EQ(packColor(NAN, INFINITY, 5), 5);
  EXPECT_EQ(colorToGd(4294967296.0 + 7), 7);     // wraps modulo 2^32
  // A double of this size is a multiple of 2^47, so its remainder modulo 2^32 is 0 and both sides
  // must equal colorToGd(0).
  EXPECT_EQ(colorToGd(1e30), colorToGd(std::fmod(1e30, 4294967296.0)));
}

TEST(SchemeColour, PaletteImageResolvesAndCounts) {
  DrawState S;
  ImagePtr im(gdImageCreate(10, 10), &gdImageDestroy);
  const int red = gdImageColorAllocate(im.get(), 255, 0, 0);
  EXPECT_EQ(imageColor(S, im.get(), 255, 0, 0), red);
  // An exact match reuses the palette index already there; the counter moves only with the new
  // colour below.
  EXPECT_EQ(S.ColorsCount, 0);
  const int other = imageColor(S, im.get(), 300, 10, -4);  // clamped to (255, 10, 0), allocated
  EXPECT_EQ(S.ColorsCount, 1);
  EXPECT_EQ(gdImageRed(im.get(), other), 255);
  EXPECT_EQ(gdImageGreen(im.get(), other), 10);
}

TEST(SchemeColour, TextOutputWritesTriples) {
  DrawState S;
  startColours(S);
  S.filedout = std::tmpfile();
  ASSERT_NE(S.filedout, nullptr);
  S.fractN = 2;
  schemeAt(S, 64, 64);
  // Set by hand because scheme 32 assigns nothing. The expected text shows that fractions,
  // negatives and large values are written without clamping or an exponent.
  S.red = 0.5, S.green = -3, S.blue = 1e6;
  schemeAt(S, 32, 1);  // no scheme 32: the triple is written as it stands
  // A stream opened for update must be repositioned between writing and reading.
  std::rewind(S.filedout);
  char buf[128] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, S.filedout);
  std::fclose(S.filedout);
  S.filedout = nullptr;
  EXPECT_EQ(std::string(buf, n), "346,64,64;0.5,-3,1000000;");
}

TEST(SchemeNorm, FoldsChannels) {
  // mr, mg and mb are the limits for red, green and blue. Folding maps the limit itself to 0, 510
  // to 510 - 2 * 255 = 0, and -10 to -10 + 255 = 245. In the two grey-ish rows, the lower of red
  // and blue loses 60.
  struct Case {
    Rgb in;
    double mr, mg, mb;
    Rgb want;
  } cases[] = {
      {{255, 100, 200}, 255, 255, 255, {0, 100, 200}},
      {{510, 100, 200}, 255, 255, 255, {0, 100, 200}},
      {{-10, 100, 200}, 255, 255, 255, {245, 100, 200}},
      {{100, 510, 255}, 255, 255, 255, {100, 0, 0}},
      {{10, 230, 50}, 255, 200, 255, {10, 200, 50}},     // green capped when red and blue are low
      {{100, 300, 100}, 255, 200, 255, {100, 100, 100}},  // 300 - 200 (step 1), then kept
      {{100, 10, 120}, 255, 255, 255, {40, 10, 120}},      // grey-ish: red lowered by 60
      {{100, 10, 80}, 255, 255, 255, {100, 10, 20}},       // blue below red: blue lowered
  };
  for (const Case& c : cases) {
    DrawState S;
    S.red = c.in.r, S.green = c.in.g, S.blue = c.in.b;
    ColorNormRGB(S, c.mr, c.mg, c.mb);
    Rgb got = channels(S);
    EXPECT_EQ(got.r, c.want.r) << c.in.r << "," << c.in.g << "," << c.in.b;
    EXPECT_EQ(got.g, c.want.g) << c.in.r << "," << c.in.g << "," << c.in.b;
    EXPECT_EQ(got.b, c.want.b) << c.in.r << "," << c.in.g << "," << c.in.b;
  }
}

TEST(SchemeTable, WorkedValues) {
  // Two ways of limiting a channel appear below: fold250 reflects, so 260 becomes 250 - 10 = 240,
  // while mod255 wraps, so 426 becomes 426 - 255 = 171.
  struct Case {
    double scheme, pos, fractS;
    Rgb want;
  } cases[] = {
      {253, 1, 4, {82, 18, 26}},
      {253, 10, 4, {196, 17, 73}},
      {124, 13, 4, {14, 153, 210}},  // control point 2 of lists 1..3
      {124, 14, 4, {13, 142, 210}},  // point 2 + floor((point 3 - point 2) / 13)
      {33, 20, 4, {160, 78, 130}},
      {100, 5, 4, {80, 60, 130}},
      {101, 17, 4, {64, 22, 206}},
      {215, 100, 4, {130, 140, 240}},  // fold250(260) = 240
      {208, 15, 4, {23 + 16 - 5, 41 + 8 + 10, 54 + 4 + 15}},  // c10 = 2, c10s = -5
      {163, 200, 4, {234, 114, 171}},  // blue mod255(426)
  };
  for (const Case& c : cases) {
    DrawState S;
    startColours(S);
    S.fractS = c.fractS;
    Rgb got = schemeAt(S, c.scheme, c.pos);
    EXPECT_EQ(got.r, c.want.r) << "scheme " << c.scheme << " pos " << c.pos;
    EXPECT_EQ(got.g, c.want.g) << "scheme " << c.scheme << " pos " << c.pos;
    EXPECT_EQ(got.b, c.want.b) << "scheme " << c.scheme << " pos " << c.pos;
  }
  DrawState S;
  startColours(S);
  S.colorR = 124;
  S.colorF = 14;
  // Ten segments over 124 positions give a length crd of floor(124 / 10) = 12. Position 14 has 13
  // positions before it: one full segment, so cri is 2, and one step into the next, so crm is 1.
  FromColorToI(S, 10);
  EXPECT_EQ(S.crd, 12);
  EXPECT_EQ(S.cri, 2);
  EXPECT_EQ(S.crm, 1);
}

TEST(SchemeTable, EntriesAndSharing) {
  DrawState S;
  startColours(S);
  EXPECT_FALSE(S.FractalColor.has(32));
  EXPECT_FALSE(S.FractalColor.has(401));
  for (int n = 33; n <= 400; ++n) EXPECT_TRUE(S.FractalColor.has(n)) << n;
  auto op = [&](int n) { return S.FractalColor.native(n); };
  // Numbers the table groups share one operation; neighbours outside a group do not.
  EXPECT_EQ(op(50), op(64));
  // 59 lies between 50 and 64 yet has its own operation, so a group is not simply a range of
  // numbers.
  EXPECT_NE(op(50), op(59));
  EXPECT_NE(op(50), op(34));
  EXPECT_EQ(op(151), op(379));
  EXPECT_EQ(op(257), op(265));
  EXPECT_EQ(op(152), op(389));
  EXPECT_EQ(op(150), op(256));
  EXPECT_EQ(op(234), op(235));
  EXPECT_NE(op(100), op(101));
  EXPECT_EQ(op(101), op(109));
  EXPECT_EQ(op(391), op(400));
}

TEST(SchemeTable, RandomAndSeededRepeatability) {
  struct Case {
    double scheme;
    bool repeatable;
  } cases[] = {{150, false}, {256, false}, {234, true}, {235, true}};
  for (const Case& c : cases) {
    DrawState S;
    startColours(S);
    S.redr = 17, S.redr2 = 9, S.greenr = 120, S.bluer = 3;
    int same = 0;
    for (double p = 1; p <= 20; ++p) {
      Rgb a = schemeAt(S, c.scheme, p);
      Rgb b = schemeAt(S, c.scheme, p);
      // Counts the positions where two calls in a row give the same triple.
      same += (a.r == b.r && a.g == b.g && a.b == b.b);
    }
    // A random scheme can repeat a triple by chance, so a few matches out of 20 are tolerated; a
    // seeded one must match at every position.
    if (c.repeatable)
      EXPECT_EQ(same, 20) << c.scheme;
    else
      EXPECT_LT(same, 5) << c.scheme;
  }
  // The seeds decide scheme 234's colours.
  DrawState S;
  startColours(S);
  S.redr = 17, S.redr2 = 9, S.greenr = 120, S.bluer = 3;
  Rgb a = schemeAt(S, 234, 2);
  EXPECT_EQ(a.r, 35);  // 17 + 9 * 2
  // No reload is needed, since the seed is read at each call: 18 + 9 * 2 = 36.
  S.redr = 18;
  EXPECT_EQ(schemeAt(S, 234, 2).r, 36);
}

TEST(SchemeTable, MissingOrFailingSchemeKeepsChannels) {
  DrawState S;
  startColours(S);
  S.red = 11, S.green = 22, S.blue = 33;
  // 150.5 must not be rounded to scheme 150, which exists and would overwrite the channels.
  for (double scheme : {32.0, 401.0, 150.5}) {
    Rgb got = schemeAt(S, scheme, 7);
    EXPECT_EQ(got.r, 11) << scheme;
    EXPECT_EQ(got.b, 33) << scheme;
  }
  S.FractalColor.set(300, [](DrawState& St) -> double {
    St.red = 99;
    St.opfail = "broken";
    return 0;
  });
  Rgb got = schemeAt(S, 300, 7);
  EXPECT_EQ(got.r, 99);  // assigned before the failure
  EXPECT_EQ(got.g, 22);
  // FractColor clears the failure mark itself, so it does not carry over into the next scheme.
  EXPECT_EQ(S.opfail, nullptr);
}

TEST(SchemeColourTable, LengthAndMissingScheme) {
  {
    DrawState S;
    startColours(S);
    S.fractN = 2;
    S.colorR = 16;
    MakeColorTable(S);
    ASSERT_EQ(S.maxiter, 16);
    // Entries run from 1 to colorR and index 0 is not a position, hence one element more than
    // maxiter.
    ASSERT_EQ(S.colorA.size(), 17u);
    EXPECT_EQ(S.colorA[1], packColor(16 + 26, 2 + 16, 127));
    EXPECT_EQ(S.colorA[16], packColor(2 * 16 + 26, 0 + 16, 112));
  }
  {
    DrawState S;
    startColours(S);
    S.red = 1, S.green = 2, S.blue = 3;
    // 32 is too large for the built-in scheme and has no table entry, so every position packs the
    // channels left in the state.
    S.colorR = 32;
    MakeColorTable(S);
    ASSERT_EQ(S.colorA.size(), 33u);
    for (int i = 1; i <= 32; ++i) EXPECT_EQ(S.colorA[i], packColor(1, 2, 3)) << i;
  }
}

TEST(SchemeColourTable, RotationPlacesPositions) {
  struct Case {
    double R, d;
  } cases[] = {{256, 0}, {256, 1}, {256, 256}, {100, 99}, {100, 300}, {63, 5}};
  for (const Case& c : cases) {
    DrawState S;
    startColours(S);
    // Must follow startColours, which would otherwise load the regular scheme over it. The
    // replaced number equals the table length because colorR serves as both.
    S.FractalColor.set(static_cast<int>(c.R), positionAsRed);
    S.colorR = c.R;
    S.ColorRd = c.d;
    MakeColorTable(S);
    const int R = static_cast<int>(c.R), d = static_cast<int>(c.d);
    for (int p = 1; p <= R; ++p) {
      // Position p lands at p - d, wrapped into 1..R. For R 256 and d 1, position 1 goes to 255 +
      // 1 = 256. The second + R is needed because % keeps the sign: with R 100, d 300 and p 2,
      // -199 % 100 is -99, which becomes index 2.
      const int idx = (((p + R - d - 1) % R) + R) % R + 1;
      ASSERT_EQ(S.colorA[idx], packColor(p, 0, 0)) << "R " << R << " d " << d << " p " << p;
      ASSERT_EQ(S.glCr[p], p / 256.0);  // the 3D copy stays unrotated
    }
  }
  DrawState S;
  startColours(S);
  S.FractalColor.set(256, positionAsRed);
  S.colorR = 256;
  S.ColorRd = 1;
  MakeColorTable(S);
  EXPECT_EQ(S.colorA[256], packColor(1, 0, 0));
  EXPECT_EQ(S.colorA[1], packColor(2, 0, 0));
}

TEST(SchemeColourTable, OverrideFillAndRotationStep) {
  DrawState S;
  startColours(S);
  S.colorR = 64;
  // The length is ColorRm + ColorRmLoop, here 9 + 1 = 10. Each MakeColorTable call then raises the
  // loop count by one, so the next table has 11 entries.
  S.ColorRm = 9;  // "64+loop" with m = 10
  S.ColorRmLoop = 1;
  MakeColorTable(S);
  EXPECT_EQ(S.maxiter, 10);
  EXPECT_EQ(S.colorA.size(), 11u);
  EXPECT_EQ(S.ColorRmLoop, 2);
  MakeColorTable(S);
  EXPECT_EQ(S.maxiter, 11);

  // Without the override the length comes from colorR again, which the checks on entry 64 below
  // rely on.
  S.ColorRm.reset();
  S.ColorRmLoop = 0;
  S.colorfill = 3;
  MakeColorTable(S);
  // ColorTableFinish copies the entry chosen by colorfill into the last one, so the value is taken
  // before the call.
  const double third = S.colorA[3];
  ColorTableFinish(S);
  EXPECT_EQ(S.colorA[64], third);
  S.colorfill = 500;  // outside the table: the last entry stays
  MakeColorTable(S);
  const double last = S.colorA[64];
  ColorTableFinish(S);
  EXPECT_EQ(S.colorA[64], last);

  // ColorRd moves by ColorRdc and stays within 1..64: 64 + 1 wraps to 1, and 1 - 1 wraps to 64.
  // With both at 0 there is no rotation and it remains 0.
  struct Step {
    double rd, rdc, want;
  } steps[] = {{1, 1, 2}, {64, 1, 1}, {2, -1, 1}, {1, -1, 64}, {0, 0, 0}};
  for (const Step& st : steps) {
    S.colorfill.reset();
    S.ColorRd = st.rd;
    S.ColorRdc = st.rdc;
    ColorTableFinish(S);
    EXPECT_EQ(S.ColorRd, st.want) << st.rd << " " << st.rdc;
  }
}

TEST(SchemeColourTable, StripCarriesTheTable) {
  DrawState S;
  startColours(S);
  ImagePtr im = trueColorImage(100, 10);
  S.Im = im.get();
  S.fractN = 2;
  S.colorR = 64;
  MakeColorTable(S);
  DrawColorStrip(S);
  for (int i = 1; i <= 64; ++i) ASSERT_EQ(gdImageGetPixel(S.Im, i, 1), colorToGd(S.colorA[i])) << i;
  EXPECT_EQ(gdTrueColorGetAlpha(gdImageGetPixel(S.Im, 64, 1)), 1);  // alpha blending was off
  // A missing entry is reported, not drawn.
  S.colorA.resize(60);
  // Sixty elements are indices 0 to 59, so entries 60 to 64 are missing while the table length is
  // still 64.
  testing::internal::CaptureStdout();
  DrawColorStrip(S);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("no color: 60\n"), std::string::npos);
  EXPECT_NE(out.find("no color: 64\n"), std::string::npos);
  EXPECT_EQ(out.find("no color: 59"), std::string::npos);
  S.Im = nullptr;
}

TEST(SchemeColourTable, SeedLine) {
  DrawState S;
  S.redr = 17, S.redr2 = 9, S.greenr = 120, S.bluer = 3;
  testing::internal::CaptureStdout();
  // The flag only adds a leading space, as the second expected line shows.
  printColorSeeds(S, false);
  printColorSeeds(S, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "color numbers (17,9;120;3)\n color numbers (17,9;120;3)\n");
}

TEST(SchemeLua, UserFileReadsAndReplacesSchemes) {
  DrawState S;
  luaStart(S);
  startColours(S);
  std::string err;
  // The script uses the state's fields as Lua globals: setting colorF steers the native scheme 33,
  // and its results are read back as red and blue.
  ASSERT_TRUE(luaRunString(S,
                           "colorF = 5; FractalColor[33](); assert(red == 40 and blue == 220)\n"
                           "FractalColor[300] = function() red = colorF * 2; green = 1; blue = 2 end\n"
                           "FractalColor[301] = function() red = 7; error('broken scheme') end\n",
                           err))
      << err;
  Rgb got = schemeAt(S, 300, 5);
  EXPECT_EQ(got.r, 10);
  EXPECT_EQ(got.b, 2);
  EXPECT_EQ(S.color.value_or(-1), packColor(10, 1, 2));
  got = schemeAt(S, 301, 5);  // the error is swallowed; red was set before it
  EXPECT_EQ(got.r, 7);
  // Green is still the 1 assigned by scheme 300, so this check depends on the order of the two
  // calls.
  EXPECT_EQ(got.g, 1);
  luaStop(S);
}

TEST(SchemePalette, LookupsAndTheirEnds) {
  DrawState S;
  startColours(S);
  // Index 0 is not an entry: red has 421 entries and green 397. At position 422 red therefore
  // wraps to 422 - 421 = 1 and green to 422 - 397 = 25.
  ASSERT_EQ(S.ColorPr.size(), 422u);
  ASSERT_EQ(S.ColorPg.size(), 398u);
  struct Case {
    double scheme, pos, redr, greenr, bluer;
    Rgb want;
  } cases[] = {
      {151, 4, 1, 1, 1, {255, 211, 155}},
      {300, 10, 1, 1, 1, {256, 256, 256}},
      {151, 397, 1, 1, 1, {174, 238, 64}},
      // Past the end of the green and blue lists they start again at entry 1;
      // red still has its own entries up to 421.
      {151, 398, 1, 1, 1, {127, 5, 20}},
      {151, 422, 1, 1, 1, {20, 30 - 20, 30 - 20}},  // red entry 1, green/blue entry 25
      // Scheme 390: all three from the red list at position + seed, modulo 390;
      // the rotated index 0 reads entry 390.
      {390, 1, 2, 3, 389, {188, 255, 140}},
      {390, 390, 390, 0, 389, {140, 140, 0}},
  };
  // These expectations come from the loaded lists and replace the values written in the rows. The
  // indices count rows from 0, so adding or moving a row means adjusting them. Row 6 reads blue at
  // (390 + 389) mod 390 = 389.
  cases[4].want.g = S.ColorPg[25];
  cases[4].want.b = S.ColorPb[25];
  cases[6].want.b = S.ColorPr[389];
  for (const Case& c : cases) {
    S.redr = c.redr, S.greenr = c.greenr, S.bluer = c.bluer;
    Rgb got = schemeAt(S, c.scheme, c.pos);
    EXPECT_EQ(got.r, c.want.r) << "scheme " << c.scheme << " pos " << c.pos;
    EXPECT_EQ(got.g, c.want.g) << "scheme " << c.scheme << " pos " << c.pos;
    EXPECT_EQ(got.b, c.want.b) << "scheme " << c.scheme << " pos " << c.pos;
  }
}

// With out2txt set before the call, MakeColorTable also keeps the unpacked channels. They follow
// the rotated index of colorA, unlike glCr, which stays in position order.
TEST(SchemeColourTable, TextOutputKeepsChannelsByTableIndex) {
  DrawState S;
  startColours(S);
  S.out2txt = true;
  S.FractalColor.set(100, positionAsRed);
  S.colorR = 100;
  S.ColorRd = 1;
  MakeColorTable(S);
  ASSERT_EQ(S.redA.size(), 101u);
  EXPECT_EQ(S.redA[100], 1);  // position 1, rotated to the end
  EXPECT_EQ(S.redA[1], 2);
  EXPECT_EQ(S.greenA[1], 0);
}

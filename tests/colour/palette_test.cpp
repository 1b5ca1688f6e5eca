// Default palettes, palette words, flame-file import and palette-image import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "colour/palette.hpp"
#include "tests/test_support.hpp"

namespace {

void setArgs(DrawState& S, int from, const std::vector<std::string>& words) {
  for (size_t k = 0; k < words.size(); ++k) S.args[from + k] = words[k];
}

// Channels are plain ints without a 0 to 255 limit, because palette entries can lie outside it:
// default white is 256, and joined digits in a palette file can give 1020.
struct Px {
  int r, g, b;
  bool operator==(const Px&) const = default;
};
// Entries count from 1. After the defaults alone, red is longer than green and blue, so i must
// stay below 398 here.
Px entry(const DrawState& S, int i) {
  return {static_cast<int>(S.ColorPr[i]), static_cast<int>(S.ColorPg[i]), static_cast<int>(S.ColorPb[i])};
}

// Returns void because ASSERT_TRUE needs that; a failure leaves just this helper. Even at quality
// 100 JPEG changes colours, so tests take expected values from the file read back, not from the
// image written.
void writeJpeg(gdImagePtr im, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  gdImageJpeg(im, f, 100);
  std::fclose(f);
}
// Answers black outside the image, the same result the importer is expected to give for such
// places.
Px pixel(gdImagePtr im, int x, int y) {
  if (x < 0 || y < 0 || x >= gdImageSX(im) || y >= gdImageSY(im)) return {0, 0, 0};
  int c = gdImageGetPixel(im, x, y);
  return {gdImageRed(im, c), gdImageGreen(im, c), gdImageBlue(im, c)};
}

// Runs the start-up palette sequence with the given words from argument 5 on.
void loadWith(DrawState& S, const std::vector<std::string>& words) {
  setArgs(S, 5, words);
  testing::internal::CaptureStdout();
  // Palette files are looked up in the working folder, so callers set up a temporary one first.
  loadPalettes(S);
  testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(PaletteDefaults, LengthsQuotedEntriesAndWhites) {
  DrawState S;
  paletteDefaults(S);
  // Index 0 holds no colour, so 398 means entries 1 to 397. Red alone has 24 more, entries 398 to
  // 421, which are checked one by one below.
  ASSERT_EQ(S.ColorPr.size(), 422u);
  ASSERT_EQ(S.ColorPg.size(), 398u);
  ASSERT_EQ(S.ColorPb.size(), 398u);
  const struct {
    int i;
    Px c;
  } quoted[] = {{1, {20, 5, 20}},       {2, {30, 10, 30}},      {3, {188, 238, 104}},  {4, {255, 211, 155}},
                {5, {139, 10, 80}},     {6, {139, 35, 35}},     {7, {202, 255, 112}},  {8, {139, 123, 139}},
                {9, {139, 54, 38}},     {10, {256, 256, 256}},  {11, {69, 139, 0}},    {12, {205, 181, 205}},
                {13, {205, 51, 51}},    {14, {205, 79, 57}},    {15, {102, 205, 0}},   {390, {140, 205, 55}},
                {391, {150, 255, 52}},  {392, {14, 110, 139}},  {393, {0, 0, 127}},    {394, {92, 238, 197}},
                {395, {150, 199, 199}}, {396, {15, 162, 205}},  {397, {174, 238, 64}}};
  for (const auto& q : quoted) EXPECT_EQ(entry(S, q.i), q.c) << "entry " << q.i;
  const int redTail[24] = {127, 0, 78, 98, 186, 127, 115, 144, 0, 85, 133, 255,
                           167, 255, 143, 125, 0, 179, 61, 255, 145, 199, 90, 0};
  for (int k = 0; k < 24; ++k) EXPECT_EQ(S.ColorPr[398 + k], redTail[k]) << "red entry " << 398 + k;
  auto whites = [](const std::vector<double>& v) {
    std::vector<int> w;
    for (size_t i = 1; i < v.size(); ++i) {
      EXPECT_TRUE(v[i] >= 0 && v[i] <= 256) << i;
      if (v[i] == 256) w.push_back(static_cast<int>(i));
    }
    return w;
  };
  // White is stored as 256, not 255. Entries 10 and 153 are white in all three channels, but the
  // third 256 is at 292 in red and at 280 in green and blue, so neither of those entries is white
  // as a whole.
  EXPECT_EQ(whites(S.ColorPr), (std::vector<int>{10, 153, 292}));
  EXPECT_EQ(whites(S.ColorPg), (std::vector<int>{10, 153, 280}));
  EXPECT_EQ(whites(S.ColorPb), (std::vector<int>{10, 153, 280}));
}

TEST(PaletteWords, SettingsFromArguments) {
  const struct {
    std::vector<std::string> words;  // from argument 5 on
    // The words after cfile are read in order as first column, row and shift. cpre is the first
    // column plus 299: 10 gives 309, and "all", stored as -1, gives 298. A mode word goes into
    // cpry as a negative code, from red at -1 to export at -7, while a plain number there is the
    // row, 1 by default. Brightness words add a signed amount.
    double cprb, cpre, cpry, cprn, bright;
    std::string file, export_;
  } cases[] = {
      {{"cfile:pal.jpg", "all", "sum", "bright"}, -1, 298, -4, 0, 40, "pal.jpg", ""},
      {{"cfile:pal.jpg", "10"}, 10, 309, 1, 0, 0, "pal.jpg", ""},
      {{"64", "cfile:p.jpg", "3", "7", "5"}, 3, 302, 7, 5, 0, "p.jpg", ""},
      {{"cfile:p.jpg", "1", "red", "dark"}, 1, 300, -1, 0, -20, "p.jpg", ""},
      {{"cfile:p.jpg", "1", "green", "lighter"}, 1, 300, -2, 0, 30, "p.jpg", ""},
      {{"cfile:p.jpg", "1", "blue", "light"}, 1, 300, -3, 0, 20, "p.jpg", ""},
      {{"cfile:p.jpg", "1", "sort"}, 1, 300, -5, 0, 0, "p.jpg", ""},
      {{"cfile:p.jpg", "1", "reverse"}, 1, 300, -6, 0, 0, "p.jpg", ""},
      {{"cfile:p.jpg", "2", "export", "out.jpg"}, 2, 301, -7, 0, 0, "p.jpg", "out.jpg"},
      {{"cfile:p.jpg", "-4"}, -1, 298, 1, 0, 0, "p.jpg", ""},       // negative column: "all"
      {{"cfile:p.jpg", "left"}, 1, 300, 1, 0, 0, "p.jpg", ""},      // no number: default column
      {{"64"}, 1, 300, 1, 0, 0, "pallet.jpg", ""},
  };
  for (const auto& c : cases) {
    DrawState S;
    setArgs(S, 5, c.words);
    paletteWords(S);
    std::string what = c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : "");
    EXPECT_EQ(S.cprb, c.cprb) << what;
    EXPECT_EQ(S.cpre, c.cpre) << what;
    EXPECT_EQ(S.cpry, c.cpry) << what;
    EXPECT_EQ(S.cprn, c.cprn) << what;
    EXPECT_EQ(S.bright, c.bright) << what;
    EXPECT_EQ(S.ColorPaleteFile, c.file) << what;
    EXPECT_EQ(S.ExportImage.value_or(""), c.export_) << what;
  }
  DrawState S;
  // The palette file word works with or without the dash and at more than one position, and
  // fractBskip is found inside a longer word.
  setArgs(S, 5, {"64", "-cifile:my.flam3", "x-fractBskip"});
  paletteWords(S);
  EXPECT_EQ(S.ColorIndFile, "my.flam3");
  EXPECT_TRUE(static_cast<bool>(S.fractBskip));
  DrawState T;
  setArgs(T, 7, {"cifile:b.flam3"});
  paletteWords(T);
  EXPECT_EQ(T.ColorIndFile, "b.flam3");
  EXPECT_FALSE(static_cast<bool>(T.fractBskip));
}

TEST(PaletteFile, RewritingRules) {
  // Colours land by the order of the lines, not by their index: the single line with index 7 fills
  // entry 1. Three blanks vanish and join their neighbours, so "10   20 30 40" is read as 1020,
  // 30, 40. A colour line without numbers ends the import, so entry 3 keeps its default 188 238
  // 104 and not the 4 5 6 of the line after it.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::pair<int, Px>> expect;  // entries after the import
  } cases[] = {
      {"indented index 0", "<palette>\n   <color index=\"0\" rgb=\"77 35 61\"/>\n", {{1, {77, 35, 61}}, {2, {30, 10, 30}}}},
      {"three blanks join", "<color index=\"0\" rgb=\"10   20 30 40\"/>\n", {{1, {1020, 30, 40}}}},
      {"four blanks are one", "<color index=\"0\" rgb=\"10    20 30\"/>\n", {{1, {10, 20, 30}}}},
      {"tab is a blank", "<color index=\"0\" rgb=\"1\t2 3\"/>\n", {{1, {1, 2, 3}}}},
      {"lines before and between are skipped",
       "<flame>\nrgb=\"9 9 9\"\n<color index=\"0\" rgb=\"1 2 3\"/>\n<!-- x -->\n<color index=\"1\" rgb=\"4 5 6\"/>\n",
       {{1, {1, 2, 3}}, {2, {4, 5, 6}}, {3, {188, 238, 104}}}},
      {"index not the count", "<color index=\"7\" rgb=\"11 12 13\"/>\n", {{1, {11, 12, 13}}}},
      {"no numbers stops the import",
       "<color index=\"0\" rgb=\"1 2 3\"/>\n<color index=\"1\" rgb=\"#aabbcc\"/>\n<color index=\"2\" rgb=\"4 5 6\"/>\n",
       {{1, {1, 2, 3}}, {2, {30, 10, 30}}, {3, {188, 238, 104}}}},
      {"no colour lines", "<flame>\n</flame>\n", {{1, {20, 5, 20}}}},
  };
  TempCwd dir("palfile");
  for (const auto& c : cases) {
    DrawState S;
    // Loading the defaults first lets a row prove that an entry was not touched, by expecting its
    // default colour.
    paletteDefaults(S);
    writeFile("p.flam3", c.text);
    // True means that the file could be read, even when it holds no colour lines; a missing file
    // gives false and leaves the defaults.
    EXPECT_TRUE(importPaletteFile(S, "p.flam3")) << c.name;
    for (const auto& [i, px] : c.expect) EXPECT_EQ(entry(S, i), px) << c.name << ", entry " << i;
  }
  DrawState S;
  paletteDefaults(S);
  EXPECT_FALSE(importPaletteFile(S, "missing.flam3"));
  EXPECT_EQ(entry(S, 1), (Px{20, 5, 20}));
}

TEST(PaletteFile, TwoPalettesFillEntries1To512) {
  TempCwd dir("palfile2");
  std::string text;
  for (int p = 0; p < 2; ++p) {
    text += "<palette number=\"" + std::to_string(p) + "\">\n";
    for (int k = 0; k < 256; ++k)
      text += "  <color index=\"" + std::to_string(k) + "\" rgb=\"" + std::to_string(k) + " " +
              std::to_string(p) + " " + std::to_string(255 - k) + "\"/>\n";
    text += "</palette>\n";
  }
  writeFile("esheep.flam3", text);
  // Through the start-up path: the palette file wins over a palette image.
  gdImagePtr im = gdImageCreateTrueColor(40, 4);
  gdImageFilledRectangle(im, 0, 0, 39, 3, gdTrueColor(200, 100, 50));
  writeJpeg(im, "pallet.jpg");
  gdImageDestroy(im);
  DrawState S;
  loadWith(S, {"64"});
  ASSERT_EQ(S.ColorPr.size(), 513u);
  ASSERT_EQ(S.ColorPg.size(), 513u);
  ASSERT_EQ(S.ColorPb.size(), 513u);
  // Picks the edges of both palettes and the first entries past the default lists, 398 for green
  // and blue and 422 for red. Entry 398, for example, has k = 397 % 256 = 141 and p = 1, so it
  // must be 141 1 114.
  for (int n : {1, 256, 257, 398, 422, 512}) {
    int k = (n - 1) % 256, p = (n - 1) / 256;
    EXPECT_EQ(entry(S, n), (Px{k, p, 255 - k})) << "entry " << n;
  }
  ASSERT_TRUE(S.Im);  // the palette image stays loaded
  EXPECT_EQ(gdImageSX(S.Im), 40);
  gdImageDestroy(S.Im);
}

// A palette image with a few thousand distinct colours, some of them dark.
gdImagePtr makeColourfulImage(int w, int h) {
  gdImagePtr im = gdImageCreateTrueColor(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int r = (x * 7) % 256, g = (y * 11 + x) % 256, b = (x * y * 3) % 256;
      // The sum is at most 65 + 3 = 68, yet red above 60 keeps the pixel from counting as dark.
      // Without such colours the brightening of low sums would go untested.
      if ((x / 8 + y / 8) % 3 == 0) r = 61 + x % 5, g = y % 4, b = 0;  // non-dark, channel sum < 70
      if ((x / 8 + y / 8) % 5 == 0) r = 10, g = 10, b = 10;            // dark
      gdImageSetPixel(im, x, y, gdTrueColor(r, g, b));
    }
  return im;
}

// The all-mode scan done independently: pixel (1, 1), then the first 300 new
// non-dark colours from (2, 1) on, row by row.
std::vector<Px> expectedAllScan(gdImagePtr im) {
  // The first pixel is taken without the dark test and is put into the seen set, so its colour is
  // not collected twice. With 300 more this makes 301.
  std::vector<Px> want{pixel(im, 1, 1)};
  std::set<std::tuple<int, int, int>> seen{{want[0].r, want[0].g, want[0].b}};
  for (int y = 1; y < gdImageSY(im) && want.size() < 301; ++y)
    for (int x = (y == 1 ? 2 : 1); x < gdImageSX(im) && want.size() < 301; ++x) {
      Px p = pixel(im, x, y);
      // A pixel is dark only when all three channels are within their limits, so 61 0 0 is kept.
      if (p.r <= 60 && p.g <= 40 && p.b <= 50) continue;
      if (seen.insert({p.r, p.g, p.b}).second) want.push_back(p);
    }
  return want;
}

TEST(PaletteImage, AllModeSumBright) {
  TempCwd dir("palall");
  gdImagePtr src = makeColourfulImage(96, 64);
  writeJpeg(src, "pal.jpg");
  gdImageDestroy(src);
  gdImagePtr im = readJpegFile("pal.jpg");
  ASSERT_TRUE(im);
  // Sorted by descending channel sum; sums below 70 raised by 40 a channel.
  std::vector<Px> want = expectedAllScan(im);
  ASSERT_EQ(want.size(), 301u) << "test image has too few colours";
  std::vector<Px> first300(want.begin(), want.begin() + 300);
  // The sort is stable because colours with equal sums must stay in scan order; the entries are
  // compared one by one below.
  std::stable_sort(first300.begin(), first300.end(),
                   [](const Px& a, const Px& b) { return a.r + a.g + a.b > b.r + b.g + b.b; });
  // Raising comes after sorting and does not move a colour: 61 0 0 becomes 101 40 40 with sum 181,
  // but keeps the place its sum of 61 gave it.
  int raised = 0;
  for (auto& p : first300)
    if (p.r + p.g + p.b < 70) p = {p.r + 40, p.g + 40, p.b + 40}, ++raised;
  EXPECT_GT(raised, 0);
  gdImageDestroy(im);

  DrawState S;
  // Names a palette file that is not in the folder, since a palette file that loads would win over
  // the image.
  S.ColorIndFile = "none.flam3";
  loadWith(S, {"cfile:pal.jpg", "all", "sum", "bright"});
  for (int i = 1; i <= 300; ++i) ASSERT_EQ(entry(S, i), first300[i - 1]) << "entry " << i;
  EXPECT_EQ(entry(S, 301), want[300]);  // the last found colour is not sorted
  if (S.Im) gdImageDestroy(S.Im);
}

TEST(PaletteImage, RowMode) {
  TempCwd dir("palrow");
  gdImagePtr src = makeColourfulImage(330, 6);
  writeJpeg(src, "pal.jpg");
  gdImageDestroy(src);
  gdImagePtr im = readJpegFile("pal.jpg");
  ASSERT_TRUE(im);
  {  // "cfile:pal.jpg, 10": row 1, columns 10..309 into entries 2..301.
    DrawState S;
    S.ColorIndFile = "none.flam3";
    loadWith(S, {"cfile:pal.jpg", "10"});
    EXPECT_EQ(entry(S, 1), pixel(im, 1, 1));
    // Entry j comes from column j + 8, so entry 2 reads column 10 and entry 301 column 309, still
    // inside the 330 columns.
    for (int j = 2; j <= 301; ++j) ASSERT_EQ(entry(S, j), pixel(im, 8 + j, 1)) << "entry " << j;
    if (S.Im) gdImageDestroy(S.Im);
  }
  {  // A mode word in row mode: the row read is the mode code, outside the
     // image, so entries 2..301 are black before reversing.
    DrawState S;
    S.ColorIndFile = "none.flam3";
    loadWith(S, {"cfile:pal.jpg", "1", "reverse"});
    // Reversing covers entries 1 to 300, so the pixel at (1, 1) moves from the first to the last
    // of them.
    EXPECT_EQ(entry(S, 300), pixel(im, 1, 1));
    EXPECT_EQ(entry(S, 1), (Px{0, 0, 0}));
    if (S.Im) gdImageDestroy(S.Im);
  }
  gdImageDestroy(im);
}

TEST(PaletteImage, PostProcessingModes) {
  gdImagePtr im = makeColourfulImage(96, 64);
  const std::vector<Px> scan = expectedAllScan(im);
  ASSERT_EQ(scan.size(), 301u);
  const struct {
    double cpry, cprn, bright;
  } cases[] = {{-1, 5, 0}, {-2, 0, 0}, {-3, -2, 0}, {-4, 0, -20}, {-6, 0, 0}, {-5, 0, 0}};
  for (const auto& c : cases) {
    DrawState S;
    paletteDefaults(S);
    // The same column range that the word "all" sets. The image is passed in directly, without a
    // JPEG step, so the scan of im gives exact colours.
    S.cprb = -1, S.cpre = 298, S.cpry = c.cpry, S.cprn = c.cprn, S.bright = c.bright;
    testing::internal::CaptureStdout();
    importPaletteImage(S, im);
    testing::internal::GetCapturedStdout();
    std::vector<Px> want(scan.begin(), scan.begin() + 300);
    const int key = static_cast<int>(-c.cpry);
    if (key == 6) {
      std::reverse(want.begin(), want.end());
    } else if (key == 5) {
      // "sort": a reordering of the same colours.
      std::vector<Px> got;
      // The order within this mode is left open: both lists are sorted the same way and compared,
      // which still catches a lost, changed or doubled colour.
      for (int i = 1; i <= 300; ++i) got.push_back(entry(S, i));
      auto less = [](const Px& a, const Px& b) { return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b); };
      std::sort(got.begin(), got.end(), less);
      std::sort(want.begin(), want.end(), less);
      EXPECT_EQ(got, want);
      continue;
    } else {
      // The single channels sort upwards, but the channel sum sorts downwards.
      std::stable_sort(want.begin(), want.end(), [key](const Px& a, const Px& b) {
        if (key == 1) return a.r < b.r;
        if (key == 2) return a.g < b.g;
        if (key == 3) return a.b < b.b;
        return a.r + a.g + a.b > b.r + b.g + b.b;
      });
      std::vector<Px> shifted(300);
      const int n = static_cast<int>(c.cprn);
      for (int i = 0; i < 300; ++i) {
        // Entry 1 takes the colour n places further on in the sorted list. C++ gives a negative
        // remainder for a negative left side, hence the added 300: with i = 0 and n = -2 the index
        // is 298.
        Px p = want[((i + n) % 300 + 300) % 300];
        // There is no clamping: 61 0 0 with bright -20 becomes 41 -20 -20.
        if (c.bright != 0 && p.r + p.g + p.b < 70)
          p = {p.r + int(c.bright), p.g + int(c.bright), p.b + int(c.bright)};
        shifted[i] = p;
      }
      want = shifted;
    }
    for (int i = 1; i <= 300; ++i) ASSERT_EQ(entry(S, i), want[i - 1]) << "mode " << c.cpry << ", entry " << i;
  }
  gdImageDestroy(im);
}

TEST(PaletteImage, ExportWritesSwatches) {
  TempCwd dir("palexport");
  DrawState S;
  paletteDefaults(S);
  gdImagePtr im = makeColourfulImage(330, 16);
  S.cprb = -1, S.cpre = 298, S.cpry = -7;
  S.ExportImage = "swatch.jpg";
  testing::internal::CaptureStdout();
  importPaletteImage(S, im);
  testing::internal::GetCapturedStdout();
  gdImagePtr back = readJpegFile("swatch.jpg");
  ASSERT_TRUE(back);
  // Swatch i covers columns 3i-2..3i, rows 1..12 (those past column 329 fall outside).
  for (int i : {1, 2, 50, 105}) {
    // Samples the middle of a swatch, away from its edges where JPEG mixes neighbouring colours;
    // the tolerance of 24 covers what remains. Swatch 105 covers columns 313 to 315, so its
    // middle, 314, is still inside.
    Px want = entry(S, i), got = pixel(back, 3 * i - 1, 6);
    EXPECT_NEAR(got.r, want.r, 24) << i;
    EXPECT_NEAR(got.g, want.g, 24) << i;
    EXPECT_NEAR(got.b, want.b, 24) << i;
  }
  gdImageDestroy(back);
  gdImageDestroy(im);
}

TEST(PaletteImage, FarColumnsAndRowsReadBlack) {
  // Columns or rows far outside the image (up to the end of the int range and
  // beyond) read black: 300 entries, no endless column counter.
  gdImagePtr im = makeColourfulImage(40, 8);
  // 2147483348 + 299 is exactly the largest int, so a counter stepping past the last column would
  // overflow. At 1e300 adding 299 changes nothing in a double, so first and last column are equal
  // and cannot give the count of 300. The other rows put the row number out of range instead.
  const struct {
    double cprb, cpry;
  } cases[] = {{2147483348, 1}, {2147483647, 1}, {1e300, 1}, {5, 1e300}, {5, -1e300}, {5, 3e9}};
  for (const auto& c : cases) {
    DrawState S;
    paletteDefaults(S);
    S.cprb = c.cprb, S.cpre = c.cprb + 299, S.cpry = c.cpry;
    testing::internal::CaptureStdout();
    importPaletteImage(S, im);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(entry(S, 1), pixel(im, 1, 1)) << c.cprb << " " << c.cpry;
    for (int j = 2; j <= 301; ++j) ASSERT_EQ(entry(S, j), (Px{0, 0, 0})) << c.cprb << " " << c.cpry << ", entry " << j;
    EXPECT_EQ(S.ColorPg.size(), 398u) << "no entries past the 300 columns";
  }
  gdImageDestroy(im);
}

TEST(PaletteImage, ChannelSortShiftOfAnySize) {
  // A shift of any size acts as the same shift modulo the 300 entries.
  gdImagePtr im = makeColourfulImage(96, 64);
  auto sorted = [&](double cprn) {
    DrawState S;
    paletteDefaults(S);
    S.cprb = -1, S.cpre = 298, S.cpry = -1, S.cprn = cprn;
    testing::internal::CaptureStdout();
    importPaletteImage(S, im);
    testing::internal::GetCapturedStdout();
    std::vector<Px> got;
    for (int i = 1; i <= 300; ++i) got.push_back(entry(S, i));
    return got;
  };
  // All three lie outside the signed 64-bit range, so the shift has to be reduced while it is
  // still a double.
  for (double big : {1e300, -1e19, 9.3e18 + 2048}) {
    // fmod is exact and keeps the sign of big, so the small shift may be negative, which the
    // importer has to accept as well.
    const double same = std::fmod(std::floor(big), 300.0);
    EXPECT_EQ(sorted(big), sorted(same)) << big << " acts as " << same;
  }
  // -295 + 300 = 5, so both shifts must give the same order.
  EXPECT_EQ(sorted(-295), sorted(5));
  gdImageDestroy(im);
}

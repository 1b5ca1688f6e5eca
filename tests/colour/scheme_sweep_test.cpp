// Every scheme over every position, also past the end of its lists. Built a
// second time with AddressSanitizer (test_colour_asan): a read outside a colour
// list fails there.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "colour/palette.hpp"
#include "colour/scheme.hpp"

namespace {

using ImagePtr = std::unique_ptr<gdImage, decltype(&gdImageDestroy)>;

// Schemes whose channels come from lists (palettes, control points).
bool fromLists(int n) {
  return n == 124 || n == 151 || n == 257 || n == 258 || (n >= 259 && n <= 379 && n != 260) || n == 390;
}

}  // namespace

TEST(SchemeSweep, EverySchemeEveryPosition) {
  DrawState S;
  loadPalettes(S);
  loadColourSchemes(S);
  ImagePtr im(gdImageCreateTrueColor(420, 4), &gdImageDestroy);
  S.Im = im.get();
  for (int n = 33; n <= 400; ++n) {
    S.colorR = n;
    for (int p = 1; p <= 400; ++p) {
      S.colorF = p;
      S.red.reset(), S.green.reset(), S.blue.reset();
      FractColor(S);
      ASSERT_TRUE(S.red && S.green && S.blue) << "scheme " << n << " position " << p;
      const double r = *S.red, g = *S.green, b = *S.blue;
      ASSERT_TRUE(std::isfinite(r) && std::isfinite(g) && std::isfinite(b)) << "scheme " << n << " position " << p;
      ASSERT_EQ(S.color.value_or(-1), packColor(r, g, b)) << "scheme " << n << " position " << p;
      if (fromLists(n)) {
        ASSERT_TRUE(r >= 0 && r <= 256 && g >= 0 && g <= 256 && b >= 0 && b <= 256)
            << "scheme " << n << " position " << p << ": " << r << "," << g << "," << b;
      }
    }
  }
  EXPECT_EQ(S.ColorsCount, 0);  // a true-colour image has every colour
  S.Im = nullptr;
}

TEST(SchemeSweep, TablesLongerThanTheirScheme) {
  // The length override makes the table longer than colorR: lookups run past
  // every list; the strip then carries the whole table.
  DrawState S;
  loadPalettes(S);
  loadColourSchemes(S);
  ImagePtr im(gdImageCreateTrueColor(520, 4), &gdImageDestroy);
  S.Im = im.get();
  for (int n = 33; n <= 400; ++n) {
    S.colorR = n;
    S.ColorRm = 500;
    S.ColorRd = (n % 3 == 0) ? n + 40 : 0;  // also a rotation left over from a longer scheme
    MakeColorTable(S);
    ASSERT_EQ(S.colorA.size(), 501u);
    for (int i = 1; i <= 500; ++i) ASSERT_TRUE(colorAHas(S, i)) << "scheme " << n << " entry " << i;
    DrawColorStrip(S);
    for (int i = 1; i < 420; i += 37) ASSERT_EQ(gdImageGetPixel(S.Im, i, 1), colorToGd(S.colorA[i])) << n;
  }
  S.Im = nullptr;
}

TEST(SchemeSweep, OddPositionsAndListIndices) {
  DrawState S;
  loadPalettes(S);
  loadColourSchemes(S);
  const double odd[] = {0, -3, -400, 0.5, 1e6, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()};
  for (int n : {124, 151, 259, 261, 262, 263, 264, 300, 390}) {
    S.colorR = n;
    for (double p : odd) {
      S.colorF = p;
      FractColor(S);
    }
  }
  S.colorR = 5;  // fewer positions than segments
  S.colorF = 3;
  FromColorToI(S, 19);
  EXPECT_EQ(S.crd, 1);
  EXPECT_EQ(FromColorToC(S, 0), 0);
  EXPECT_EQ(FromColorToC(S, 7), 0);
  EXPECT_EQ(FromColorToC(S, -100), 0);
}

TEST(SchemeSweep, ControlPointsRepeatPastTheirEnd) {
  // Scheme 124 divides 124 positions into segments of 12: list 1..3 hold 22
  // points, so position p + 22 * 12 reads the same points as p.
  DrawState S;
  loadPalettes(S);
  loadColourSchemes(S);
  S.colorR = 124;
  for (int p : {1, 13, 14, 100, 124}) {
    S.colorF = p;
    FractColor(S);
    const double r = *S.red, g = *S.green, b = *S.blue;
    S.colorF = p + 22 * 12;
    FractColor(S);
    EXPECT_EQ(*S.red, r) << p;
    EXPECT_EQ(*S.green, g) << p;
    EXPECT_EQ(*S.blue, b) << p;
  }
}

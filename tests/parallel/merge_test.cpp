#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <gd.h>

#include "parallel/merge.hpp"
#include "tests/test_support.hpp"

using namespace vorl;

namespace {

gdImagePtr filled(int w, int h, int colour) {
  gdImagePtr im = gdImageCreateTrueColor(w, h);
  gdImageFilledRectangle(im, 0, 0, w - 1, h - 1, colour);
  return im;
}

void save(gdImagePtr im, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  if (path.ends_with(".png"))
    gdImagePng(im, f);
  else
    gdImageJpeg(im, f, 100);
  std::fclose(f);
}

bool near(int a, int b) {
  return std::abs(gdTrueColorGetRed(a) - gdTrueColorGetRed(b)) <= 6 &&
         std::abs(gdTrueColorGetGreen(a) - gdTrueColorGetGreen(b)) <= 6 &&
         std::abs(gdTrueColorGetBlue(a) - gdTrueColorGetBlue(b)) <= 6;
}

}  // namespace

// Quarters 2 to 4 written as files (one only as JPEG) are read back and
// merged: each copied rectangle takes its part's colour, quarter 1 and the
// border outside the drawing keep the main image's pixels.
TEST(MergeParts, QuarterFilesFillTheirRectangles) {
  TempCwd cwd("split-merge");
  const int W = 60, H = 50;
  const ImageBounds b{25, 4, 41, 20};  // rows 21..45, columns 5..45, both odd
  const int mainColour = gdTrueColor(10, 20, 30);
  const int colours[5] = {0, 0, gdTrueColor(200, 0, 0), gdTrueColor(0, 200, 0), gdTrueColor(0, 0, 200)};
  for (int p = 2; p <= 4; ++p) {
    gdImagePtr part = filled(W, H, colours[p]);
    save(part, p == 3 ? "p3.jpg" : "p" + std::to_string(p) + ".png");
    gdImageDestroy(part);
  }
  gdImagePtr im = filled(W, H, mainColour);
  for (int p = 2; p <= 4; ++p) {
    gdImagePtr part = loadPartImage("p" + std::to_string(p), W, H);
    ASSERT_TRUE(part) << p;
    Quarter q = quarterOf(b, p);
    EXPECT_TRUE(mergePartRect(im, part, q.rows, q.cols));
    gdImageDestroy(part);
  }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int want = mainColour;
      for (int p = 2; p <= 4; ++p) {
        Quarter q = quarterOf(b, p);
        if (y >= q.rows.first && y <= q.rows.last && x >= q.cols.first && x <= q.cols.last) want = colours[p];
      }
      ASSERT_TRUE(near(gdImageGetPixel(im, x, y), want)) << "x=" << x << " y=" << y;
    }
  gdImageDestroy(im);
}

// A part image of the wrong size is not merged: the JPEG of the same name is
// taken instead when it fits, else there is none; a direct merge of images of
// different sizes copies nothing.
TEST(MergeParts, WrongSizeIsRefused) {
  TempCwd cwd("split-merge-size");
  gdImagePtr small = filled(20, 20, gdTrueColor(1, 2, 3));
  gdImagePtr right = filled(30, 25, gdTrueColor(250, 250, 250));
  save(small, "p2.png");
  save(small, "p4.png");
  save(right, "p4.jpg");
  EXPECT_EQ(loadPartImage("p2", 30, 25), nullptr);
  EXPECT_EQ(loadPartImage("p3", 30, 25), nullptr);
  // A new split image reads only the PNG its worker wrote.
  EXPECT_EQ(loadPartImage("p4", 30, 25, false), nullptr);
  save(right, "p3.jpg");
  EXPECT_EQ(loadPartImage("p3", 30, 25, false), nullptr);
  gdImagePtr p4 = loadPartImage("p4", 30, 25);
  ASSERT_TRUE(p4);
  EXPECT_TRUE(near(gdImageGetPixel(p4, 5, 5), gdTrueColor(250, 250, 250)));
  gdImagePtr im = filled(30, 25, 0);
  EXPECT_FALSE(mergePartRect(im, small, Span{0, 10}, Span{0, 10}));
  EXPECT_EQ(gdImageGetPixel(im, 5, 5), 0);
  gdImageDestroy(im);
  gdImageDestroy(p4);
  gdImageDestroy(small);
  gdImageDestroy(right);
}

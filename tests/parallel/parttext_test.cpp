#include <gtest/gtest.h>

#include <vector>

#include "parallel/parttext.hpp"
#include "tests/test_support.hpp"

using namespace vorl;

TEST(PartText, RecordsOfARow) {
  struct Got {
    double c, re, im;
    bool complete;
    std::string text;
  };
  std::vector<Got> got;
  int n = walkPartRow("12,0.5,-1.25 inf,-inf,3e2  7,1 x,y,z 9,9,9", [&](const PartRecord& r) {
    got.push_back({r.count, r.re, r.im, r.complete, std::string(r.text)});
  });
  ASSERT_EQ(n, 4);  // the last record has no closing blank
  EXPECT_EQ(got[0].c, 12);
  EXPECT_EQ(got[0].re, 0.5);
  EXPECT_EQ(got[0].im, -1.25);
  EXPECT_TRUE(got[0].complete);
  EXPECT_EQ(got[1].c, 999999999);
  EXPECT_EQ(got[1].re, -999999999);
  EXPECT_EQ(got[1].im, 300);
  EXPECT_FALSE(got[2].complete);
  EXPECT_EQ(got[2].text, "7,1");
  EXPECT_EQ(got[2].re, 1);
  EXPECT_EQ(got[3].c, 0);
  EXPECT_TRUE(got[3].complete);
}

// Two heading lines are skipped; rows and columns are numbered from the
// rectangle's first row and column; a missing file reads as false.
TEST(PartText, FileRowsAndColumns) {
  TempCwd cwd("split-text");
  writeFile("p3.txt", "head\nhead\n1,0,0 2,0,0 \r\n3,0,0 4,0,0 5,0,0 \nPNG\n");
  std::vector<std::tuple<int, int, double>> got;
  ASSERT_TRUE(readPartText("p3.txt", 371, 380, 71,
                           [&](int row, int col, const PartRecord& r) { got.emplace_back(row, col, r.count); }));
  std::vector<std::tuple<int, int, double>> want = {
      {371, 71, 1}, {371, 72, 2}, {372, 71, 3}, {372, 72, 4}, {372, 73, 5}};
  EXPECT_EQ(got, want);
  EXPECT_FALSE(readPartText("p9.txt", 1, 2, 1, [](int, int, const PartRecord&) {}));
}

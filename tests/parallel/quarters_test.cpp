#include <gtest/gtest.h>

#include <vector>

#include "parallel/quarters.hpp"

using namespace vorl;

namespace {

ImageBounds bounds(int zye, int axb, int rotCycl) { return ImageBounds{zye, axb, rotCycl, rotCycl / 2}; }

}  // namespace

// The example image of size 1024 with step 2: 700 rows from row 21 and 800
// columns after column 70.
TEST(Quarters, EvenImageMatchesTheDrawingBounds) {
  ImageBounds b = bounds(700, 70, 800);
  struct Want {
    Span rows, cols, rings, points;
    int ringsBefore, pointsBefore;
  };
  const Want want[4] = {
      {{21, 370}, {71, 470}, {1, 351}, {1, 401}, 0, 0},
      {{21, 370}, {471, 870}, {1, 351}, {400, 800}, 0, 1},
      {{371, 720}, {71, 470}, {350, 700}, {1, 401}, 1, 0},
      {{371, 720}, {471, 870}, {350, 700}, {400, 800}, 1, 1},
  };
  for (int p = 1; p <= 4; ++p) {
    SCOPED_TRACE(p);
    Quarter q = quarterOf(b, p);
    const Want& w = want[p - 1];
    EXPECT_EQ(q.rows, w.rows);
    EXPECT_EQ(q.cols, w.cols);
    EXPECT_EQ(q.rings, w.rings);
    EXPECT_EQ(q.points, w.points);
    EXPECT_EQ(q.ringsBefore, w.ringsBefore);
    EXPECT_EQ(q.pointsBefore, w.pointsBefore);
  }
  EXPECT_EQ(quarterOf(b, 3).rings.first - 1, 349);  // the ring counter before its first ring
  EXPECT_EQ(quarterOf(b, 1).rings.first - 1, 0);
}

// An odd ring count is halved with floor: the upper quarters end on a whole
// ring and the lower quarters take the extra row.
TEST(Quarters, OddRingCountEndsOnAWholeRing) {
  ImageBounds b = bounds(701, 4, 801);
  Quarter q1 = quarterOf(b, 1), q3 = quarterOf(b, 3), q2 = quarterOf(b, 2);
  EXPECT_EQ(q1.rows, (Span{21, 370}));
  EXPECT_EQ(q1.rings, (Span{1, 351}));
  EXPECT_EQ(q3.rows, (Span{371, 721}));
  EXPECT_EQ(q3.rings, (Span{350, 701}));
  EXPECT_EQ(q1.cols, (Span{5, 404}));
  EXPECT_EQ(q2.cols, (Span{405, 805}));
}

// Over odd and even sizes, including degenerate ones: the four copied
// rectangles tile the drawing area exactly once, every process traces all
// of its rectangle (at most one extra ring and point before or after it) and
// never a ring or point outside the image.
TEST(Quarters, QuartersTileEveryDrawingExactlyOnce) {
  const int zyes[] = {0, 1, 2, 3, 4, 5, 7, 700, 701, 1101, 1398, 1399};
  const int cycls[] = {0, 1, 2, 3, 5, 800, 801, 1023};
  const int axbs[] = {0, 4, 70};
  for (int zye : zyes)
    for (int rc : cycls)
      for (int axb : axbs) {
        SCOPED_TRACE(testing::Message() << "zye=" << zye << " rot_cycl=" << rc << " axb=" << axb);
        ImageBounds b = bounds(zye, axb, rc);
        const int W = axb + rc + 2, H = 20 + zye + 2;
        std::vector<int> hits(static_cast<size_t>(W * H), 0);
        for (int p = 1; p <= 4; ++p) {
          Quarter q = quarterOf(b, p);
          for (int y = q.rows.first; y <= q.rows.last; ++y)
            for (int x = q.cols.first; x <= q.cols.last; ++x) {
              ASSERT_TRUE(y >= 0 && y < H && x >= 0 && x < W);
              ++hits[static_cast<size_t>(y * W + x)];
            }
          // Traced rings and points stay inside the drawing.
          if (!q.rings.empty()) {
            EXPECT_GE(q.rings.first, 1);
            EXPECT_LE(q.rings.last, zye);
          }
          if (!q.points.empty()) {
            EXPECT_GE(q.points.first, 1);
            EXPECT_LE(q.points.last, rc);
          }
          // They cover the copied rectangle with at most one extra on a side.
          if (!q.rows.empty()) {
            EXPECT_LE(q.rings.first, q.rows.first - 20);
            EXPECT_GE(q.rings.last, q.rows.last - 20);
            EXPECT_LE(q.rings.size(), q.rows.size() + 1);
            EXPECT_EQ(q.ringsBefore, q.rows.first - 20 - q.rings.first);
          }
          if (!q.cols.empty()) {
            EXPECT_LE(q.points.first, q.cols.first - axb);
            EXPECT_GE(q.points.last, q.cols.last - axb);
            EXPECT_LE(q.points.size(), q.cols.size() + 1);
          }
        }
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            const bool inside = y >= 21 && y <= 20 + zye && x >= axb + 1 && x <= axb + rc;
            ASSERT_EQ(hits[static_cast<size_t>(y * W + x)], inside ? 1 : 0) << "x=" << x << " y=" << y;
          }
      }
}

// Grids of tiles from 1 x 1 to 16 x 16 over odd, even and degenerate sizes:
// the copied rectangles cover the drawing exactly once, each tile traces its
// whole rectangle with at most one extra ring and point on a side and never
// outside the drawing, and the 2 x 2 grid is the quarters.
TEST(Tiles, TilesCoverEveryDrawingExactlyOnce) {
  const TileGrid grids[] = {{1, 1}, {2, 2}, {3, 5}, {4, 4}, {7, 2}, {16, 16}, {16, 1}};
  const int zyes[] = {0, 1, 2, 3, 15, 17, 530, 701};
  const int cycls[] = {0, 1, 5, 16, 31, 801};
  for (const TileGrid& g : grids)
    for (int zye : zyes)
      for (int rc : cycls) {
        SCOPED_TRACE(testing::Message() << g.cols << "x" << g.rows << " zye=" << zye << " rot_cycl=" << rc);
        const int axb = 4;
        ImageBounds b = bounds(zye, axb, rc);
        const int W = axb + rc + 2, H = 20 + zye + 2;
        std::vector<int> hits(static_cast<size_t>(W * H), 0);
        for (int p = 1; p <= g.count(); ++p) {
          Quarter q = tileOf(b, g, p);
          EXPECT_EQ(q.part, p);
          for (int y = q.rows.first; y <= q.rows.last; ++y)
            for (int x = q.cols.first; x <= q.cols.last; ++x) ++hits[static_cast<size_t>(y * W + x)];
          if (!q.rows.empty()) {
            EXPECT_GE(q.rings.first, 1);
            EXPECT_LE(q.rings.last, zye);
            EXPECT_LE(q.rings.first, q.rows.first - 20);
            EXPECT_GE(q.rings.last, q.rows.last - 20);
            EXPECT_LE(q.rings.size(), q.rows.size() + 2);
          }
          if (!q.cols.empty()) {
            EXPECT_GE(q.points.first, 1);
            EXPECT_LE(q.points.last, rc);
            EXPECT_LE(q.points.first, q.cols.first - axb);
            EXPECT_GE(q.points.last, q.cols.last - axb);
          }
          if (g.cols == 2 && g.rows == 2) {
            Quarter w = quarterOf(b, p);
            EXPECT_EQ(q.rows, w.rows);
            EXPECT_EQ(q.cols, w.cols);
            EXPECT_EQ(q.rings, w.rings);
            EXPECT_EQ(q.points, w.points);
          }
        }
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            const bool inside = y >= 21 && y <= 20 + zye && x >= axb + 1 && x <= axb + rc;
            ASSERT_EQ(hits[static_cast<size_t>(y * W + x)], inside ? 1 : 0) << "x=" << x << " y=" << y;
          }
      }
}

// Tiles are numbered row by row, and uneven sizes are halved with floor as
// the quarters are: 530 rings in 4 rows are 132, 133, 132, 133 rings.
TEST(Tiles, RowByRowWithFloorEdges) {
  ImageBounds b = bounds(530, 70, 801);
  const TileGrid g{4, 4};
  EXPECT_EQ(tileOf(b, g, 1).rows, (Span{21, 152}));
  EXPECT_EQ(tileOf(b, g, 5).rows, (Span{153, 285}));
  EXPECT_EQ(tileOf(b, g, 16).rows, (Span{418, 550}));
  EXPECT_EQ(tileOf(b, g, 2).cols, (Span{71 + 200, 70 + 400}));
  EXPECT_EQ(tileOf(b, g, 6).cols, tileOf(b, g, 2).cols);
  EXPECT_EQ(tileOf(b, g, 6).rings, (Span{132, 266}));
  EXPECT_EQ(tileOf(b, g, 6).ringsBefore, 1);
  EXPECT_EQ(tileOf(b, g, 6).pointsBefore, 1);
}

// The "-tiles" option: "<c>x<r>" with 1 .. 16 each, then nothing, "resume"
// or "rebuild".
TEST(Tiles, OptionWords) {
  struct Case {
    const char* rest;
    bool ok;
    int cols, rows, mode;
  } cases[] = {
      {"4x4", true, 4, 4, 0},        {"16x16", true, 16, 16, 0},  {"1x3resume", true, 1, 3, 1},
      {"2x5rebuild", true, 2, 5, 2}, {"17x2", false, 0, 0, 0},    {"0x4", false, 0, 0, 0},
      {"4", false, 0, 0, 0},         {"4x", false, 0, 0, 0},      {"x4", false, 0, 0, 0},
      {"4x4x", false, 0, 0, 0},      {"4x4resumed", false, 0, 0, 0}, {"", false, 0, 0, 0},
      {"0016x2", false, 0, 0, 0},    {"4X4", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TileOption t;
    EXPECT_EQ(parseTileOption(c.rest, t), c.ok) << c.rest;
    if (!c.ok) continue;
    EXPECT_EQ(t.grid.cols, c.cols) << c.rest;
    EXPECT_EQ(t.grid.rows, c.rows) << c.rest;
    EXPECT_EQ(t.mode, c.mode) << c.rest;
    EXPECT_EQ(tileGridWord(t.grid), "-tiles" + std::to_string(c.cols) + "x" + std::to_string(c.rows));
  }
}

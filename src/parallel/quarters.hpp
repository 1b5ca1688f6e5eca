#pragma once
// Geometry of a split image: which rows and columns each part (one of the four
// quarters, or one tile of a grid of tiles) traces and which rectangle the
// merge copies from it.

#include <string>

namespace vorl {

// The bounds of one image, as the drawing loop sets them: `zye` rings (rows
// 21 .. 20 + zye), `rotCycl` points per ring starting after column `axb`,
// split after `rotCyclh` points.
struct ImageBounds {
  int zye = 0;
  int axb = 0;
  int rotCycl = 0;
  int rotCyclh = 0;  // floor(rotCycl / 2) unless set otherwise
};

// An inclusive range of whole numbers; empty when last < first.
struct Span {
  int first = 0;
  int last = -1;
  bool empty() const { return last < first; }
  int size() const { return empty() ? 0 : last - first + 1; }
  bool operator==(const Span&) const = default;
};

struct Quarter {
  // Quarters: 1 upper left, 2 upper right, 3 lower left, 4 lower right;
  // tiles: 1 .. cols * rows, row by row from the upper left.
  int part = 0;
  Span rows;        // image rows the merge copies
  Span cols;        // image columns the merge copies
  Span rings;       // rings the quarter's process traces (row = ring + 20)
  Span points;      // points traced per ring (column = axb + point)
  int ringsBefore;  // traced rings above the first copied row
  int pointsBefore; // traced points left of the first copied column
};

// Middle ring: the rings are halved with floor, so an odd count gives the
// lower half the extra ring.
inline int halfRings(int zye) { return zye / 2; }

// The largest number of columns (rows) of tiles.
constexpr int kMaxTiles = 16;

// A grid of tiles: `cols` columns by `rows` rows (1 .. 16 each).
struct TileGrid {
  int cols = 2;
  int rows = 2;
  int count() const { return cols * rows; }
};

// The geometry of tile `part` (1 .. cols * rows, row by row) of a grid. The
// edge k of n rings (points) in c pieces lies after floor(k * n / c), so that
// two pieces halve with floor; the middle edge of an even number of columns
// is rotCyclh. Rows and columns of all tiles together cover rows
// 21 .. 20 + zye and columns axb + 1 .. axb + rotCycl exactly once, for odd
// and even sizes alike; the traced rings and points cover the copied
// rectangle with at most one extra ring (point) before and after it, and
// never leave 1 .. zye (1 .. rotCycl).
Quarter tileOf(const ImageBounds& b, const TileGrid& g, int part);

// The rest of a "-tiles" option: "<c>x<r>" with 1 .. kMaxTiles each, then
// nothing (mode 0: draw every tile), "resume" (1: draw the tiles whose part
// file is missing or unreadable) or "rebuild" (2: draw none). False when it
// is not of that form.
struct TileOption {
  TileGrid grid;
  int mode = 0;
};
bool parseTileOption(const std::string& rest, TileOption& out);

// The grid word a worker gets: "-tiles<c>x<r>".
std::string tileGridWord(const TileGrid& g);

// The geometry of quarter `part` (1..4): tile `part` of the 2 x 2 grid.
inline Quarter quarterOf(const ImageBounds& b, int part) { return tileOf(b, TileGrid{2, 2}, part); }


}  // namespace vorl

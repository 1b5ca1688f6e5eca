#pragma once
// Geometry of a split image: which rows and columns each of the four quarters
// traces and which rectangle the merge copies from it.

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
  int part = 0;     // 1 upper left, 2 upper right, 3 lower left, 4 lower right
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

// The geometry of quarter `part` (1..4). Rows and columns of the four quarters
// together cover rows 21 .. 20 + zye and columns axb + 1 .. axb + rotCycl
// exactly once, for odd and even sizes alike; the traced rings and points
// cover the copied rectangle with at most one extra row and column.
Quarter quarterOf(const ImageBounds& b, int part);


}  // namespace vorl

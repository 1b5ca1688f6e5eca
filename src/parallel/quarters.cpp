#include "parallel/quarters.hpp"

#include <algorithm>

namespace vorl {

Quarter quarterOf(const ImageBounds& b, int part) {
  Quarter q{};
  q.part = part;
  const int zye = std::max(0, b.zye);
  const int h = halfRings(zye);
  const int rc = std::max(0, b.rotCycl);
  const int rch = std::clamp(b.rotCyclh, 0, rc);
  const bool upper = part == 1 || part == 2;
  const bool left = part == 1 || part == 3;
  // Copied rectangle: iyb .. iym and iym + 1 .. iye; ixb .. ixm and ixm + 1 .. ixe.
  q.rows = upper ? Span{21, 20 + h} : Span{21 + h, 20 + zye};
  q.cols = left ? Span{b.axb + 1, b.axb + rch} : Span{b.axb + rch + 1, b.axb + rc};
  // Traced rings: the upper half one ring further, the lower half from one
  // ring before its first row; never outside 1 .. zye.
  if (upper) {
    q.rings = Span{1, std::min(h + 1, zye)};
  } else {
    q.rings = Span{std::max(1, h), zye};
  }
  if (left) {
    q.points = Span{1, std::min(rch + 1, rc)};
  } else {
    q.points = Span{std::max(1, rch), rc};
  }
  q.ringsBefore = q.rows.empty() ? 0 : (q.rows.first - 20) - q.rings.first;
  q.pointsBefore = q.cols.empty() ? 0 : (q.cols.first - b.axb) - q.points.first;
  return q;
}

}  // namespace vorl

#include "parallel/quarters.hpp"

#include <algorithm>

namespace vorl {

namespace {

// Edge k (0 .. c) of n places in c pieces: the pieces are (edge(k-1), edge(k)].
int edgeOf(int n, int c, int k, int middle) {
  if (k <= 0) return 0;
  if (k >= c) return n;
  if (2 * k == c) return std::clamp(middle, 0, n);
  return static_cast<int>(static_cast<long long>(k) * n / c);
}

// The places a piece copies, and the places its process traces: from one
// before its first place (unless it is the first piece) to one after its
// last (unless it is the last), never outside 1 .. n.
void piece(int n, int c, int k, int middle, Span& copied, Span& traced) {
  const int lo = edgeOf(n, c, k, middle), hi = std::max(lo, edgeOf(n, c, k + 1, middle));
  copied = Span{lo + 1, hi};
  traced = Span{k == 0 ? 1 : std::max(1, lo), k == c - 1 ? n : std::min(hi + 1, n)};
}

}  // namespace

Quarter tileOf(const ImageBounds& b, const TileGrid& g, int part) {
  Quarter q{};
  q.part = part;
  const int cols = std::max(1, g.cols), rows = std::max(1, g.rows);
  const int zye = std::max(0, b.zye);
  const int rc = std::max(0, b.rotCycl);
  const int rch = std::clamp(b.rotCyclh, 0, rc);
  const int row = std::clamp((part - 1) / cols, 0, rows - 1);
  const int col = std::clamp((part - 1) % cols, 0, cols - 1);
  Span ringRows, pointCols;
  // Rings are halved with floor, so an odd count gives the lower half the
  // extra ring.
  piece(zye, rows, row, halfRings(zye), ringRows, q.rings);
  piece(rc, cols, col, rch, pointCols, q.points);
  // Ring r is image row r + 20; point p is column axb + p.
  q.rows = Span{ringRows.first + 20, ringRows.last + 20};
  q.cols = Span{pointCols.first + b.axb, pointCols.last + b.axb};
  q.ringsBefore = q.rows.empty() ? 0 : (q.rows.first - 20) - q.rings.first;
  q.pointsBefore = q.cols.empty() ? 0 : (q.cols.first - b.axb) - q.points.first;
  return q;
}

namespace {

// A whole number 1 .. kMaxTiles at the front of s (digits only); pos moves past it.
bool tileCount(const std::string& s, size_t& pos, int& out) {
  size_t start = pos;
  long v = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 3) v = v * 10 + (s[pos++] - '0');
  if (pos == start || (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')) return false;
  if (v < 1 || v > kMaxTiles) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

bool parseTileOption(const std::string& rest, TileOption& out) {
  size_t pos = 0;
  TileOption t;
  if (!tileCount(rest, pos, t.grid.cols)) return false;
  if (pos >= rest.size() || rest[pos] != 'x') return false;
  ++pos;
  if (!tileCount(rest, pos, t.grid.rows)) return false;
  const std::string word = rest.substr(pos);
  if (word == "resume")
    t.mode = 1;
  else if (word == "rebuild")
    t.mode = 2;
  else if (!word.empty())
    return false;
  out = t;
  return true;
}

std::string tileGridWord(const TileGrid& g) {
  return "-tiles" + std::to_string(g.cols) + "x" + std::to_string(g.rows);
}

}  // namespace vorl

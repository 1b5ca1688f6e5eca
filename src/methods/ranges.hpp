#pragma once
// Per-method range tables: which kind of set-up a method gets, the constant of
// the orbit and fractal methods, the family variant fractN, the escape limit
// fractS, the plane window and the preferred colour pattern.
//
// All tables are indexed by the method number t; ranges are inclusive and a
// method is in at most one row of each table. A method missing from a table
// takes that table's default.
#include <optional>

// How the per-image set-up treats a method.
enum class RangeKind {
  none,     // outside 1..2800
  curve,    // 1-1717, 1820-1822
  orbit,    // 1718-1808: orbit of z^2 + c drawn as a curve
  fractal,  // 1809-1819, 1824-2800: escape-time fractals
  pattern,  // 1823: cell pattern (a curve with the pattern cell table)
};

RangeKind methodKind(int t);
inline bool isOrbitMethod(int t) { return t >= 1718 && t <= 1808; }
inline bool isFractalMethod(int t) { return (t >= 1809 && t <= 1819) || (t >= 1824 && t <= 2800); }

// Everything the tables say about one method. The constant depends on the
// drawing-state fields k (= r - r1) and l (= twice the radius argument).
struct MethodRanges {
  int t = 0;
  RangeKind kind = RangeKind::none;

  // Constant c of an orbit or fractal method. Absent for curves and for the
  // orbit methods 1804-1808, which keep the ix, iy of the previous image.
  std::optional<double> ix, iy;

  // Orbit methods: pixel offsets and 3D rotation step of some rows
  // (absent: the set-up's defaults xm 0, ym -300, roty 10 stay).
  std::optional<double> orbitXm, orbitYm, roty;

  // Fractal methods (2 and 4 for everything else).
  double fractN = 2;
  double fractS = 4;
  // Window offsets set by the escape-limit row itself (before the window table).
  std::optional<double> fractSXm, fractSYm;
  // True when the method has a row in the window table.
  bool hasWindow = false;
  // Final plane window offsets after both tables (0 when not listed): the
  // plane spans -1.75 + xm .. 1.5 + xm2 and -1.25 + ym .. 1.25 + ym2.
  double xm = 0, ym = 0, xm2 = 0, ym2 = 0;
  // Preferred colour pattern, used when argument 5 gives no number.
  std::optional<double> colorR;
};

// All tables for method t, the constant evaluated with k and l.
MethodRanges methodRanges(int t, double k, double l);

// Single lookups.
double fractNOf(int t);   // family variant, 2 when not listed
double fractSOf(int t);   // escape limit, 4 when not listed
// Constant of an orbit method (false for 1804-1808 and non-orbit methods).
bool orbitConstant(int t, double k, double l, double& ix, double& iy);
// Constant of a fractal method (false for non-fractal methods).
bool fractalConstant(int t, double k, double l, double& ix, double& iy);

// Row index of t in each table (-1: not listed); for checks of the tables
// themselves. The fractal-constant table's default row is a row like the others.
int orbitRowOf(int t);
int fractNRowOf(int t);
int fractSRowOf(int t);
int windowRowOf(int t);
int constantRowOf(int t);
// Number of rows of each table.
int orbitRowCount();
int fractNRowCount();
int fractSRowCount();
int windowRowCount();
int constantRowCount();
// Index of the fractal-constant table's default row (20 / k, 20 / l).
int constantDefaultRow();

#pragma once
// vorlfunc: the method catalogue. abssis[t] and yord[t] give the x and y pixel
// of the next point of method t; they point into the shared formula table mfi.
#include "host/state.hpp"

// Fills the method catalogue: abssis, yord (1-2800), mfi, mfs, mo, the curve
// formulas and the curve method pairs, then the fractal part (loadFractalMethods),
// and finally yord of the fractal methods and of 1823 (formula 299).
void loadCatalogue(DrawState& S);

// mfs[n](u) under protection; the real part of a complex outcome. A function
// number that has no entry sets S.opfail and gives 0.
double mgeofun(DrawState& S, double n, double u);
// mgeofun(f1, i), combined with mgeofun(f2, j) by operator op (mo). f1 or op
// unset: 0; f2 unset: just the first value. Failures set S.opfail.
double geofun1(DrawState& S, const std::optional<double>& f1, const std::optional<double>& f2,
               const std::optional<double>& op);

// The curve method pair table as resolved at load (the catalogue is built from
// it): the x and y formula (mfi index) of curve method t in 1-1808, 0 for others.
int curveXFormula(int t);
int curveYFormula(int t);
// Null when every row of the pair table is well formed (each list has one entry
// or one entry per method of its range), else a description of the first bad row.
const char* curvePairTableProblem();
// The ordered list of the 60 y formulas of series S.
const std::vector<int>& curveSeriesS();

// Fills the curve formulas of mfi (families 1-7) and returns nothing; used by loadCatalogue.
void loadCurveFormulas(DrawState& S);
// The x operations of methods 1820-1823 (they have no mfi number).
double method1820x(DrawState& S);
double method1821x(DrawState& S);
double method1822x(DrawState& S);
double method1823x(DrawState& S);

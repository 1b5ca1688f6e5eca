#pragma once
// vorlfunc: the method catalogue. abssis[t] and yord[t] give the x and y pixel
// of the next point of method t; they point into the shared formula table mfi.
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <utility>

#include "host/state.hpp"
#include "methods/vorlfun.hpp"

// Fills the method catalogue: abssis, yord (1-2800), mfi, mfs, mo, the curve
// formulas and the curve method pairs, then the fractal part (loadFractalMethods),
// and finally yord of the fractal methods and of 1823 (formula 299).
void loadCatalogue(DrawState& S);

// ---- mfs and mo ---------------------------------------------------------------
// Function number n (1-27, in the order of the function names sin ... log10)
// applied to a real u; some give a complex value. False for other numbers.
[[gnu::always_inline]] inline bool mfsValue(int n, double u, Cx& out) {
  switch (n) {
    case 1: out = cxReal(std::sin(u)); return true;
    case 2: out = cxReal(std::sinh(u)); return true;
    case 3: out = c_asin(cxReal(u)); return true;
    case 4: out = cxReal(r_asinh(u)); return true;
    case 5: out = cxReal(std::cos(u)); return true;
    case 6: out = cxReal(std::cosh(u)); return true;
    case 7: out = c_acos(cxReal(u)); return true;
    case 8: out = c_acosh(cxReal(u)); return true;
    case 9: out = cxReal(std::tan(u)); return true;
    case 10: out = cxReal(std::tanh(u)); return true;
    case 11: out = cxReal(std::atan(u)); return true;
    case 12: out = c_atanh(cxReal(u)); return true;
    case 13: out = cxReal(std::cos(u) / std::sin(u)); return true;
    case 14: out = cxReal(std::cosh(u) / std::sinh(u)); return true;
    case 15: out = cxReal(u * u); return true;
    case 16: out = c_sqrt(cxReal(u)); return true;
    case 17: out = cxReal(std::log(u)); return true;
    case 18: out = cxReal(std::exp(u)); return true;
    case 19:                                              // abs
    case 20: out = cxReal(std::fabs(u)); return true;     // cabs of a real
    case 21:                                              // conj of a real
    case 23: out = cxReal(u); return true;                // ident
    case 22: out = cxPair(0, u); return true;             // flip
    case 24: out = cxReal(1 / u); return true;
    case 25: out = cxReal(std::pow(u, 3.0)); return true;
    case 26: out = cxReal(std::pow(u, vorlfun::kThird)); return true;
    case 27: out = cxReal(std::log10(u)); return true;
    default: return false;
  }
}

// Operator number n (1 add, 2 sub, 3 mul, 4 div, 5 pow) on reals; false for others.
[[gnu::always_inline]] inline bool moValue(int n, double a, double b, double& out) {
  switch (n) {
    case 1: out = a + b; return true;
    case 2: out = a - b; return true;
    case 3: out = a * b; return true;
    case 4: out = a / b; return true;
    case 5: out = std::pow(a, b); return true;
    default: return false;
  }
}

// The entries loadCatalogue puts into mfs and mo.
template <int N>
Cx mfsBuiltin(double u) {
  Cx out;
  mfsValue(N, u, out);
  return out;
}
template <int N>
double moBuiltin(double a, double b) {
  double out = 0;
  moValue(N, a, b, out);
  return out;
}
template <int... N>
constexpr std::array<MfsFn, sizeof...(N) + 1> mfsTable(std::integer_sequence<int, N...>) {
  return {nullptr, &mfsBuiltin<N + 1>...};
}
template <int... N>
constexpr std::array<MoFn, sizeof...(N) + 1> moTable(std::integer_sequence<int, N...>) {
  return {nullptr, &moBuiltin<N + 1>...};
}
inline constexpr auto kMfsBuiltin = mfsTable(std::make_integer_sequence<int, 27>{});
inline constexpr auto kMoBuiltin = moTable(std::make_integer_sequence<int, 5>{});

// The real parts of the built-in functions 1-27, for the parameter-chosen curve
// formulas (one indirect call per value, no complex value in between).
using MfsRealFn = double (*)(double);
extern const std::array<MfsRealFn, 28> kMfsReal;

// The entry of a numbered table chosen by a number, or null when the number is
// not a whole number with an entry.
template <class Fn>
inline Fn tableEntry(const OpTable<Fn>& tab, double n) {
  if (!(n >= 0 && n < tab.size())) return nullptr;
  const int k = static_cast<int>(n);
  return k == n ? tab.fn[k] : nullptr;
}

// Entries of mfs and mo that the user file replaced with Lua functions: called
// with the number(s), the real part of the outcome back. A failure sets S.opfail.
double mfsLua(DrawState& S, int n, double u);
double moLua(DrawState& S, int n, double a, double b);

// mfs[n](u) under protection; the real part of a complex outcome. A function
// number without an entry sets S.opfail and gives 0. (A built-in entry is
// evaluated inline; a Lua entry is called.)
[[gnu::always_inline]] inline double mgeofun(DrawState& S, double n, double u) {
  if (n >= 0 && n < S.mfs.size()) {
    const int k = static_cast<int>(n);
    if (k == n) {
      if (S.mfs.lua[k]) return mfsLua(S, k, u);
      if (MfsFn f = S.mfs.fn[k]) {
        if (k < int(kMfsBuiltin.size()) && f == kMfsBuiltin[k]) return kMfsReal[k](u);
        return f(u).r;
      }
    }
  }
  S.opfail = "function number without a function";
  return 0;
}

// mgeofun(f1, i), combined with mgeofun(f2, j) by operator op (mo). f1 or op
// unset: 0; f2 unset: just the first value. Failures set S.opfail and give 0.
[[gnu::always_inline]] inline double geofun1(DrawState& S, const std::optional<double>& f1,
                      const std::optional<double>& f2, const std::optional<double>& op) {
  if (!f1 || !op) return 0;
  const double a = mgeofun(S, *f1, S.i);
  if (S.opfail) return 0;
  if (!f2) return a;
  const double b = mgeofun(S, *f2, S.j);
  if (S.opfail) return 0;
  const double n = *op;
  if (n >= 0 && n < S.mo.size()) {
    const int k = static_cast<int>(n);
    if (k == n) {
      if (S.mo.lua[k]) return moLua(S, k, a, b);
      if (MoFn o = S.mo.fn[k]) {
        double out = 0;
        if (k < int(kMoBuiltin.size()) && o == kMoBuiltin[k])
          moValue(k, a, b, out);
        else
          out = o(a, b);
        return out;
      }
    }
  }
  S.opfail = "operator number without an operator";
  return 0;
}

// ---- sine and cosine of the angles i and j -------------------------------------
// The x and the y formula of a point often take sin and cos of the same angle;
// the memo of the angle field (S.trigI, S.trigJ) keeps them for the second
// formula. Values are those of std::sin and std::cos bit for bit (glibc's
// sincos computes the same values as the two separate calls; the curve tests
// check this on every formula).

// A new angle v (bits) for the memo, asked for its sine (want 1) or cosine (2).
[[gnu::always_inline]] inline void trigFill(TrigMemo& m, double v, std::uint64_t bits, int want) {
  if (m.both && !m.pending) {
    __builtin_sincos(v, &m.s, &m.c);
    m.ks = m.kc = bits;
    m.pending = static_cast<unsigned char>(3 - want);
    return;
  }
  m.both = 0;  // the last pair was not used as a pair
  m.pending = 0;
  if (want == 1) {
    m.s = std::sin(v);
    m.ks = bits;
    m.both = bits == m.kc;
  } else {
    m.c = std::cos(v);
    m.kc = bits;
    m.both = bits == m.ks;
  }
}
[[gnu::always_inline]] inline double trigSin(TrigMemo& m, double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  if (bits != m.ks) [[unlikely]]
    trigFill(m, v, bits, 1);
  else if (m.pending == 1)
    m.pending = 0;
  return m.s;
}
[[gnu::always_inline]] inline double trigCos(TrigMemo& m, double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  if (bits != m.kc) [[unlikely]]
    trigFill(m, v, bits, 2);
  else if (m.pending == 2)
    m.pending = 0;
  return m.c;
}

// ---- formulas 250-253: parameter choices resolved once --------------------------
// Makes plan P from the parameters (out of line; called when they change).
void geoPlanMake(const DrawState& S, GeoPlan& P, const std::optional<double>& f1,
                 const std::optional<double>& f2, const std::optional<double>& g1,
                 const std::optional<double>& g2, const std::optional<double>& op);

[[gnu::always_inline]] inline bool mfsIsBuiltin(const DrawState& S, int n) {
  return n < S.mfs.size() && n < int(S.mfs.lua.size()) && S.mfs.fn[n] == kMfsBuiltin[n] &&
         !S.mfs.lua[n];
}
[[gnu::always_inline]] inline bool moIsBuiltin(const DrawState& S, int n) {
  return n < S.mo.size() && n < int(S.mo.lua.size()) && S.mo.fn[n] == kMoBuiltin[n] && !S.mo.lua[n];
}

static_assert(sizeof(std::optional<double>) == 16, "a plan keeps a parameter in 16 bytes");
using GeoBytes = std::uint64_t __attribute__((vector_size(16)));
// The bytes of parameter o xor those plan slot k was made from.
[[gnu::always_inline]] inline GeoBytes geoParDiff(const std::optional<double>& o, const GeoPlan& P,
                                                  int k) {
  GeoBytes a, b;
  std::memcpy(&a, &o, 16);
  std::memcpy(&b, P.par[k], 16);
  return a ^ b;
}

// True when P, made from these parameters, may be evaluated by geoPlanValue:
// the parameters are unchanged (else P is made again) and every function and
// operator it calls is still the built-in entry. Otherwise the caller takes geofun1.
[[gnu::always_inline]] inline bool geoPlanReady(const DrawState& S, GeoPlan& P,
                                                const std::optional<double>& f1,
                                                const std::optional<double>& f2,
                                                const std::optional<double>& g1,
                                                const std::optional<double>& g2,
                                                const std::optional<double>& op) {
  const GeoBytes d = geoParDiff(f1, P, 0) | geoParDiff(f2, P, 1) | geoParDiff(g1, P, 2) |
                     geoParDiff(g2, P, 3) | geoParDiff(op, P, 4);
  if ((d[0] | d[1]) != 0) [[unlikely]]
    geoPlanMake(S, P, f1, f2, g1, g2, op);
  // The entries in use are still the built-in ones, one test for all (an
  // OpTable keeps lua as long as fn).
  const std::size_t top = P.top, o = P.op;
  const MfsFn* f = S.mfs.fn.data();
  const int* l = S.mfs.lua.data();
  const MoFn* g = S.mo.fn.data();
  const int* gl = S.mo.lua.data();
  if (!(P.fast & (top < S.mfs.fn.size()) & (o < S.mo.fn.size()))) [[unlikely]]
    return false;
  const unsigned a = P.fn[0], b = P.fn[1], c = P.fn[2], e = P.fn[3];
  return (f[a] == kMfsBuiltin[a]) & (f[b] == kMfsBuiltin[b]) & (f[c] == kMfsBuiltin[c]) &
         (f[e] == kMfsBuiltin[e]) & (g[o] == kMoBuiltin[o]) &
         ((l[a] | l[b] | l[c] | l[e] | gl[o]) == 0);
}

// Slot k of a ready plan on angle u (with the memo m of u's field).
[[gnu::always_inline]] inline double geoSlot(const GeoPlan& P, int k, TrigMemo& m, double u) {
  const unsigned char how = P.memo[k];
  if (how == 0) return P.call[k](u);
  if (how == 1) return trigSin(m, u);
  if (how == 5) return trigCos(m, u);
  const double c = trigCos(m, u);
  return c / trigSin(m, u);
}

// Value v (0 or 1) of a ready plan: what geofun1 gives for its parameters.
[[gnu::always_inline]] inline double geoPlanValue(DrawState& S, const GeoPlan& P, int v) {
  if (P.kind[v] == 0) return 0;
  const double a = geoSlot(P, 2 * v, S.trigI, S.i);
  if (P.kind[v] == 1) return a;
  const double b = geoSlot(P, 2 * v + 1, S.trigJ, S.j);
  // The operator by tests, not a jump table (the same one at every point).
  const unsigned char o = P.op;
  if (o == 1) return a + b;
  if (o == 2) return a - b;
  if (o == 3) return a * b;
  if (o == 4) return a / b;
  return std::pow(a, b);
}

// The curve method pair table as resolved at load (the catalogue is built from
// it): the x and y formula (mfi index) of curve method t in 1-1808, 0 for others.
int curveXFormula(int t);
int curveYFormula(int t);
// Null when every row of the pair table is well formed (each list has one entry
// or one entry per method of its range), else a description of the first bad row.
const char* curvePairTableProblem();
// The ordered list of the 60 y formulas of series S.
const std::vector<int>& curveSeriesS();

// Fills the curve formulas of mfi and the entries of methods 1820-1823; used by loadCatalogue.
void loadCurveFormulas(DrawState& S);
// The y operation of the fractal methods: the row of the ring, z + 20.
Op fractalRowOp();
// The x operations of methods 1820-1823 (they have no mfi number).
double method1820x(DrawState& S);
double method1821x(DrawState& S);
double method1822x(DrawState& S);
double method1823x(DrawState& S);

// The method table of the fractal methods, the formula texts, the load of the
// fractal catalogue and the per-image preparation fractPar.
#include <array>
#include <cmath>
#include <utility>

#include "ext/lua_fractal.hpp"
#include "methods/fractal_real.hpp"

namespace fractal {
void registerRealOps(DrawState& S);
void registerComplexOps(DrawState& S);
Op defaultUserFractalOp();
void printFractPars(DrawState& S, bool show, bool showMore);
bool preStepIsOperator(DrawState& S, int pre);
}  // namespace fractal

namespace {
using namespace fractal;

// ---- the method table ----------------------------------------------------------------
// One line a row. A segment is a range of methods with its arguments:
//   loop  {lo, hi, loop}
//   B     {lo, hi, step, pre-step (0: keep sfn), cutoff}
//   A     {lo, hi, step, pre-step}
//   C     {lo, hi, 0, pre-step, 0, first step, second step}
//   M     {lo, hi, step}             (0: UsrFunN, the user method; 389: the complex form)
//   D     {lo, hi, 0, 0, 0, f1, f2, op, f3}   (-n: fpar<n>; kNoArg: none)
//   E, P, formula, absent: {lo, hi}

enum Dv : unsigned char { Lp, Bd, Ad, Cd, Md, Dd, Ed, Pd, Fd, Ab };
// One range of method numbers, both ends included, with its driver arguments. What s, p and f1 to
// f3 mean depends on the driver of the row. A lo of 0 marks an unused slot.
struct Seg {
  int lo = 0, hi = 0, s = 0, p = 0;
  double cut = 0;
  int f1 = 0, f2 = 0, op = 0, f3 = 0;
};
// Slots without an initializer are zero and so count as unused. The row that starts at method 2240
// fills all 16 slots, so a longer row needs a larger array here and the same bound in findMethod.
struct Row {
  Dv d;
  Seg seg[16];
};
constexpr int N_ = kNoArg;

// Read at compile time by xop and at run time by the lookups below. For example, {2331, 2331, 363,
// 5, 2000} in a Bd row runs step 363 after pre-step 5 with cutoff 2000. The position of a row is
// also what fractRowOf reports as its row number, so a row inserted in the middle shifts the
// numbers of those after it.
constexpr Row kRows[] = {
  {Lp, {{1809, 1809, 311}, {1952, 1954, 311}}},
  {Lp, {{1810, 1810, 305}, {1922, 1924, 305}}},
  {Lp, {{1811, 1811, 304}, {1898, 1921, 304}}},
  {Lp, {{1812, 1812, 302}, {1814, 1815, 302}, {1881, 1891, 302}}},
  {Bd, {{1813, 1813, 301, 0, 7000}, {1816, 1819, 301, 0, 7000}, {1824, 1862, 301, 0, 7000}, {1868, 1880, 301, 0, 7000}}},
  {Lp, {{1863, 1867, 300}}},
  {Lp, {{1892, 1897, 303}}},
  {Bd, {{1925, 1936, 306, 0, 4000}}},
  {Lp, {{1937, 1939, 307}, {1940, 1943, 308}, {1944, 1944, 309}, {1945, 1951, 310}}},
  {Lp, {{1955, 1957, 312}, {1958, 1961, 313}}},
  {Bd, {{1962, 1970, 314, 0, 50}}},
  {Lp, {{1971, 1972, 315}, {1973, 1975, 316}, {1976, 1976, 317}, {1977, 1978, 318}, {1979, 1983, 319}}},
  {Lp, {{1984, 1990, 320}, {1991, 1993, 321}, {1994, 1996, 322}, {1997, 2006, 323}, {2007, 2009, 324}}},
  {Bd, {{2010, 2019, 325, 2, 8000}}},
  {Bd, {{2020, 2028, 326, 2, 8000}}},
  {Bd, {{2029, 2030, 301, 34, 8000}, {2031, 2037, 301, 33, 8000}, {2038, 2042, 301, 32, 8000}, {2043, 2049, 301, 31, 8000}, {2050, 2056, 301, 30, 8000}, {2057, 2060, 301, 29, 8000}, {2061, 2067, 301, 28, 8000}}},
  {Bd, {{2068, 2071, 301, 27, 12000}}},
  {Bd, {{2072, 2078, 301, 26, 8000}, {2079, 2084, 301, 25, 8000}, {2085, 2091, 301, 24, 8000}, {2092, 2097, 301, 23, 8000}, {2098, 2104, 301, 22, 8000}, {2105, 2109, 301, 21, 8000}, {2110, 2114, 301, 20, 8000}, {2115, 2121, 301, 19, 8000}, {2122, 2128, 301, 18, 8000}, {2129, 2133, 301, 17, 8000}, {2134, 2137, 301, 16, 8000}, {2138, 2144, 301, 15, 8000}, {2145, 2148, 301, 14, 8000}}},
  {Bd, {{2149, 2149, 301, 13, 4000}, {2150, 2151, 301, 12, 4000}, {2152, 2155, 301, 11, 4000}}},
  {Bd, {{2156, 2162, 301, 6, 2000}, {2163, 2166, 301, 5, 2000}}},
  {Bd, {{2167, 2170, 301, 7, 4000}, {2171, 2173, 301, 10, 4000}, {2174, 2180, 301, 9, 4000}, {2181, 2187, 301, 8, 4000}}},
  {Bd, {{2188, 2190, 357, 0, 4000}}},
  {Bd, {{2191, 2194, 360, 0, 4000}, {2195, 2197, 360, 6, 4000}, {2198, 2200, 360, 5, 4000}, {2201, 2203, 360, 7, 4000}}},
  {Bd, {{2204, 2210, 362, 0, 4000}, {2211, 2217, 363, 0, 4000}}},
  {Bd, {{2218, 2221, 306, 5, 100}, {2222, 2225, 306, 6, 100}}},
  {Bd, {{2226, 2226, 366, 0, 50}}},
  {Lp, {{2227, 2227, 367}}},
  {Bd, {{2228, 2230, 368, 0, 50}, {2231, 2232, 369, 0, 50}, {2233, 2234, 370, 0, 50}}},
  {Lp, {{2235, 2236, 371}, {2237, 2238, 372}}},
  {Bd, {{2239, 2239, 306, 3, 50}}},
  {Bd, {{2240, 2241, 374, 0, 50}, {2242, 2242, 375, 0, 50}, {2243, 2243, 376, 0, 50}, {2244, 2246, 377, 0, 50}, {2247, 2249, 378, 0, 50}, {2250, 2250, 379, 0, 50}, {2251, 2251, 380, 0, 50}, {2252, 2255, 381, 0, 50}, {2256, 2258, 382, 0, 50}, {2259, 2262, 383, 0, 50}, {2263, 2265, 384, 0, 50}, {2266, 2267, 385, 0, 50}, {2268, 2268, 386, 0, 50}, {2269, 2270, 387, 0, 50}, {2271, 2273, 388, 0, 50}, {2274, 2274, 389, 0, 50}}},
  {Bd, {{2275, 2277, 306, 4, 50}}},
  {Bd, {{2278, 2278, 388, 6, 100}, {2279, 2280, 388, 5, 100}}},
  {Bd, {{2281, 2283, 387, 6, 100}}},
  {Bd, {{2284, 2284, 389, 5, 100}, {2285, 2287, 389, 6, 100}}},
  {Bd, {{2288, 2292, 383, 5, 100}, {2293, 2299, 383, 6, 100}}},
  {Bd, {{2300, 2303, 382, 5, 100}, {2304, 2308, 382, 6, 100}}},
  {Bd, {{2309, 2309, 381, 5, 100}, {2310, 2312, 381, 6, 100}}},
  {Bd, {{2313, 2313, 379, 5, 100}, {2314, 2315, 378, 5, 100}, {2316, 2316, 377, 6, 100}}},
  {Bd, {{2317, 2318, 374, 5, 100}, {2319, 2321, 374, 6, 100}}},
  {Bd, {{2322, 2323, 370, 5, 100}, {2324, 2324, 370, 6, 100}}},
  {Bd, {{2325, 2327, 369, 6, 100}, {2328, 2329, 368, 6, 100}, {2330, 2330, 366, 6, 100}}},
  {Bd, {{2331, 2331, 363, 5, 2000}, {2332, 2332, 363, 6, 3000}}},
  {Bd, {{2333, 2336, 362, 6, 2000}}},
  {Bd, {{2337, 2339, 366, 7, 200}}},
  {Bd, {{2340, 2341, 360, 11, 2000}, {2342, 2348, 360, 13, 2000}}},
  {Bd, {{2349, 2350, 357, 5, 2000}, {2351, 2352, 357, 6, 2000}, {2353, 2357, 357, 7, 2000}}},
  {Bd, {{2358, 2360, 360, 8, 2000}, {2361, 2363, 360, 9, 2000}, {2364, 2365, 360, 10, 2000}}},
  {Bd, {{2366, 2369, 360, 14, 4000}, {2370, 2376, 360, 15, 4000}, {2377, 2380, 360, 16, 4000}, {2381, 2384, 360, 17, 4000}, {2385, 2390, 360, 18, 4000}}},
  {Bd, {{2391, 2397, 360, 19, 8000}}},
  {Bd, {{2398, 2402, 360, 20, 2000}}},
  {Bd, {{2403, 2406, 360, 21, 4000}, {2407, 2412, 360, 22, 4000}, {2413, 2417, 360, 23, 4000}, {2418, 2421, 360, 24, 4000}, {2422, 2425, 360, 25, 4000}, {2426, 2426, 360, 26, 4000}, {2427, 2430, 360, 27, 4000}}},
  {Bd, {{2431, 2437, 360, 28, 20000}}},
  {Bd, {{2438, 2441, 360, 29, 4000}, {2442, 2448, 360, 30, 4000}}},
  {Bd, {{2449, 2455, 360, 31, 8000}}},
  {Bd, {{2456, 2459, 360, 32, 4000}, {2460, 2466, 360, 33, 4000}}},
  {Bd, {{2467, 2469, 326, 3, 4000}, {2470, 2474, 326, 4, 4000}, {2475, 2475, 326, 5, 4000}, {2476, 2479, 326, 6, 4000}, {2480, 2480, 326, 7, 4000}, {2481, 2485, 326, 8, 4000}, {2486, 2490, 326, 9, 4000}, {2491, 2497, 326, 10, 4000}, {2498, 2499, 326, 11, 4000}}},
  {Bd, {{2500, 2506, 326, 14, 4000}, {2507, 2513, 326, 15, 4000}, {2514, 2520, 326, 16, 4000}, {2521, 2524, 326, 17, 4000}, {2525, 2526, 326, 18, 4000}, {2527, 2533, 326, 19, 4000}, {2534, 2537, 326, 20, 4000}, {2538, 2542, 326, 21, 4000}, {2543, 2547, 326, 22, 4000}, {2548, 2554, 326, 23, 4000}}},
  {Bd, {{2555, 2558, 326, 26, 4000}, {2559, 2565, 326, 28, 4000}, {2566, 2572, 326, 29, 4000}, {2573, 2575, 326, 31, 4000}, {2576, 2580, 326, 32, 4000}, {2581, 2587, 326, 33, 4000}, {2588, 2589, 326, 34, 4000}}},
  {Bd, {{2590, 2592, 325, 3, 4000}, {2593, 2597, 325, 4, 4000}, {2598, 2604, 325, 8, 4000}, {2605, 2608, 325, 9, 4000}, {2609, 2610, 325, 10, 4000}, {2611, 2611, 325, 11, 4000}}},
  {Bd, {{2612, 2618, 325, 14, 4000}, {2619, 2625, 325, 15, 4000}}},
  {Bd, {{2626, 2626, 325, 35, 4000}, {2627, 2627, 326, 35, 4000}, {2628, 2628, 357, 35, 4000}, {2629, 2629, 360, 35, 4000}}},
  {Bd, {{2630, 2630, 327, 2, 4000}}},
  {Bd, {{2631, 2637, 325, 16, 4000}, {2638, 2644, 325, 17, 4000}, {2645, 2651, 325, 18, 4000}, {2652, 2658, 325, 19, 4000}, {2659, 2662, 325, 20, 4000}, {2663, 2667, 325, 21, 4000}}},
  {Cd, {{2668, 2668, 0, 37, 0, 336, 337}, {2669, 2669, 0, 51, 0, 338, 339}, {2670, 2670, 0, 39, 0, 340, 341}, {2671, 2671, 0, 40, 0, 342, 343}, {2672, 2672, 0, 41, 0, 336, 344}}},
  {Cd, {{2673, 2673, 0, 42, 0, 345, 346}, {2674, 2674, 0, 43, 0, 347, 348}}},
  {Cd, {{2675, 2675, 0, 44, 0, 349, 350}, {2676, 2676, 0, 45, 0, 349, 351}, {2677, 2677, 0, 44, 0, 349, 352}, {2678, 2678, 0, 46, 0, 335, 354}, {2679, 2679, 0, 37, 0, 335, 356}}},
  {Ad, {{2680, 2680, 358, 47}, {2681, 2687, 359, 48}}},
  {Cd, {{2688, 2688, 0, 49, 0, 335, 333}, {2689, 2689, 0, 46, 0, 353, 354}, {2690, 2690, 0, 37, 0, 355, 356}, {2691, 2691, 0, 49, 0, 334, 333}, {2692, 2692, 0, 50, 0, 355, 356}, {2693, 2693, 0, 37, 0, 336, 332}, {2694, 2694, 0, 37, 0, 340, 332}}},
  {Ab, {{2695, 2695}, {2720, 2799}}},
  {Md, {{2696, 2696, 361}, {2697, 2697, 365}, {2698, 2698, 364}}},
  {Dd, {{2699, 2699, 0, 0, 0, -1, -2, -3, -5}}},
  {Md, {{2700, 2700, 0}}},
  {Ed, {{2701, 2701}}},
  {Pd, {{2702, 2702}}},
  {Md, {{2703, 2703, 329}, {2704, 2704, 389}, {2705, 2705, 390}}},
  {Dd, {{2706, 2706, 0, 0, 0, 23, 29, -3, -5}, {2707, 2707, 0, 0, 0, 28, 29, -3, -5}, {2708, 2708, 0, 0, 0, 30, 31, -3, -6}, {2709, 2709, 0, 0, 0, 30, 32, -3, -9}, {2714, 2714, 0, 0, 0, 33, 34, -3, -9}, {2716, 2716, 0, 0, 0, 35, 36, -7, -9}, {2717, 2718, 0, 0, 0, 37, 32, 0, -9}, {2719, 2719, 0, 0, 0, 38, 39, 0, N_}}},
  {Cd, {{2710, 2710, 0, 54, 0, 391, 392}, {2711, 2711, 0, 55, 0, 391, 392}, {2712, 2712, 0, 56, 0, 391, 392}, {2713, 2713, 0, 57, 0, 393, 392}, {2715, 2715, 0, 58, 0, 394, 395}}},
  {Fd, {{2800, 2800}}},
};
constexpr int kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// Position of a method in kRows; a row of -1 means that no range contains the number, and it must
// be checked before kRows is indexed.
struct Where {
  int row = -1, seg = -1;
};
// Linear search in which the first matching range wins, so ranges should not overlap. Method 1816
// gives row 4, segment 1: step 301 with cutoff 7000. Method 1820 falls between two ranges of that
// row and gives -1. Being constexpr, it lets xop choose its driver during compilation; whereOf is
// the quick form for run time.
constexpr Where findMethod(int t) {
  for (int r = 0; r < kRowCount; ++r)
    for (int g = 0; g < 16; ++g) {
      const Seg& s = kRows[r].seg[g];
      // The test of lo skips the zero-filled slots, which would otherwise match method 0.
      if (s.lo != 0 && t >= s.lo && t <= s.hi) return {r, g};
    }
  return {};
}

// A D-driver argument: a number, the value of fpar<n>, or none.
std::optional<double> dArg(DrawState& S, int v) {
  // The marker for no argument is tested first, so that it is never taken for a number or a
  // parameter index.
  if (v == kNoArg) return std::nullopt;
  // Zero is a real argument here, not an absent one: method 2717 passes 0 as its op.
  if (v >= 0) return v;
  const std::optional<double>* f[] = {&S.fpar1, &S.fpar2, &S.fpar3, &S.fpar4, &S.fpar5,
                                      &S.fpar6, &S.fpar7, &S.fpar8, &S.fpar9, &S.fpar10};
  int n = -v;
  // A negative value picks a parameter by its position, so -3 reads fpar3. The result is empty
  // when that parameter is unset or the position lies outside 1-10.
  return n >= 1 && n <= 10 ? *f[n - 1] : std::nullopt;
}

// The x operation of fractal method T (not for loops and absent methods).
template <int T>
double xop(DrawState& S) {
  // The lookup is a constant, so each method number gets a function in which only the call of its
  // own driver is compiled. The driver arguments are fixed in it, while sfn, UsrFunN and the fpar
  // values are still read at each call.
  constexpr Where w = findMethod(T);
  if constexpr (w.row < 0) {
    // Numbers in the gaps of the table need an instance too, because makeXops covers the whole
    // range. This branch also keeps kRows from being indexed with -1.
    return 0;
  } else {
    constexpr Dv d = kRows[w.row].d;
    constexpr Seg g = kRows[w.row].seg[w.seg];
    // Step and pre-step are template arguments, so methods that share a pair also share one runB
    // and differ only in the cutoff, which stays a run-time argument.
    if constexpr (d == Bd) return runB<g.s, g.p>(S, g.cut);
    else if constexpr (d == Ad) return FractFunA(S, g.p, g.s);
    else if constexpr (d == Cd) return FractFunC(S, g.p, g.f1, g.f2);
    else if constexpr (d == Md) {
      // Step 0 stands for the user method, whose number is read when the pixel is computed; an
      // unset UsrFunN falls back to 1.
      if constexpr (g.s == 0) return FractFunM(S, S.UsrFunN ? parInt(S.UsrFunN) : 1);
      else return FractFunM(S, g.s);
    } else if constexpr (d == Dd) return FractFunD(S, dArg(S, g.f1), dArg(S, g.f2), dArg(S, g.op), dArg(S, g.f3));
    else if constexpr (d == Ed) return FractFunE(S);
    else if constexpr (d == Pd) return FractFunP(S);
    else if constexpr (d == Fd) return FractFunFormula(S);
    else return 0;
  }
}

// Bounds of the method numbers served here, both included: 2800 - 1809 + 1 = 992 slots. Arrays
// over this range are indexed with the method number minus kFirst.
constexpr int kFirst = 1809, kLast = 2800;
template <int... I>
constexpr std::array<Op, kLast - kFirst + 1> makeXops(std::integer_sequence<int, I...>) {
  return {{&xop<kFirst + I>...}};
}
// Besides being installed in abssis, these addresses serve laneRow as the reference for telling
// whether a slot still holds its own entry. The entries of loop methods only return 0 and are not
// installed; loadFractalMethods takes those from mfi.
const std::array<Op, kLast - kFirst + 1> kXops =
    makeXops(std::make_integer_sequence<int, kLast - kFirst + 1>{});

FractDriver driverOf(Dv d) {
  switch (d) {
    case Lp: return FractDriver::loop;
    case Bd: return FractDriver::B;
    case Ad: return FractDriver::A;
    case Cd: return FractDriver::C;
    case Md: return FractDriver::M;
    case Dd: return FractDriver::D;
    case Ed: return FractDriver::E;
    case Pd: return FractDriver::P;
    case Fd: return FractDriver::formula;
    // Absent methods end up here and report no driver.
    default: return FractDriver::none;
  }
}

// ---- formula texts -------------------------------------------------------------------

const std::pair<int, const char*> kFormulaTexts[] = {
  {2706, " z=fn3(op1(z,fn2(fn4(fn1(z))))); "},
  {2707, " z=fn3(op1(p1,fn2(fn4(fn1(z))))); "},
  {2708, " z=fn4(op1(fn2(fn1(z)),c_pow(fn3(z),p1))); "},
  {2709, " z=fn5(op1(fn2(fn1(z)),fn4(fn3(z)))); "},
  {2710, " z=fn4(c_div(p1,fn3(c_sqr(fn2(c_add(c_mul(p2,z),v_fn1(z))))))); "},
  {2711, " z=fn4(c_div(p1,fn3(c_sqr(fn2(c_mul(p2,fn1(z))))))); "},
  {2712, " z=fn4(c_div(p1,fn3(c_sqr(fn2(c_div(p2,fn1(z))))))); "},
  {2713, " z=fn4(c_div(p1,fn3(c_sqr(op1(fn2(z),fn1(z)))))); "},
  {2714, " z=fn5(op1(c_div(fn1(z),fn2(z)),c_pow(fn3(z),fn4(z)))); "},
  {2715, "z2=pow(fn1(z),p1);z2=pow(z2,z2);z=fn4(fn3(mul(fn2(z),div(sub(p2,z2),add(p2,z2)))));"},
  {2716, " z=fn5(op2(op1(fn1(z),fn2(z)),op1(fn3(z),fn4(z)))); "},
  {2717, " z=fn5(fn4(fn3(op1(fn1(z),fn2(z))))); "},
  {2718, " z=fn3(op1(fn1(c_add(c_pow(z,p1),cc)),fn2(c_sub(c_pow(z,p2),cc)) )); "},
  {2719, " z=c_add(c_mul(fn5(fn4(zp1)),p1),fn3(op1(fn1(z),fn2(z)))); "},
};

bool inList(int t, std::initializer_list<int> l) {
  for (int v : l)
    if (v == t) return true;
  return false;
}

}  // namespace

// findMethod for a method number at run time, from a table made once.
static const Where& whereOf(int t) {
  // Built on the first call and kept, so a row of pixels costs one array access instead of a
  // search through the ranges. Initialization of a local static is thread-safe in C++.
  static const std::array<Where, kLast - kFirst + 1> table = [] {
    std::array<Where, kLast - kFirst + 1> w{};
    for (int i = kFirst; i <= kLast; ++i) w[i - kFirst] = findMethod(i);
    return w;
  }();
  static const Where none{};
  // A number outside the range yields the shared entry with row -1, so callers need only the one
  // check.
  return t >= kFirst && t <= kLast ? table[t - kFirst] : none;
}

// Offers n pixels of method t to the lanes, with cnt passed on for the counts, and returns whether
// they were taken. The lanes bypass the tables, so a row is offered only while the slot of the
// method holds the program's own function and no Lua replacement. The formula driver is recognized
// by its function address, not by the method number, and so comes before the table lookup.
bool fractal::laneRow(DrawState& S, int t, int n, double* cnt) {
  // The formula driver, in the slot of its own method or of the method it stands in for.
  if (S.abssis.inRange(t) && S.abssis.fn[t] == kXops[2800 - kFirst] && !S.abssis.lua[t])
    return S.formulaRow && S.formulaRow(S, n, cnt);
  const Where& w = whereOf(t);
  if (w.row < 0) return false;
  const Seg& g = kRows[w.row].seg[w.seg];
  if (kRows[w.row].d == Lp) {
    // A loop is its mfi entry itself.
    if (!hasLanesLoop(g.s) || !S.abssis.inRange(t) || !S.abssis.fn[t] || S.abssis.fn[t] != nativeLoopOp(g.s) ||
        S.abssis.lua[t])
      return false;
    return lanesRowLoop(S, g.s, n, cnt);
  }
  const Dv d = kRows[w.row].d;
  // Only the drivers B, A and M go on from here; the others have no row form in this function.
  if (d != Bd && d != Ad && d != Md) return false;
  if (!S.abssis.inRange(t) || S.abssis.fn[t] != kXops[t - kFirst] || S.abssis.lua[t]) return false;
  if (d == Ad) return lanesRowA(S, g.s, g.p, n, cnt);
  // Step 0 would need UsrFunN at run time and 389 is the complex form; both are left out here.
  if (d == Md) return g.s != 0 && g.s != 389 && lanesRowM(S, g.s, n, cnt);
  // A pre-step of 0 in the table means the one currently in sfn, just as in runB.
  const int pre = g.p != 0 ? g.p : idx(S.sfn);
  const int tk = testKind(S);
  // The cheap question whether a kernel exists comes first. Then the escape test must be one the
  // lanes know, and both table entries must still be native with the parameters they read set.
  if (!hasLanesB(g.s, pre) || !testInLanes(tk) || !bOwnTables(S, g.s, nativeStepOp(g.s), pre, tk)) return false;
  if (!lanesRowB(S, g.s, pre, g.cut, n, cnt)) return false;
  // runB stores a fixed pre-step in sfn, so the row form does the same. It happens only after the
  // lanes have taken the row; when they decline, this function leaves sfn alone.
  if (g.p != 0) S.sfn = g.p;
  return true;
}

// Answers from the method number alone, without the drawing state. A true result therefore does
// not promise that laneRow accepts a row, since that also depends on the tables, the escape test
// and the parameters.
bool fractal::laneMethod(int t) {
  const Where& w = whereOf(t);
  if (w.row < 0) return false;
  const Seg& g = kRows[w.row].seg[w.seg];
  // A pre-step left open is taken as 2, the value loadFractalMethods gives sfn at the start.
  if (kRows[w.row].d == Bd) return hasLanesB(g.s, g.p != 0 ? g.p : 2);
  if (kRows[w.row].d == Lp) return hasLanesLoop(g.s);
  if (kRows[w.row].d == Ad) return hasLanesA(g.s, g.p);
  if (kRows[w.row].d == Md) return g.s != 0 && hasLanesM(g.s);
  return false;
}

// Translates a table entry for use outside this file. Only the fields the driver uses are filled,
// the rest keep their defaults, and an unknown method returns an untouched FractRow.
FractRow fractRowOf(int t) {
  FractRow r;
  Where w = findMethod(t);
  if (w.row < 0) return r;
  const Row& row = kRows[w.row];
  const Seg& g = row.seg[w.seg];
  r.row = w.row;
  r.driver = driverOf(row.d);
  switch (row.d) {
    case Lp: r.step = g.s; break;
    case Bd: r.step = g.s; r.pre = g.p; r.cutoff = g.cut; break;
    case Ad: r.step = g.s; r.pre = g.p; break;
    case Cd: r.pre = g.p; r.f1 = g.f1; r.f2 = g.f2; break;
    case Md: r.step = g.s; break;
    case Dd: r.f1 = g.f1; r.f2 = g.f2; r.op = g.op; r.f3 = g.f3; break;
    default: break;
  }
  return r;
}

int fractRowCount() { return kRowCount; }

// The order matters: the tables are sized first, then the real and complex operations are
// registered, and only then are the method slots filled, because a loop method takes its slot from
// mfi.
void loadFractalMethods(DrawState& S) {
  // Start values of the catalogue; those the command line may have set stay.
  S.sfn = 2;
  if (!S.UsrFunN) S.UsrFunN = 1;
  if (!S.bailm) S.bailm = 330;
  if (S.EarlyBail.absent()) S.EarlyBail = true;
  S.k3 = 0;
  S.cu = cxPair(0, 1);
  S.cz = cxPair(0, 1);
  S.cc = cxPair(0, 0);
  S.sum = 1;
  // The values of bailout, maxit, bail and minit hold only until fractPar derives them anew from
  // the settings of the image; k3 and usesum are replaced there as well.
  S.bailout = 4;
  S.maxit = 25;
  S.bail = 0.05;
  S.minit = 0.004;
  S.colorn10 = -10;
  S.usesum = false;

  S.sfi.resize(58);
  S.mfl.resize(39);
  S.mfo.resize(5);
  S.mfop.resize(5);
  if (S.mfiInit.size() < 391) S.mfiInit.resize(390);
  // Slot 395 is the highest step number that kRows names, as the second step of method 2715.
  if (S.mfi.size() < 396) S.mfi.set(395, nullptr);  // grows the table, keeps its entries
  if (S.FunOfFun.size() < 28) S.FunOfFun.resize(28);
  for (auto& t : S.FunOfFun)
    if (t.size() < 28) t.resize(27);
  registerRealOps(S);
  registerComplexOps(S);

  // One more than the highest method number, so that 2800 is a valid index. Assigning also clears
  // texts from an earlier load.
  S.cmf.assign(2801, std::string());
  for (const auto& [t, text] : kFormulaTexts) S.cmf[t] = text;

  if (S.abssis.size() < kLast + 1) S.abssis.set(kLast, nullptr);
  for (int t = kFirst; t <= kLast; ++t) {
    Where w = findMethod(t);
    if (w.row < 0) continue;  // 1820-1823 are curve methods
    if (kRows[w.row].d == Ab) {
      // Absent methods are emptied on purpose, while numbers without a row keep whatever their
      // slot holds.
      S.abssis.set(t, nullptr);
      continue;
    }
    const Row& row = kRows[w.row];
    // A loop is its mfi entry itself; the other drivers read their tables at each call.
    S.abssis.set(t, row.d == Lp ? S.mfi.native(row.seg[w.seg].s) : kXops[t - kFirst]);
  }
}

void installDefaultUserFractal(DrawState& S) {
  // The Lua tables are taken over first, so that the default below fills slot 1 only when it is
  // still empty afterwards.
  if (S.L) luaAdoptFractalTables(S);
  if (!S.UserFractal.has(1)) S.UserFractal.set(1, defaultUserFractalOp());
}

// Derives the values the drivers read from fpar1 to fpar8 and the image settings. An unset half of
// a pair becomes NaN where the other half decides that the pair is used.
void fractPar(DrawState& S) {
  const int t = idx(S.t);
  S.k3 = S.fpar3 ? *S.fpar3 : S.k / S.l;
  // fpar4 replaces fractS as the bailout and is also the second half of p3. Without it p3 is not
  // written and keeps its earlier value.
  if (S.fpar4) {
    S.bailout = *S.fpar4;
    S.p3 = cxPair(S.fpar3.value_or(std::nan("")), *S.fpar4);
  } else {
    S.bailout = S.fractS;
  }
  // The combo flags are only ever raised here, never lowered, so a flag set before this call stays
  // set.
  if (inList(t, {2699, 2706, 2707, 2708, 2709, 2714, 2716, 2717, 2719}) ||
      preStepIsOperator(S, S.lastPreStep))
    S.FractCombo = true;
  const bool combo2 = inList(t, {2706, 2707, 2708, 2709, 2714, 2716, 2717, 2719});
  const bool combo3 = inList(t, {2710, 2711, 2712, 2713, 2715});
  if (combo2) S.FractCombo2 = true;
  if (combo3) S.FractCombo3 = true;
  // Must be worked out before displayPars is cleared further down, which limits this display to
  // once per request.
  const bool show = S.part < 2 && bool(S.displayPars) &&
                    (bool(S.FunRandom) || S.par1 == "LOOP" || bool(S.FunCycle));
  printFractPars(S, show, show || bool(S.DebugInfo));

  const double nan = std::nan("");
  S.p2 = S.fpar5 ? cxPair(*S.fpar5, S.fpar6.value_or(nan)) : cxPair(S.ix, S.iy);
  S.displayPars = false;
  S.p1 = cxPair(S.fpar1.value_or(nan), S.fpar2.value_or(nan));
  // Both parameters are needed; with only one of them set, the pair falls back to k and l.
  S.p4 = (S.fpar7 && S.fpar8) ? cxPair(*S.fpar7, *S.fpar8) : cxPair(S.k, S.l);
  // Tests the flag in S, not combo2, so one raised earlier counts too. It has to follow the
  // assignment of p4, whose value replaces the p1 built from fpar1 and fpar2.
  if (S.FractCombo2) S.p1 = S.p4;
  S.zp = cxPair(0, 0);

  // Limits of the early-inside test, in proportion to the image settings. With maxiter 255,
  // bailout 4 and bailm 330, maxit is 25, bail is 4 * 0.5 / 330, about 0.0061, and minit is 4 /
  // 255 / 7, about 0.0022. A changed bailout or maxiter must therefore be in place before these
  // lines.
  S.maxit = std::floor(S.maxiter / 10);
  S.bail = S.bailout * 0.5 / S.bailm.value_or(330);
  S.minit = S.bailout / S.maxiter / 7;

  // Set afresh on each call, unlike MirrorQuater below, which is only switched on.
  S.usesum = S.lastStep1 == 345 || S.lastStep1 == 347;
  // Pre-step 50 mirrors whatever k3 is; 37 and 44 do so only when k3 is exactly 0, so k3 must
  // already have its final value from the top of the function.
  if (S.lastPreStep == 50 || (S.k3 == 0 && (S.lastPreStep == 37 || S.lastPreStep == 44)))
    S.MirrorQuater = true;
}

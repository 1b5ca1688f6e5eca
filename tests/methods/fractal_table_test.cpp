// The method table of the fractal methods as the registry resolved it.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "methods/fractal.hpp"

namespace {

using D = FractDriver;
constexpr int X = kNoArg;

// One method of every row of the method table (mostly a row's last method, so
// that the ranges' ends are checked): what it must run.
struct RowCase {
  // Driver, step and numbers are compared with fractRowOf(t) exactly; a driver that takes fewer
  // numbers leaves the rest at 0.
  int t;
  D driver;
  int step;
  // Among the cases below only driver B has a cutoff other than 0.
  double cutoff;
  int pre;
  // For driver D, 0 or more is a number passed as it is, a negative value -n means "read fpar n",
  // and X means no argument at all. Method 2699 has op = -3, so its operator comes from fpar3.
  int f1 = 0, f2 = 0, op = 0, f3 = 0;
};

// A row added to the method table needs a case here, since OneMethodOfEveryRow compares the number
// of distinct rows reached with fractRowCount().
const RowCase kCases[] = {
    {1954, D::loop, 311, 0, 0},       {1924, D::loop, 305, 0, 0},
    {1921, D::loop, 304, 0, 0},       {1891, D::loop, 302, 0, 0},
    {1880, D::B, 301, 7000, 0},       {1867, D::loop, 300, 0, 0},
    {1897, D::loop, 303, 0, 0},       {1936, D::B, 306, 4000, 0},
    {1944, D::loop, 309, 0, 0},       {1961, D::loop, 313, 0, 0},
    {1970, D::B, 314, 50, 0},         {1983, D::loop, 319, 0, 0},
    {2009, D::loop, 324, 0, 0},       {2019, D::B, 325, 8000, 2},
    {2028, D::B, 326, 8000, 2},       {2067, D::B, 301, 8000, 28},
    {2071, D::B, 301, 12000, 27},     {2148, D::B, 301, 8000, 14},
    {2155, D::B, 301, 4000, 11},      {2166, D::B, 301, 2000, 5},
    {2187, D::B, 301, 4000, 8},       {2190, D::B, 357, 4000, 0},
    {2203, D::B, 360, 4000, 7},       {2217, D::B, 363, 4000, 0},
    {2225, D::B, 306, 100, 6},        {2226, D::B, 366, 50, 0},
    {2227, D::loop, 367, 0, 0},       {2234, D::B, 370, 50, 0},
    {2238, D::loop, 372, 0, 0},       {2239, D::B, 306, 50, 3},
    {2274, D::B, 389, 50, 0},         {2277, D::B, 306, 50, 4},
    {2280, D::B, 388, 100, 5},        {2283, D::B, 387, 100, 6},
    {2287, D::B, 389, 100, 6},        {2299, D::B, 383, 100, 6},
    {2308, D::B, 382, 100, 6},        {2312, D::B, 381, 100, 6},
    {2316, D::B, 377, 100, 6},        {2321, D::B, 374, 100, 6},
    {2324, D::B, 370, 100, 6},        {2330, D::B, 366, 100, 6},
    {2332, D::B, 363, 3000, 6},       {2336, D::B, 362, 2000, 6},
    {2339, D::B, 366, 200, 7},        {2348, D::B, 360, 2000, 13},
    {2357, D::B, 357, 2000, 7},       {2365, D::B, 360, 2000, 10},
    {2390, D::B, 360, 4000, 18},      {2397, D::B, 360, 8000, 19},
    {2402, D::B, 360, 2000, 20},      {2430, D::B, 360, 4000, 27},
    {2437, D::B, 360, 20000, 28},     {2448, D::B, 360, 4000, 30},
    {2455, D::B, 360, 8000, 31},      {2466, D::B, 360, 4000, 33},
    {2499, D::B, 326, 4000, 11},      {2554, D::B, 326, 4000, 23},
    {2589, D::B, 326, 4000, 34},      {2611, D::B, 325, 4000, 11},
    {2625, D::B, 325, 4000, 15},      {2629, D::B, 360, 4000, 35},
    {2630, D::B, 327, 4000, 2},       {2667, D::B, 325, 4000, 21},
    {2672, D::C, 0, 0, 41, 336, 344}, {2674, D::C, 0, 0, 43, 347, 348},
    {2679, D::C, 0, 0, 37, 335, 356}, {2687, D::A, 359, 0, 48},
    {2694, D::C, 0, 0, 37, 340, 332}, {2799, D::none, 0, 0, 0},
    {2698, D::M, 364, 0, 0},          {2699, D::D, 0, 0, 0, -1, -2, -3, -5},
    {2700, D::M, 0, 0, 0},            {2701, D::E, 0, 0, 0},
    {2702, D::P, 0, 0, 0},            {2705, D::M, 390, 0, 0},
    {2719, D::D, 0, 0, 0, 38, 39, 0, X}, {2715, D::C, 0, 0, 58, 394, 395},
    {2800, D::formula, 0, 0, 0},
};

// Each call builds a separate state with the same settings, so two of them can run side by side
// and differ only through the code run on them. fpar3 and fpar7 are 1, within the operator range
// 1-5, so the driver-D methods that read their operator there have a usable one.
std::unique_ptr<DrawState> loaded() {
  auto S = std::make_unique<DrawState>();
  loadFractalMethods(*S);
  installDefaultUserFractal(*S);
  S->maxiter = 40;
  S->EarlyBail = false;
  S->fpar1 = 2;
  S->fpar2 = 0.5;
  S->fpar3 = 1;
  S->fpar5 = 3;
  S->fpar6 = 2;
  S->fpar7 = 1;
  S->fpar8 = 5;
  S->fpar9 = 23;
  S->fpar10 = 23;
  S->k = 30;
  S->l = 20;
  S->ix = -0.3;
  S->iy = 0.4;
  return S;
}

// Runs the driver a row names, as the table says, on the state.
double runDriver(DrawState& S, const FractRow& r) {
  // Turns a table value into a driver argument. kNoArg is tested first, so that it can never be
  // taken for a number or an index. A negative v picks fpar number -v: -5 gives index 4, which is
  // fpar5, 3 in loaded().
  auto arg = [&](int v) -> std::optional<double> {
    if (v == kNoArg) return std::nullopt;
    if (v >= 0) return v;
    const std::optional<double>* f[] = {&S.fpar1, &S.fpar2, &S.fpar3, &S.fpar4, &S.fpar5,
                                        &S.fpar6, &S.fpar7, &S.fpar8, &S.fpar9, &S.fpar10};
    return *f[-v - 1];
  };
  // The argument order differs by driver: B takes the step before the pre-step, A the pre-step
  // before the step. For driver M a step of 0 means the user's own step, so UsrFunN must hold a
  // value there.
  switch (r.driver) {
    case D::loop: return S.mfi.native(r.step)(S);
    case D::B: return FractFunB(S, r.step, r.cutoff, r.pre);
    case D::A: return FractFunA(S, r.pre, r.step);
    case D::C: return FractFunC(S, r.pre, r.f1, r.f2);
    case D::M: return FractFunM(S, r.step ? r.step : static_cast<int>(*S.UsrFunN));
    case D::D: return FractFunD(S, arg(r.f1), arg(r.f2), arg(r.op), arg(r.f3));
    case D::E: return FractFunE(S);
    case D::P: return FractFunP(S);
    default: return 0;
  }
}

TEST(FractalMethodTable, OneMethodOfEveryRow) {
  std::set<int> rows;
  for (const RowCase& c : kCases) {
    FractRow r = fractRowOf(c.t);
    EXPECT_EQ(r.driver, c.driver) << c.t;
    EXPECT_EQ(r.step, c.step) << c.t;
    EXPECT_EQ(r.cutoff, c.cutoff) << c.t;
    EXPECT_EQ(r.pre, c.pre) << c.t;
    EXPECT_EQ(r.f1, c.f1) << c.t;
    EXPECT_EQ(r.f2, c.f2) << c.t;
    EXPECT_EQ(r.op, c.op) << c.t;
    EXPECT_EQ(r.f3, c.f3) << c.t;
    // Cases that share a row collapse into one entry, so the size of the set counts rows and not
    // cases.
    rows.insert(r.row);
  }
  // Every row of the table has a case (2695 and 2720-2799 share one row).
  EXPECT_EQ(static_cast<int>(rows.size()), fractRowCount());
}

// The registry's x operation of each case runs exactly that driver.
TEST(FractalMethodTable, RegistryRunsTheRowsDriver) {
  for (const RowCase& c : kCases) {
    if (c.t == 2800) continue;  // formula driver: see the driver tests
    // A runs the registry's operation and B the driver called directly. Both are rebuilt for each
    // case, so nothing an earlier method left behind can reach the next one.
    auto A = loaded(), B = loaded();
    Op x = A->abssis.native(c.t);
    if (c.driver == D::none) {
      EXPECT_EQ(x, nullptr) << c.t;
      continue;
    }
    ASSERT_NE(x, nullptr) << c.t;
    if (c.driver == D::loop) {
      // A loop method has no wrapper: its x operation must be the very function stored in mfi, so
      // comparing the pointers is enough and no pixel is run.
      EXPECT_EQ(x, A->mfi.native(c.step)) << c.t;
      continue;
    }
    FractRow r = fractRowOf(c.t);
    // Nine pixels run on the same two states. Whatever a driver leaves in its state carries over
    // to the next pixel, and has to do so alike in both.
    for (double y : {-0.6, 0.05, 0.5})
      for (double px : {-0.9, 0.15, 0.7}) {
        for (DrawState* S : {A.get(), B.get()}) {
          S->t = c.t;
          S->c0 = px;
          S->d0 = y;
          // Cleared before each pixel, or a failure at one point would still show at the next.
          S->opfail = nullptr;
        }
        x(*A);
        runDriver(*B, r);
        // Only whether each side failed is compared, not the reason. A method that fails with
        // these settings passes as long as both sides fail.
        EXPECT_EQ(A->opfail == nullptr, B->opfail == nullptr) << c.t;
        EXPECT_EQ(A->colorf, B->colorf) << c.t << " at " << px << "," << y;
        // The same colour could come out by chance after a different pre-step, so the number left
        // in sfn must agree too.
        EXPECT_EQ(A->sfn, B->sfn) << c.t;
      }
  }
}

TEST(FractalMethodTable, EveryFractalMethodExactlyOnce) {
  auto S = loaded();
  for (int t = 1; t <= 2800; ++t) {
    bool fractal = (t >= 1809 && t <= 1819) || t >= 1824;
    // An absent method still has a row, with driver none, whereas a method that is no fractal gets
    // row -1. Of the 988 fractal numbers 81 are absent, which leaves 907 with an x operation.
    bool absent = t == 2695 || (t >= 2720 && t <= 2799);
    FractRow r = fractRowOf(t);
    if (!fractal) {
      EXPECT_EQ(r.row, -1) << t;
      continue;
    }
    EXPECT_GE(r.row, 0) << t;
    EXPECT_EQ(r.driver == D::none, absent) << t;
    EXPECT_EQ(S->abssis.has(t), !absent) << t;
  }
}

TEST(FractalMethodTable, FormulaTexts) {
  auto S = loaded();
  // Only 2706-2719 carry a formula text; their neighbours in this range must have an empty one.
  for (int t = 2700; t <= 2800; ++t) EXPECT_EQ(S->cmf[t].empty(), t < 2706 || t > 2719) << t;
  // The match is exact, down to the blanks at both ends of the text.
  EXPECT_EQ(S->cmf[2706], " z=fn3(op1(z,fn2(fn4(fn1(z))))); ");
  EXPECT_EQ(S->cmf[2715],
            "z2=pow(fn1(z),p1);z2=pow(z2,z2);z=fn4(fn3(mul(fn2(z),div(sub(p2,z2),add(p2,z2)))));");
}

}  // namespace

// Fractal iteration through the catalogue against bare C++ loops computing
// the same iteration counts, on a 628 x 400 plane, two ways:
//   catalogue: the protected x operation of the method, one call per pixel;
//   pass: as the image pass takes a row: at once where the method computes
//         its rows in SIMD lanes, else pixel by pixel as above.
// The methods:
//   (a) method 1850, driver B with step 301
//   (b) method 1863, the self-contained loop 300
//   (c) method 2668, driver C (pre-step 37, steps 336 and 337)
//   (d) method 2700 with the default user step cz = cz^p1·k3 + cc
// Every pixel's count of each side is compared with the bare loop's before
// timing. Prints the ratios catalogue / bare and pass / bare at the end.
#include <benchmark/benchmark.h>

#include "bench/bench_plane.hpp"
#include "bench/bench_support.hpp"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ext/lua_glue.hpp"
#include "methods/fractal.hpp"
#include "methods/fractal_lanes.hpp"
#include "methods/vorlfun.hpp"

namespace {

using namespace bench_plane;
constexpr double kMaxiter = 128;
constexpr double kIx = -0.74543, kIy = 0.11301;
constexpr double kP1r = 0.5, kP1i = 0.3, kK3 = 0.5;  // method 2668

std::unique_ptr<DrawState> makeState(int t) {
  auto S = std::make_unique<DrawState>();
  loadFractalMethods(*S);
  installDefaultUserFractal(*S);
  S->t = t;
  S->maxiter = kMaxiter;
  S->fractN = 2;
  S->fractS = 4;
  S->ix = kIx;
  S->iy = kIy;
  S->dx = kDx;
  S->k = 60;
  S->l = 30;
  if (t == 2668) {
    S->fpar1 = kP1r;
    S->fpar2 = kP1i;
    S->fpar3 = kK3;
  } else if (t == 2700) {
    S->fpar1 = 2;
    S->fpar2 = 0;
    S->fpar3 = 1;
  }
  fractPar(*S);
  return S;
}

// ---- bare loops --------------------------------------------------------------------

// (a) z <- z² + c with the probe of driver B (cutoff 7000, test on the size of
// the previous z).
inline double bareB301(double a, double o) {
  double cnt = 0, A, O, sum;
  auto iterate = [&] {
    cnt += 1;
    A = a * a;
    O = o * o;
    double na = A - O + kIx;
    o = 2.0 * a * o + kIy;
    a = na;
    sum = A + O;
  };
  do iterate();
  while (cnt != 10 && sum - 4 < 0);
  if (sum <= 4.0 / 7000) return kMaxiter;
  while (cnt < kMaxiter && sum - 4 < 0) iterate();
  return cnt;
}

// (b) loop 300.
inline double bareLoop300(double a, double o) {
  double cnt = 0;
  for (;;) {
    cnt += 1;
    double na = a * a + o * o + kIx;
    o = 2.0 * a * o + kIy;
    a = na;
    if (4 <= na || cnt >= kMaxiter) return cnt;
  }
}

// The early-inside test of the complex drivers, in locals.
struct Early {
  double n10, prb = 0, ordp = 0, bail, minit;
  Early(double maxit, double bail, double minit) : n10(-maxit), bail(bail), minit(minit) {}
  bool inside(double ord) {
    n10 += 1;
    if (n10 == 0) {
      if (std::fabs(ord) < bail) return true;
      ordp = ord;
    } else if (n10 > 0) {
      if (std::fabs(ord - ordp) < minit) {
        if (prb > 2) return true;
        prb += 1;
      } else {
        ordp = ord;
      }
    }
    return false;
  }
};
constexpr double kMaxit = 12, kBail = 4 * 0.5 / 330, kMinit = 4 / kMaxiter / 7;

// (c) method 2668.
inline double bareC2668(double a, double o) {
  const Cx p1 = cxPair(kP1r, kP1i), p2 = cxPair(kIx, kIy);
  Early e(kMaxit, kBail, kMinit);
  double cnt = 0;
  for (;;) {
    cnt += 1;
    Cx cu = cxPair(std::fabs(a) + kK3 * o, std::fabs(o) + kK3 * a);
    cu = c_atanh(cu);
    Cx cz = c_add(c_atanh(c_div(p1, c_pow2(cu))), p2);
    a = cz.r;
    o = cz.pair ? cz.i : 0;
    if (e.inside(o)) return kMaxiter;
    if (o * o + a * a - 4 > 0 || cnt >= kMaxiter) return cnt;
  }
}

// (d) method 2700 with the default user step, p1 = (2, 0), k3 = 1.
inline double bareUser(double a, double o) {
  const Cx p1 = cxPair(2, 0), cc = cxPair(kIx, kIy);
  Early e(kMaxit, kBail, kMinit);
  Cx cz = cxPair(a, o);
  double cnt = 0;
  for (;;) {
    cnt += 1;
    cz = c_add(c_mul(c_pow(cz, p1), cxReal(1)), cc);
    a = cz.r;
    o = cz.pair ? cz.i : 0;
    if (e.inside(o)) return kMaxiter;
    if (o * o + a * a - 4 > 0 || cnt >= kMaxiter) return cnt;
  }
}

template <double (*F)(double, double)>
double bareFrame(double* counts) {
  double total = 0, d0 = kYmin;
  for (int r = 0; r < kRows; ++r) {
    d0 += kDy;
    double c0 = kXmin;
    for (int c = 0; c < kCols; ++c) {
      c0 += kDx;
      const double n = F(c0, d0);
      total += n;
      if (counts) *counts++ = n;
    }
  }
  return total;
}

struct Case {
  const char* name;
  int t;
  double (*bare)(double*);
};
const Case kCases[] = {
    {"a_1850_B301", 1850, bareFrame<bareB301>},
    {"b_1863_loop300", 1863, bareFrame<bareLoop300>},
    {"c_2668_C", 2668, bareFrame<bareC2668>},
    {"d_2700_user", 2700, bareFrame<bareUser>},
};

using Frame = double (*)(DrawState&, int, bool&, double*);

// Times one way through the catalogue after comparing every pixel's count
// with the bare loop's.
void viaCatalogue(benchmark::State& st, const Case& c, Frame frame) {
  auto S = makeState(c.t);
  bool ok = true;
  std::vector<double> want(kCols * kRows), got(kCols * kRows);
  c.bare(want.data());
  double total = frame(*S, c.t, ok, got.data());
  int bad = -1;
  for (int i = 0; i < kCols * kRows && bad < 0; ++i)
    if (got[i] != want[i]) bad = i;
  if (!ok || bad >= 0) {
    std::string msg = !ok ? std::string("a call failed")
                          : "counts differ at column " + std::to_string(bad % kCols + 1) + ", row " +
                                std::to_string(bad / kCols + 1) + ": " + std::to_string(got[bad]) +
                                ", bare loop " + std::to_string(want[bad]);
    st.SkipWithError(msg.c_str());
    return;
  }
  for (auto _ : st) benchmark::DoNotOptimize(frame(*S, c.t, ok, nullptr));
  st.counters["iterations"] = total;
  st.SetItemsProcessed(st.iterations() * kCols * kRows);
}

void catalogue(benchmark::State& st, const Case& c) { viaCatalogue(st, c, catalogueFrame); }
void pass(benchmark::State& st, const Case& c) { viaCatalogue(st, c, passFrame); }

void bare(benchmark::State& st, const Case& c) {
  double total = 0;
  for (auto _ : st) benchmark::DoNotOptimize(total = c.bare(nullptr));
  st.counters["iterations"] = total;
  st.SetItemsProcessed(st.iterations() * kCols * kRows);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        rate_[r.run_name.str()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("pixels in SIMD lanes (a, b): %d at once (widest here %d; VORL_LANES=1 for single)\n",
                fractal::laneWidth(), fractal::maxLaneWidth());
    for (const Case& c : kCases) {
      auto b = rate_.find(std::string("bare/") + c.name);
      if (b == rate_.end()) continue;
      for (const char* way : {"catalogue", "pass"}) {
        auto a = rate_.find(std::string(way) + "/" + c.name);
        if (a == rate_.end()) continue;
        std::printf("%-16s %-9s %.3g pixels/s, bare loop %.3g pixels/s, ratio %.2f\n", c.name, way,
                    a->second, b->second, a->second / b->second);
      }
    }
  }

 private:
  std::map<std::string, double> rate_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("catalogue/") + c.name).c_str(), catalogue, c)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("pass/") + c.name).c_str(), pass, c)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("bare/") + c.name).c_str(), bare, c)
        ->Unit(benchmark::kMillisecond);
  }
  RatioReporter rep;
  return runBenchmarks(argc, argv, rep);
}

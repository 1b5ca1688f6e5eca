// Points per second of curve methods through the registry (protected calls of
// abssis[t] and yord[t]) against a bare inline loop of the same formulas, in
// the same run. Two registry paths: the image pass's own per-point call
// (pointOp: a native entry called directly, a Lua entry through callOp) and
// callOp for every call (the general protected call).
//
// Two bare loops per method: "bare" lets the compiler share work between the x
// and the y formula of a point (sin and cos of the same angle become one sincos
// call), "split" keeps the two formulas apart as the registry's two separate
// operations must. The machine may be shared, so besides separate benchmarks
// there is a paired one per method that alternates one ring through the registry
// with one ring of the bare loop and reports the ratio of their thread CPU times;
// that ratio is the figure to read.
#include <benchmark/benchmark.h>

#include "bench/bench_support.hpp"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/pass_inline.hpp"
#include "ext/lua_glue.hpp"
#include "methods/vorlfunc.hpp"

namespace {

constexpr int kRing = 628;
constexpr double kStep = 4 * 3.14159265359 / kRing;
constexpr double kStepY = kStep - kStep * 320 / 200;

std::unique_ptr<DrawState> makeState() {
  auto S = std::make_unique<DrawState>();
  loadCatalogue(*S);
  S->x = 420, S->y = 320, S->k = 120, S->l = 60, S->z = 1;
  S->fpar1 = 1, S->fpar2 = 5, S->fpar3 = 1;   // sin(i) + cos(j)
  S->fpar5 = 2, S->fpar6 = 6;                 // sinh(i) + cosh(j)
  S->fpar4 = 3, S->fpar7 = 5, S->fpar8 = 1;   // cos(i) · sin(j)
  S->fpar9 = 11, S->fpar10 = 11;              // atan(i) · atan(j)
  return S;
}

// One ring of method t through the registry; every ring walks the same angles.
double registryRing(DrawState& S, int t) {
  double out = 0, sum = 0;
  std::string err;
  S.i = S.j = 0;
  for (int p = 0; p < kRing; ++p) {
    S.i += kStep;
    S.j += kStepY;
    if (callOp(S, S.abssis, t, out, err) != OpResult::ok) std::abort();
    sum += out;
    if (callOp(S, S.yord, t, out, err) != OpResult::ok) std::abort();
    sum += out;
  }
  return sum;
}

// The same ring with the calls the image pass makes (pointOp; a failure gives NaN).
double passRing(DrawState& S, int t) {
  double a = 0, b = 0, sum = 0;
  std::string aErr, bErr;
  S.i = S.j = 0;
  for (int p = 0; p < kRing; ++p) {
    S.i += kStep;
    S.j += kStepY;
    pointOp(S, S.abssis, t, a, aErr);
    pointOp(S, S.yord, t, b, bErr);
    sum += a + b;
  }
  if (std::isnan(sum)) std::abort();
  return sum;
}

// Barrier between the x and the y formula of a point (Split).
template <bool Split>
inline void between(double& i, double& j) {
  if constexpr (Split) {
    benchmark::DoNotOptimize(i);
    benchmark::DoNotOptimize(j);
  }
}

inline double R(double v) { return std::floor(v + 0.5); }

// Method 5: x formula 19, y formula 163.
template <bool Split>
double ring5() {
  const double x = 420, y = 320, k = 120, l = 60;
  double i = 0, j = 0, sum = 0;
  for (int p = 0; p < kRing; ++p) {
    i += kStep;
    j += kStepY;
    sum += R(x + std::cos(i + std::cos(i)) * k + std::cos(j) * l);
    between<Split>(i, j);
    sum += R(y - std::sin(i + std::sin(i)) * k - std::sin(j) * l);
  }
  return sum;
}

// Method 1054: x formula 34 (its offset is kept), y formula 216.
template <bool Split>
double ring1054() {
  const double x = 420, y = 320, l = 60;
  double i = 0, j = 0, sum = 0, ord = 0;
  for (int p = 0; p < kRing; ++p) {
    i += kStep;
    j += kStepY;
    ord = (std::atan(std::sin(j)) - std::asin(std::cos(i))) * l;
    sum += R(x + ord);
    between<Split>(i, j);
    sum += R(y - std::tan(std::sin(j)) * l);
  }
  benchmark::DoNotOptimize(ord);
  return sum;
}

// Method 1711 with the parameters of makeState.
template <bool Split>
double ring1711() {
  const double x = 420, y = 320, k = 120, l = 60;
  double i = 0, j = 0, sum = 0;
  for (int p = 0; p < kRing; ++p) {
    i += kStep;
    j += kStepY;
    double a = std::sin(i) + std::cos(j), o = std::sinh(i) + std::cosh(j);
    sum += std::floor(x + a * k + o * l);
    between<Split>(i, j);
    a = std::cos(i) * std::sin(j), o = std::atan(i) * std::atan(j);
    sum += std::floor(y - a * k - o * l);
  }
  return sum;
}

using RingFn = double (*)();

void registryPath(benchmark::State& st, int t) {
  auto S = makeState();
  double sum = 0;
  for (auto _ : st) sum += passRing(*S, t);
  benchmark::DoNotOptimize(sum);
  st.SetItemsProcessed(st.iterations() * kRing);
}

void barePath(benchmark::State& st, RingFn ring) {
  double sum = 0;
  for (auto _ : st) sum += ring();
  benchmark::DoNotOptimize(sum);
  st.SetItemsProcessed(st.iterations() * kRing);
}

double threadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Alternates rings: registry (image pass call), registry (callOp), bare
// (joint), bare (split). Counters: the ratios registry points per second /
// bare points per second.
void paired(benchmark::State& st, int t, RingFn bare, RingFn split) {
  auto S = makeState();
  double sum = 0, tReg = 0, tCall = 0, tBare = 0, tSplit = 0;
  for (auto _ : st) {
    double t0 = threadSeconds();
    sum += passRing(*S, t);
    double t1 = threadSeconds();
    sum += registryRing(*S, t);
    double t2 = threadSeconds();
    sum += bare();
    double t3 = threadSeconds();
    sum += split();
    double t4 = threadSeconds();
    tReg += t1 - t0, tCall += t2 - t1, tBare += t3 - t2, tSplit += t4 - t3;
  }
  benchmark::DoNotOptimize(sum);
  st.counters["vs_bare"] = tBare / tReg;
  st.counters["vs_split"] = tSplit / tReg;
  st.counters["callop_vs_bare"] = tBare / tCall;
  st.counters["registry_pps"] = st.iterations() * kRing / tReg;
}

BENCHMARK_CAPTURE(registryPath, method5, 5);
BENCHMARK_CAPTURE(barePath, bare5, ring5<false>);
BENCHMARK_CAPTURE(barePath, split5, ring5<true>);
BENCHMARK_CAPTURE(registryPath, method1054, 1054);
BENCHMARK_CAPTURE(barePath, bare1054, ring1054<false>);
BENCHMARK_CAPTURE(barePath, split1054, ring1054<true>);
BENCHMARK_CAPTURE(registryPath, method1711, 1711);
BENCHMARK_CAPTURE(barePath, bare1711, ring1711<false>);
BENCHMARK_CAPTURE(barePath, split1711, ring1711<true>);
BENCHMARK_CAPTURE(paired, method5, 5, ring5<false>, ring5<true>);
BENCHMARK_CAPTURE(paired, method1054, 1054, ring1054<false>, ring1054<true>);
BENCHMARK_CAPTURE(paired, method1711, 1711, ring1711<false>, ring1711<true>);

// Console output plus a summary of the paired ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median counts, else the single run.
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration && r.aggregate_name != "median") continue;
      const std::string name = r.run_name.str();
      if (name.rfind("paired/", 0) != 0) continue;
      auto get = [&](const char* c) {
        auto it = r.counters.find(c);
        return it == r.counters.end() ? 0.0 : it->second.value;
      };
      summary_[name.substr(7)] = {get("registry_pps"), get("vs_bare"), get("vs_split"),
                                  get("callop_vs_bare")};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const auto& [name, v] : summary_)
      std::printf("%-11s registry %.3g points/s; ratio to the bare loop %.2f, to the split bare "
                  "loop %.2f; through callOp: ratio to the bare loop %.2f\n",
                  name.c_str(), v[0], v[1], v[2], v[3]);
  }

 private:
  std::map<std::string, std::vector<double>> summary_;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter rep;
  return runBenchmarks(argc, argv, rep);
}

// Points per second of curve methods through the registry (protected calls of
// abssis[t] and yord[t], as the image pass makes them) against a bare inline
// loop of the same formulas. Prints the ratios registry / bare per method.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ext/lua_glue.hpp"
#include "methods/vorlfunc.hpp"

namespace {

constexpr double kStep = 4 * 3.14159265359 / 628;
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

// Between the x and the y formula of a point the bare loops may put a barrier
// (Split = true): then the compiler cannot share sin/cos of the same angle between
// the two formulas (sincos), which the registry's two separate operations cannot
// do either.
template <bool Split>
inline void between(double& i, double& j) {
  if constexpr (Split) {
    benchmark::DoNotOptimize(i);
    benchmark::DoNotOptimize(j);
  }
}

void registryPath(benchmark::State& st, int t) {
  auto S = makeState();
  double out, sum = 0;
  std::string err;
  for (auto _ : st) {
    for (int p = 0; p < 628; ++p) {
      S->i += kStep;
      S->j += kStepY;
      if (callOp(*S, S->abssis, t, out, err) != OpResult::ok) st.SkipWithError(err.c_str());
      sum += out;
      if (callOp(*S, S->yord, t, out, err) != OpResult::ok) st.SkipWithError(err.c_str());
      sum += out;
    }
    S->i = S->j = 0;  // every benchmark walks the same angles
  }
  benchmark::DoNotOptimize(sum);
  st.SetItemsProcessed(st.iterations() * 628);
}

inline double R(double v) { return std::floor(v + 0.5); }

// Method 5: x formula 19, y formula 163.
template <bool Split>
void bare5(benchmark::State& st) {
  const double x = 420, y = 320, k = 120, l = 60;
  double i = 0, j = 0, sum = 0;
  for (auto _ : st) {
    for (int p = 0; p < 628; ++p) {
      i += kStep;
      j += kStepY;
      sum += R(x + std::cos(i + std::cos(i)) * k + std::cos(j) * l);
      between<Split>(i, j);
      sum += R(y - std::sin(i + std::sin(i)) * k - std::sin(j) * l);
    }
    i = j = 0;
  }
  benchmark::DoNotOptimize(sum);
  st.SetItemsProcessed(st.iterations() * 628);
}

// Method 1054: x formula 34 (offset kept in ord), y formula 216.
template <bool Split>
void bare1054(benchmark::State& st) {
  const double x = 420, y = 320, l = 60;
  double i = 0, j = 0, sum = 0, ord = 0;
  for (auto _ : st) {
    for (int p = 0; p < 628; ++p) {
      i += kStep;
      j += kStepY;
      ord = (std::atan(std::sin(j)) - std::asin(std::cos(i))) * l;
      sum += R(x + ord);
      between<Split>(i, j);
      sum += R(y - std::tan(std::sin(j)) * l);
    }
    i = j = 0;
  }
  benchmark::DoNotOptimize(sum);
  benchmark::DoNotOptimize(ord);
  st.SetItemsProcessed(st.iterations() * 628);
}

// Method 1711 with the parameters of makeState.
template <bool Split>
void bare1711(benchmark::State& st) {
  const double x = 420, y = 320, k = 120, l = 60;
  double i = 0, j = 0, sum = 0;
  for (auto _ : st) {
    for (int p = 0; p < 628; ++p) {
      i += kStep;
      j += kStepY;
      double a = std::sin(i) + std::cos(j), o = std::sinh(i) + std::cosh(j);
      sum += std::floor(x + a * k + o * l);
      between<Split>(i, j);
      a = std::cos(i) * std::sin(j), o = std::atan(i) * std::atan(j);
      sum += std::floor(y - a * k - o * l);
    }
    i = j = 0;
  }
  benchmark::DoNotOptimize(sum);
  st.SetItemsProcessed(st.iterations() * 628);
}

BENCHMARK_CAPTURE(registryPath, method5, 5);
BENCHMARK(bare5<false>)->Name("bare5");
BENCHMARK(bare5<true>)->Name("split5");
BENCHMARK_CAPTURE(registryPath, method1054, 1054);
BENCHMARK(bare1054<false>)->Name("bare1054");
BENCHMARK(bare1054<true>)->Name("split1054");
BENCHMARK_CAPTURE(registryPath, method1711, 1711);
BENCHMARK(bare1711<false>)->Name("bare1711");
BENCHMARK(bare1711<true>)->Name("split1711");

// Console output plus the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median of each benchmark counts, else the single run.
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
    for (const char* m : {"5", "1054", "1711"}) {
      auto a = rate_.find(std::string("registryPath/method") + m);
      auto b = rate_.find(std::string("bare") + m);
      auto c = rate_.find(std::string("split") + m);
      if (a == rate_.end() || b == rate_.end() || c == rate_.end()) continue;
      std::printf(
          "method %-5s registry %.3g points/s; bare loop %.3g (ratio %.2f), bare loop with x and "
          "y kept apart %.3g (ratio %.2f)\n",
          m, a->second, b->second, a->second / b->second, c->second, a->second / c->second);
    }
  }

 private:
  std::map<std::string, double> rate_;
};

}  // namespace

int main(int argc, char** argv) {
  // The machine is shared: by default repeat in random order and compare medians.
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=7", mix = "--benchmark_enable_random_interleaving=true",
              agg = "--benchmark_report_aggregates_only=true";
  if (argc == 1) {
    args.push_back(reps.data());
    args.push_back(mix.data());
    args.push_back(agg.data());
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  return 0;
}

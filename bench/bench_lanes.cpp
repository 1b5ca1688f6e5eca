// Every iteration that runs in SIMD lanes, by one method each (the first of
// the catalogue with that driver-B or driver-A step and pre-step, that loop
// or two-phase loop, that driver-M step), and driver B (1850) and loop 311 (1809) with each escape test in
// lanes and with shading: a 628 x 400 plane as the image pass takes it
// (whole rows where the pass takes them, else pixel by pixel through the x
// operation), at the default vector width against one pixel at a time
// (VORL_LANES=1), in the same run. Before timing, every pixel's count at the
// default width is compared with one pixel at a time. Prints each case's
// ratio (lanes / single pixels, in pixels per second), their median and the
// lowest at the end.
#include <benchmark/benchmark.h>

#include "bench/bench_plane.hpp"
#include "bench/bench_support.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ext/lua_glue.hpp"
#include "methods/fractal.hpp"
#include "methods/fractal_lanes.hpp"

namespace {

using namespace bench_plane;

// A method, with an escape test (-1: unset) and shading.
struct Case {
  int t, test = -1;
  bool shade = false;
  std::string name() const {
    std::string n = std::to_string(t);
    if (test >= 0) n += "-test" + std::to_string(test);
    if (shade) n += "-shading";
    return n;
  }
};

std::unique_ptr<DrawState> makeState(const Case& c) {
  const int t = c.t;
  auto S = std::make_unique<DrawState>();
  loadFractalMethods(*S);
  installDefaultUserFractal(*S);
  S->t = t;
  S->maxiter = 128;
  S->fractN = 2;
  S->fractS = 4;
  S->ix = -0.74543;
  S->iy = 0.11301;
  S->dx = kDx;
  S->k = 60;
  S->l = 30;
  S->fpar1 = 0.3;
  S->fpar2 = 0.5;
  fractPar(*S);
  if (c.test >= 0) S->test = c.test;
  if (c.shade) S->ColorShadeC = 2;
  return S;
}

// The first method of each lane iteration, then the escape tests and shading.
std::vector<Case> representatives() {
  std::vector<Case> out;
  std::vector<std::tuple<int, int, int>> seen;
  for (int t = 1809; t <= 2800; ++t) {
    if (!fractal::laneMethod(t)) continue;
    const FractRow r = fractRowOf(t);
    const auto key = std::make_tuple(static_cast<int>(r.driver), r.step, r.pre == 0 ? 2 : r.pre);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    out.push_back({t});
  }
  for (int t : {1850, 1809}) {
    for (int test : {1, 2, 3, 4, 5, 6, 9, 10}) out.push_back({t, test});
    out.push_back({t, 0, true});
  }
  return out;
}

double frame(DrawState& S, int t, bool& ok, double* counts) { return passFrame(S, t, ok, counts); }

// The plane of case c at width w (1: single pixels, 0: the default).
void plane(benchmark::State& st, Case c, int w) {
  const int t = c.t;
  auto S = makeState(c);
  bool ok = true;
  if (w == 0) {
    std::vector<double> want(kCols * kRows), got(kCols * kRows);
    fractal::setLaneWidth(1);
    frame(*S, t, ok, want.data());
    fractal::setLaneWidth(0);
    const long before = fractal::lanePixels();
    frame(*S, t, ok, got.data());
    if (fractal::lanePixels() == before) {
      st.SkipWithError("no pixel computed in lanes");
      return;
    }
    if (!ok || got != want) {
      st.SkipWithError(!ok ? "a call failed" : "counts differ from single pixels");
      return;
    }
  }
  fractal::setLaneWidth(w);
  double total = 0;
  for (auto _ : st) benchmark::DoNotOptimize(total = frame(*S, t, ok, nullptr));
  fractal::setLaneWidth(0);
  st.counters["iterations"] = total;
  st.SetItemsProcessed(st.iterations() * kCols * kRows);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Case> cases) : cases_(std::move(cases)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        rate_[r.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("lanes: %d doubles a vector (widest here %d) against single pixels\n", fractal::laneWidth(),
                fractal::maxLaneWidth());
    std::vector<double> ratios;
    for (const Case& c : cases_) {
      auto l = rate_.find("lanes/" + c.name()), s = rate_.find("single/" + c.name());
      if (l == rate_.end() || s == rate_.end()) continue;
      const FractRow r = fractRowOf(c.t);
      const double q = l->second / s->second;
      ratios.push_back(q);
      const bool pre = r.driver == FractDriver::B || r.driver == FractDriver::A;
      std::printf("%-16s %-4s %3d/%2d  lanes %.3g pixels/s, single %.3g pixels/s, ratio %.2f\n", c.name().c_str(),
                  r.driver == FractDriver::B   ? "B"
                  : r.driver == FractDriver::A ? "A"
                  : r.driver == FractDriver::M ? "M"
                                               : "loop",
                  r.step, !pre ? 0 : r.pre == 0 ? 2 : r.pre, l->second, s->second, q);
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::printf("%zu cases: median ratio %.2f, lowest %.2f, highest %.2f\n", n, median, ratios.front(),
                ratios.back());
  }

 private:
  std::vector<Case> cases_;
  std::map<std::string, double> rate_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Case> cases = representatives();
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(("lanes/" + c.name()).c_str(), plane, c, 0)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.05);
    benchmark::RegisterBenchmark(("single/" + c.name()).c_str(), plane, c, 1)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.05);
  }
  RatioReporter rep(cases);
  return runBenchmarks(argc, argv, rep);
}

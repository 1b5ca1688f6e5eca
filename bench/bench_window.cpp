// The window and the 3D model, whole processes:
//  - frames per second of a finished fractal model (1024 x 700 rows of
//    method 1850) spinning in the window under Xvfb with Mesa's software
//    renderer: the run's own count of redraws during a 3-second spin;
//  - the flat projection: "vorl 5 100 30 4 rot10" against the plain run
//    "vorl 5 100 30 4 x" (the extra time of recording and projecting the
//    model and saving it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "tests/view/xvfb.hpp"

namespace {

std::string workDir;

void BM_SpinFramesPerSecond(benchmark::State& state) {
  xtest::Xvfb x;
  if (!x.start()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  double frames = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string out = workDir + "/spin.txt";
    pid_t pid = xtest::spawnWith({VORL_EXE, "SCR720Ploop1850", "100", "20", "2", "64", "diagspin3", "gl", "-seed=1"}, x.env(),
                                 out, "/dev/null", workDir);
    if (pid < 0) {
      state.SkipWithError("the program did not start");
      return;
    }
    // The first drawing takes a while in the window; the spin line follows.
    std::smatch m;
    const std::regex steps(", (\\d+) rotation steps");
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < until) {
      std::ifstream in(out);
      std::stringstream ss;
      ss << in.rdbuf();
      text = ss.str();
      if (std::regex_search(text, m, steps)) break;
      xtest::sleepSeconds(0.2);
    }
    xtest::stop(pid);
    if (m.empty()) {
      state.SkipWithError("no spin was reported");
      return;
    }
    frames += std::stod(m[1].str()) / 3.0;
    ++n;
    state.SetIterationTime(1);
  }
  if (n) state.counters["frames_per_second"] = frames / n;
}
BENCHMARK(BM_SpinFramesPerSecond)->UseManualTime()->Iterations(1);

void BM_FlatProjection(benchmark::State& state) {
  const std::vector<std::string> plain = {VORL_EXE, "5", "100", "30", "4", "x", "-seed=1"};
  const std::vector<std::string> rot = {VORL_EXE, "5", "100", "30", "4", "rot10", "-seed=1"};
  PairTimes t;
  if (!timePair(state, plain, rot, workDir, t)) return;
  state.counters["plain_ms"] = 1000 * t.first / t.n;
  state.counters["rot_ms"] = 1000 * t.second / t.n;
  state.counters["extra_ms"] = 1000 * (t.second - t.first) / t.n;
}
BENCHMARK(BM_FlatProjection)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

int main(int argc, char** argv) { return runInTempDir(argc, argv, "window", workDir); }

// Split images against the same image drawn by one process, whole processes
// side by side in one run (the ratio counter is split wall time / single
// wall time):
//  - "vorl 1925 100 20 2 64+7000 x -par1=0.3 -par2=0.5 -cpu4" (890 x 550);
//  - the same method on the 1440 x 1080 canvas (64+2000 colours);
//  - the text-part mode with threads ("-outtext -thr"), merged into the same
//    image, against the single image run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"

namespace {

std::string workDir;

using Words = std::vector<std::string>;

void runSplitPair(benchmark::State& state, const Words& args, const Words& splitWords) {
  Words single = {VORL_EXE};
  single.insert(single.end(), args.begin(), args.end());
  Words split = single;
  split.insert(split.end(), splitWords.begin(), splitWords.end());
  PairTimes t;
  if (!timePair(state, single, split, workDir, t)) return;
  state.counters["single_ms"] = 1000 * t.first / t.n;
  state.counters["split_ms"] = 1000 * t.second / t.n;
  state.counters["split_cpu_ms"] = 1000 * t.secondCpu / t.n;
  state.counters["ratio"] = t.second / t.first;
}

const Words kImage = {"1925", "100", "20", "2", "64+7000", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};
const Words kWide = {"SCR1080P1925", "100", "20", "2", "64+2000", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};

void BM_SplitImage(benchmark::State& state) { runSplitPair(state, kImage, {"-cpu4"}); }
BENCHMARK(BM_SplitImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SplitWide(benchmark::State& state) { runSplitPair(state, kWide, {"-cpu4"}); }
BENCHMARK(BM_SplitWide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SplitTextThreads(benchmark::State& state) { runSplitPair(state, kImage, {"-cpu4", "-outtext", "-thr"}); }
BENCHMARK(BM_SplitTextThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

int main(int argc, char** argv) { return runInTempDir(argc, argv, "split", workDir); }

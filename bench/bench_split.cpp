// Split images against the same image drawn by one process, whole processes
// side by side in one run (the ratio counter is split wall time / single
// wall time):
//  - "vorl 1925 100 20 2 64+7000 x -par1=0.3 -par2=0.5 -cpu4" (890 x 550);
//  - the same method on the 1440 x 1080 canvas (64+2000 colours);
//  - the text-part mode with threads ("-outtext -thr"), merged into the same
//    image, against the single image run;
//  - a heavy image in 4 x 4 tiles ("-tiles4x4", as many workers at once as
//    there are cores) against the single run;
//  - the cost of one worker start and what it is made of: a tile run of
//    16 x 16 nearly empty tiles (per tile), a worker of one such tile, and the
//    program's start that ends at once ("-h": loading and linking the
//    program and its libraries, the Lua state).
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

// A heavy image (seconds in one process): the start of the 16 workers
// (see BM_WorkerStart) is small beside it.
const Words kHeavy = {"1925", "100", "20", "2", "64+300000", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};

void BM_TilesHeavy(benchmark::State& state) { runSplitPair(state, kHeavy, {"-tiles4x4"}); }
BENCHMARK(BM_TilesHeavy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The cost of a worker start: per tile of a 16 x 16 run of an image with
// almost nothing to draw (2 colours, a few iterations), against a worker of
// one such tile alone and the bare start of the program.
const Words kLight = {"1925", "100", "20", "2", "2", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};

void BM_WorkerStart(benchmark::State& state) {
  Words tiles = {VORL_EXE};
  tiles.insert(tiles.end(), kLight.begin(), kLight.end());
  Words worker = tiles;
  tiles.push_back("-tiles16x16");
  tiles.push_back("-jobs1");
  worker.push_back("-tiles16x16");
  worker.push_back("-part1");
  const Words bare = {VORL_EXE, "-h"};
  double perTile = 0, one = 0, start = 0, oneCpu = 0;
  int n = 0;
  for (auto _ : state) {
    ProcessTime a = runTimed(tiles, workDir);
    ProcessTime b = runTimed(worker, workDir);
    ProcessTime c = runTimed(bare, workDir);
    if (a.wall < 0 || b.wall < 0 || c.wall < 0) {
      state.SkipWithError("a process failed");
      return;
    }
    perTile += a.wall / 256;
    one += b.wall;
    oneCpu += b.cpu;
    start += c.wall;
    ++n;
    state.SetIterationTime(a.wall / 256);
  }
  state.counters["per_tile_ms"] = 1000 * perTile / n;
  state.counters["worker_ms"] = 1000 * one / n;
  state.counters["worker_cpu_ms"] = 1000 * oneCpu / n;
  state.counters["bare_start_ms"] = 1000 * start / n;
}
BENCHMARK(BM_WorkerStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return runInTempDir(argc, argv, "split", workDir); }

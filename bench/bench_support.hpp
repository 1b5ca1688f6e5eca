#pragma once
// Start of the benchmark programs: the machine is shared, so by default every
// case is repeated in random order and the medians are compared.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

inline int runBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=5", mix = "--benchmark_enable_random_interleaving=true",
              agg = "--benchmark_report_aggregates_only=true";
  if (argc == 1) {
    args.push_back(reps.data());
    args.push_back(mix.data());
    args.push_back(agg.data());
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

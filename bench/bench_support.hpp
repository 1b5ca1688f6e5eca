#pragma once
// Start of the benchmark programs: the machine is shared, so by default every
// case is repeated in random order and the medians are compared. Also the
// timing of whole processes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

// Wall and CPU seconds of one process; wall < 0 when it failed.
struct ProcessTime {
  double wall = -1, cpu = 0;
};

// Runs argv (argv[0] a path) in workDir with its output discarded and
// extraEnv entries ("NAME=value") added to the environment.
inline ProcessTime runTimed(const std::vector<std::string>& argv, const std::string& workDir,
                            const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(workDir);
  ProcessTime t;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
  int st = 0;
  struct rusage ru {};
  if (rc == 0) wait4(pid, &st, 0, &ru);
  auto t1 = std::chrono::steady_clock::now();
  std::filesystem::current_path(cwd);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return t;
  t.wall = std::chrono::duration<double>(t1 - t0).count();
  t.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  return t;
}

// Two whole processes timed side by side: every iteration runs `first`, then
// `second`, in workDir; the iteration's manual time is the second's. False
// (the state marked) when a process failed.
struct PairTimes {
  double first = 0, second = 0, secondCpu = 0;  // summed wall and CPU seconds
  int n = 0;
};
inline bool timePair(benchmark::State& state, const std::vector<std::string>& first,
                     const std::vector<std::string>& second, const std::string& workDir, PairTimes& t) {
  for (auto _ : state) {
    ProcessTime a = runTimed(first, workDir);
    ProcessTime b = runTimed(second, workDir);
    if (a.wall < 0 || b.wall < 0) {
      state.SkipWithError("a process failed");
      return false;
    }
    t.first += a.wall;
    t.second += b.wall;
    t.secondCpu += b.cpu;
    ++t.n;
    state.SetIterationTime(b.wall);
  }
  return t.n > 0;
}

// Runs the benchmarks with workDir set to a fresh folder under /tmp
// ("vorl-bench-<tag>-..."), removed afterwards.
inline int runInTempDir(int argc, char** argv, const std::string& tag, std::string& workDir) {
  std::string tmpl = "/tmp/vorl-bench-" + tag + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) return 1;
  workDir = tmpl;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(workDir);
  return 0;
}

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

// The OpenCL row path against the host path, on the 1440 x 1080 canvas with
// 64 colours and 1000 iterations:
//   - method 2711 with its functions (sin, sqrt, log, exp): host drivers
//     against "-cl" (kernel rows);
//   - method 2711 with the user formula z=c_sqr(z): the host formula driver
//     (the runtime hidden, so that "-cl" falls back to the host) against
//     kernel rows.
//   - the goal run: method 2711 with sin, sqrt, log, exp on the 1440 x 1080
//     canvas, "-gpu" with the runtime hidden (the processor) against the
//     same with the runtime there (where every device is a processor, the
//     run itself takes the processor's lanes) and against "-gpu1" (the
//     processor device itself);
//   - a formula run on the default canvas, likewise.
// Whole processes, side by side; every measurement starts a fresh process in
// its own folder with a kernel cache that the OpenCL runs share (the first
// build of the run fills it, as on a user's machine after the first image).
// The user-formula runs go three times: the first OpenCL run builds the
// kernel into the shared cache, the others find it there.
// In-process: the kernel build without and with the cache, the first launch
// (the runtime compiles the work-group function there), and the cost of one
// row launch that does no iterating (launch, read-back, drawing the row).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "gpu/formula.hpp"
#include "gpu/opencl.hpp"
#include "host/output.hpp"
#include "methods/fractal.hpp"
#include "methods/vorlfunc.hpp"

extern char** environ;

namespace {

std::string workDir, cacheDir;

using Timing = ProcessTime;

// Runs vorl in the work folder with the kernel cache of this program.
Timing runVorl(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> argv = {VORL_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = {"POCL_CACHE_DIR=" + cacheDir};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  return runTimed(argv, workDir, env);
}

const std::vector<std::string> kFunctions = {"scr1080p2711", "100", "20",      "2",      "64+1000",
                                             "x",            "-par7=sin", "-par8=sqrt", "-par9=log", "-par10=exp"};
const std::vector<std::string> kUserFormula = {"scr1080p2711", "100", "20", "2", "64+1000", "x", "-cl:z=c_sqr(z)"};

void measure(benchmark::State& state, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  double wall = 0, cpu = 0;
  int n = 0;
  for (auto _ : state) {
    Timing t = runVorl(args, env);
    if (t.wall < 0) {
      state.SkipWithError("the run failed");
      return;
    }
    wall += t.wall;
    cpu += t.cpu;
    ++n;
    state.SetIterationTime(t.wall);
  }
  if (n) state.counters["cpu_s"] = cpu / n;
}

std::vector<std::string> with(std::vector<std::string> a, const std::string& extra) {
  a.push_back(extra);
  return a;
}

// The runtime hidden: no vendor files, so "-cl" finds no device and the run
// stays on the host.
const std::vector<std::string> kNoDevice = {"OCL_ICD_VENDORS=/nonexistent-vorl-icd"};

const std::vector<std::string> kGoal = {"scr1080p2711", "100",       "20",        "2",         "64+1000", "x",
                                        "-gpu",         "-par7=sin", "-par8=16", "-par9=log", "-par10=18",
                                        "-seed=3"};  // the Julia constants drawn: the work depends on them
const std::vector<std::string> kFormula1850 = {"1850", "100", "20", "2", "64", "x", "-cl:z^2", "-seed=7"};

void BM_2711Functions_Host(benchmark::State& s) { measure(s, kFunctions, {}); }
void BM_2711Functions_OpenCL(benchmark::State& s) { measure(s, with(with(kFunctions, "-cl"), "-gpu1"), {}); }
void BM_UserFormula_Host(benchmark::State& s) { measure(s, kUserFormula, kNoDevice); }
void BM_UserFormula_OpenCL(benchmark::State& s) { measure(s, with(kUserFormula, "-gpu1"), {}); }
void BM_Goal2711_Processor(benchmark::State& s) { measure(s, kGoal, kNoDevice); }
void BM_Goal2711_Device(benchmark::State& s) { measure(s, kGoal, {}); }
void BM_Goal2711_NamedDevice(benchmark::State& s) { measure(s, with(kGoal, "-gpu1"), {}); }
void BM_Formula1850_Processor(benchmark::State& s) { measure(s, kFormula1850, kNoDevice); }
void BM_Formula1850_Device(benchmark::State& s) { measure(s, kFormula1850, {}); }
void BM_Formula1850_NamedDevice(benchmark::State& s) { measure(s, with(kFormula1850, "-gpu1"), {}); }
BENCHMARK(BM_Goal2711_Processor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Goal2711_Device)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Goal2711_NamedDevice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Formula1850_Processor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Formula1850_Device)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Formula1850_NamedDevice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_2711Functions_Host)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_2711Functions_OpenCL)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UserFormula_Host)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UserFormula_OpenCL)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- in-process: build and launch ------------------------------------------------------------

// The program's log lines (build reports) go nowhere while it lives.
struct Quiet {
  int saved = -1;
  Quiet() {
    std::fflush(stdout);
    saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

constexpr double kWidth = 1440;

// Method 2711 with sin, sqrt, log, exp on the 1440-pixel row, device opened.
struct Device {
  std::unique_ptr<DrawState> S = std::make_unique<DrawState>();
  gdImagePtr im = gdImageCreateTrueColor(static_cast<int>(kWidth) + 2, 1100);
  std::string source;
  Device(double maxiter) {
    loadCatalogue(*S);
    S->UseCL = true;
    S->devNamed = true;
    S->screensize = kWidth;
    S->t = 2711;
    S->fract = true;
    S->fpar7 = 1;
    S->fpar8 = 16;
    S->fpar9 = 17;
    S->fpar10 = 18;
    S->fpar1 = 0.5;
    S->fpar2 = -0.3;
    S->maxiter = maxiter;
    S->colorR = maxiter;
    S->colorA.assign(static_cast<size_t>(maxiter) + 1, 0);
    for (int n = 1; n <= maxiter; ++n) S->colorA[n] = gdTrueColor(n & 255, 100, 200);
    S->Im = im;
    gdImageAlphaBlending(im, 0);
    S->xmin = -2;
    S->dx = 4 / kWidth;
    S->d0 = -1.5;
    S->dy = 3.0 / 1000;
    S->bailout = 4;
    fractPar(*S);
    clStartup(*S);
    FormulaParser(*S);
    source = kernelSource(*S);
  }
  ~Device() {
    clRelease(*S);
    S->Im = nullptr;
    gdImageDestroy(im);
  }
};

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A source the cache has not seen: the same kernel with a distinct comment.
std::string freshSource(const std::string& src) {
  static int n = 0;
  return "/* build " + std::to_string(getpid()) + "-" + std::to_string(++n) + " */\n" + src;
}

void BM_KernelBuild(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  Quiet quiet;
  Device d(1000);
  if (!d.S->UseCL) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  std::string src = freshSource(d.source);
  if (cached) clBuildKernels(*d.S, src);
  double firstLaunch = 0;
  int n = 0;
  for (auto _ : state) {
    std::string s = cached ? src : freshSource(d.source);
    auto t0 = std::chrono::steady_clock::now();
    clBuildKernels(*d.S, s);
    auto t1 = std::chrono::steady_clock::now();
    // The first launch of the new program (the runtime finishes compiling there).
    clFillInput(*d.S);
    clRowsBegin(*d.S);
    d.S->data[6] = 1;
    d.S->z = 0;
    d.S->d0 = -1.5;
    clRow(*d.S);
    auto t2 = std::chrono::steady_clock::now();
    clImageEnd(*d.S);
    state.SetIterationTime(seconds(t0, t1));
    firstLaunch += seconds(t1, t2);
    ++n;
  }
  if (n) state.counters["first_launch_ms"] = 1000 * firstLaunch / n;
}
BENCHMARK(BM_KernelBuild)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One row launch with one iteration per pixel: upload, launch, read-back and
// drawing of the previous row, wait. Per row: the cost a row pays on top of
// its iterations.
void BM_RowLaunch(benchmark::State& state) {
  Quiet quiet;
  Device d(1000);
  if (!d.S->UseCL) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  clBuildKernels(*d.S, d.source);
  clFillInput(*d.S);
  d.S->data[6] = 1;
  clRowsBegin(*d.S);
  d.S->z = 0;
  clRow(*d.S);
  for (auto _ : state) {
    if (d.S->z >= 1000) d.S->z = 0;
    d.S->z += 1;
    d.S->d0 += d.S->dy;
    clRow(*d.S);
  }
  clImageEnd(*d.S);
}
BENCHMARK(BM_RowLaunch)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/vorl-bench-opencl-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  workDir = tmpl;
  cacheDir = workDir + "/pocl-cache";
  std::filesystem::create_directories(cacheDir);
  setenv("POCL_CACHE_DIR", cacheDir.c_str(), 1);
  std::filesystem::current_path(workDir);
  benchmark::ConsoleReporter rep;
  int rc = runBenchmarks(argc, argv, rep);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(workDir);
  return rc;
}

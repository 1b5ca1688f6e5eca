// The host step of a command-line formula against the built-in driver, on the
// 628 x 400 plane of bench_fractal (Julia set of c = (-0.74543, 0.11301), 128
// iterations at most), each plane as the image pass takes it (whole rows at
// once where the method computes its rows in lanes):
//   builtin/1850        method 1850, driver B with step 301, fractN = 2 (z² + c)
//   formula/<text>      method 2800, the formula driver, with the formula
//                       compiled as "-cl:<text>" gives it (z^2 is c_sqr(z)):
//                       the compiled formula in lanes
//   single/<text>       the same pixel by pixel through the driver's step
//   polar/c_pow(z,2)    the polar power the formula z^2 used to be
//   lua/<text>          the same, the driver calling the Lua FractFunCLu
//                       compiled from fractFormulaCu
//   floor/z=c_sqr(z)    the formula driver with a hand-written C++ step
//                       z <- z² (what the driver costs around any step)
//   user/lua/sin(z)*z+c method 2700 with the step of userfunc.lua's example,
//                       UserFractal[2] = function() cz = c_add(c_mul(c_sin(cz), cz), cc) end
//   user/c++/sin(z)*z+c the same step written in C++
// and whole runs of the program (no OpenCL device: OCL_ICD_VENDORS names an
// empty folder):
//   run/builtin         vorl scr1080p1850 100 20 2 64+1000 x -seed=3
//   run/z^2             the same with '-cl:z^2'
//   run/before/z^2      the latter with the executable named by
//                       VORL_BENCH_BEFORE, when set (an earlier build)
// Prints the ratio of each plane's pixel rate to method 1850's at the end
// (goal for z^2, z*z and c_sqr(z): at least 0.8), the formula c_sin(z)*z
// against the same step in Lua (goal: at least 1) and in C++ (goal: at least
// 0.5), and the whole formula run's time against the built-in run's (goal:
// at most 1.5).
#include <benchmark/benchmark.h>

#include "bench/bench_plane.hpp"
#include "bench/bench_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ext/lua_complex.hpp"
#include "ext/lua_fractal.hpp"
#include "ext/lua_glue.hpp"
#include "gpu/formula.hpp"
#include "methods/fractal.hpp"
#include "methods/vorlfun.hpp"

namespace {

using namespace bench_plane;
constexpr double kMaxiter = 128;
constexpr double kIx = -0.74543, kIy = 0.11301;

enum class Path { pass, single, lua, floor };

struct Case {
  const char* name;
  const char* formula;  // null: method 1850
  Path path = Path::pass;
  int user = 0;  // method 2700 with UserFractal[user]: 2 in Lua, 3 in C++
};
const Case kCases[] = {
    {"builtin/1850", nullptr},
    {"formula/z=c_sqr(z)", "z=c_sqr(z)"},
    {"formula/z*z", "z*z"},
    {"formula/z^2", "z^2"},
    {"formula/c_sin(z)*z", "c_sin(z)*z"},
    {"single/z=c_sqr(z)", "z=c_sqr(z)", Path::single},
    {"single/z*z", "z*z", Path::single},
    {"single/c_sin(z)*z", "c_sin(z)*z", Path::single},
    {"polar/c_pow(z,2)", "c_pow(z,2)", Path::single},
    {"lua/z=c_sqr(z)", "z=c_sqr(z)", Path::lua},
    {"floor/z=c_sqr(z)", "z=c_sqr(z)", Path::floor},
    {"user/lua/sin(z)*z+c", nullptr, Path::single, 2},
    {"user/c++/sin(z)*z+c", nullptr, Path::single, 3},
};
const char* kUserLua = kCases[std::size(kCases) - 2].name;
const char* kUserCpp = kCases[std::size(kCases) - 1].name;
const char* kSinFormula = "formula/c_sin(z)*z";

// The example step of userfunc.lua, in Lua and in C++.
const char* kUserStep = "UserFractal[2] = function() cz = c_add(c_mul(c_sin(cz), cz), cc) end";
double userStepCpp(DrawState& S) {
  S.cz = c_add(c_mul(c_sin(S.cz), S.cz), S.cc);
  return 0;
}

// z <- z² written out, for the floor case.
int floorStep(DrawState& S, Cx& z, const Cx& c, std::string&) {
  double r = S.abs, i = S.ord;
  z = Cx::cplx(r * r - i * i, 2 * r * i);
  S.abs = z.r + c.r;
  S.ord = z.i + c.i;
  return 0;
}

std::unique_ptr<DrawState> makeState(const Case& c) {
  auto S = std::make_unique<DrawState>();
  loadFractalMethods(*S);
  installDefaultUserFractal(*S);
  luaStart(*S);
  luaBindComplex(*S);
  luaBindFractal(*S);
  S->t = c.formula ? 2800 : c.user ? 2700 : 1850;
  S->maxiter = kMaxiter;
  S->fractN = 2;
  S->fractS = 4;
  S->ix = kIx;
  S->iy = kIy;
  S->dx = kDx;
  S->k = 60;
  S->l = 30;
  fractPar(*S);
  if (c.user) {
    std::string err;
    if (!luaRunString(*S, kUserStep, err)) return nullptr;
    S->UserFractal.set(3, userStepCpp);
    S->UsrFunN = c.user;
  }
  if (c.formula) {
    std::string cmfu, err;
    if (!userFormulaFromOption(c.formula, cmfu, err)) return nullptr;
    S->cmfu = cmfu;
    FormulaParser(*S);
    if (c.path == Path::lua) S->formulaStep = luaFormulaStep;
    if (c.path == Path::floor) S->formulaStep = floorStep;
  }
  return S;
}

void plane(benchmark::State& st, const Case& c) {
  auto S = makeState(c);
  bool ok = S != nullptr;
  const int t = ok ? static_cast<int>(S->t) : 0;
  auto frame = [&] { return c.path == Path::pass ? passFrame(*S, t, ok) : catalogueFrame(*S, t, ok); };
  double total = ok ? frame() : 0;
  if (!ok) {
    st.SkipWithError("the plane cannot be drawn");
    return;
  }
  for (auto _ : st) benchmark::DoNotOptimize(frame());
  st.counters["iterations"] = total;
  st.SetItemsProcessed(st.iterations() * kCols * kRows);
}

// ---- whole runs ----------------------------------------------------------------------

std::string gWorkDir, gNoDevices;

std::vector<std::string> runArgs(const std::string& exe, bool formula) {
  std::vector<std::string> a = {exe, "scr1080p1850", "100", "20", "2", "64+1000", "x", "-seed=3"};
  if (formula) a.push_back("-cl:z^2");
  return a;
}

void wholeRun(benchmark::State& st, const std::string& exe, bool formula) {
  const std::vector<std::string> env = {"OCL_ICD_VENDORS=" + gNoDevices, "POCL_CACHE_DIR=" + gWorkDir + "/pocl",
                                        "XDG_CACHE_HOME=" + gWorkDir + "/cache"};
  for (auto _ : st) {
    const ProcessTime p = runTimed(runArgs(exe, formula), gWorkDir, env);
    if (p.wall < 0) {
      st.SkipWithError("the run failed");
      return;
    }
    st.SetIterationTime(p.wall);
  }
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      auto n = r.counters.find("iterations");
      const std::string fn = r.run_name.function_name;
      if (fn.rfind("run/", 0) == 0 && (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
        time_[fn] = r.GetAdjustedRealTime() / 1e3;  // milliseconds
      if (it == r.counters.end()) continue;
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        rate_[r.run_name.str()] = it->second.value;
        if (n != r.counters.end()) iters_[r.run_name.str()] = n->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto base = rate_.find(kCases[0].name);
    if (base == rate_.end()) return;
    for (const Case& c : kCases) {
      auto a = rate_.find(c.name);
      if (a == rate_.end()) continue;
      const double perIter = iters_[c.name] > 0 ? 1e9 / (a->second * iters_[c.name] / (kCols * kRows)) : 0;
      std::printf("%-20s %.3g pixels/s, %.1f ns per iteration, ratio to 1850: %.2f\n", c.name, a->second, perIter,
                  a->second / base->second);
    }
    auto lua = rate_.find(kUserLua), cpp = rate_.find(kUserCpp), sin = rate_.find(kSinFormula);
    if (lua != rate_.end() && cpp != rate_.end())
      std::printf("user step in Lua against C++: %.2f\n", lua->second / cpp->second);
    if (sin != rate_.end() && lua != rate_.end())
      std::printf("formula c_sin(z)*z against the step in Lua: %.2f (goal >= 1)\n", sin->second / lua->second);
    if (sin != rate_.end() && cpp != rate_.end())
      std::printf("formula c_sin(z)*z against the step in C++: %.2f (goal >= 0.5)\n", sin->second / cpp->second);
    auto b = time_.find("run/builtin");
    for (const char* f : {"run/z^2", "run/before/z^2"}) {
      auto r = time_.find(f);
      if (b != time_.end() && r != time_.end())
        std::printf("%-16s %.3f s against the built-in run's %.3f s: %.2f (goal <= 1.5)\n", f, r->second,
                    b->second, r->second / b->second);
    }
  }

 private:
  std::map<std::string, double> rate_, iters_, time_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string tmpl = "/tmp/vorl-bench-formula-XXXXXX";
  if (!mkdtemp(tmpl.data())) return 1;
  gWorkDir = tmpl;
  gNoDevices = gWorkDir + "/no-devices";
  std::filesystem::create_directories(gNoDevices);
  for (const Case& c : kCases) benchmark::RegisterBenchmark(c.name, plane, c)->Unit(benchmark::kMillisecond);
  const std::string exe = VORL_EXE;
  auto whole = [](const char* name, std::string e, bool f) {
    benchmark::RegisterBenchmark(name, [e, f](benchmark::State& st) { wholeRun(st, e, f); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  };
  whole("run/builtin", exe, false);
  whole("run/z^2", exe, true);
  if (const char* before = std::getenv("VORL_BENCH_BEFORE")) whole("run/before/z^2", before, true);
  RatioReporter rep;
  const int rc = runBenchmarks(argc, argv, rep);
  std::filesystem::remove_all(gWorkDir);
  return rc;
}

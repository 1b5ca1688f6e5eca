// The host step of a command-line formula against the built-in driver, on the
// 628 x 400 plane of bench_fractal (Julia set of c = (-0.74543, 0.11301), 128
// iterations at most):
//   builtin/1850        method 1850, driver B with step 301, fractN = 2 (z² + c)
//   formula/<text>      method 2800, the formula driver, with the formula
//                       compiled as "-cl:<text>" gives it: the native step
//   lua/<text>          the same, the driver calling the Lua FractFunCLu
//                       compiled from fractFormulaCu
//   floor/z=c_sqr(z)    the formula driver with a hand-written C++ step
//                       z <- z² (what the driver costs around any step)
//   user/lua/sin(z)*z+c method 2700 with the step of userfunc.lua's example,
//                       UserFractal[2] = function() cz = c_add(c_mul(c_sin(cz), cz), cc) end
//   user/c++/sin(z)*z+c the same step written in C++
// Each case is one whole plane, one x-operation call per pixel as the image
// pass makes it. Prints the ratio of each case's pixel rate to method 1850's
// at the end (goal for the native step of z=c_sqr(z): at least 0.3), and the
// Lua user step's rate against the same step in C++ (goal: at least 0.25).
#include <benchmark/benchmark.h>

#include "bench/bench_plane.hpp"
#include "bench/bench_support.hpp"

#include <cstdio>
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

struct Case {
  const char* name;
  const char* formula;  // null: method 1850
  bool lua;             // the driver calls the Lua FractFunCLu
  int user = 0;         // method 2700 with UserFractal[user]: 2 in Lua, 3 in C++
};
const Case kCases[] = {
    {"builtin/1850", nullptr, false},
    {"formula/z=c_sqr(z)", "z=c_sqr(z)", false},
    {"formula/z*z", "z*z", false},
    {"formula/z^2", "z^2", false},
    {"formula/c_sin(z)*z", "c_sin(z)*z", false},
    {"lua/z=c_sqr(z)", "z=c_sqr(z)", true},
    {"floor/z=c_sqr(z)", "z=c_sqr(z)", false},
    {"user/lua/sin(z)*z+c", nullptr, false, 2},
    {"user/c++/sin(z)*z+c", nullptr, false, 3},
};
const char* kUserLua = kCases[std::size(kCases) - 2].name;
const char* kUserCpp = kCases[std::size(kCases) - 1].name;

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
    if (c.lua) S->formulaStep = luaFormulaStep;
    if (std::string(c.name).rfind("floor", 0) == 0) S->formulaStep = floorStep;
  }
  return S;
}

void plane(benchmark::State& st, const Case& c) {
  auto S = makeState(c);
  bool ok = S != nullptr;
  double total = ok ? catalogueFrame(*S, static_cast<int>(S->t), ok) : 0;
  if (!ok) {
    st.SkipWithError("the plane cannot be drawn");
    return;
  }
  for (auto _ : st) benchmark::DoNotOptimize(catalogueFrame(*S, static_cast<int>(S->t), ok));
  st.counters["iterations"] = total;
  st.SetItemsProcessed(st.iterations() * kCols * kRows);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      auto n = r.counters.find("iterations");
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
    auto lua = rate_.find(kUserLua), cpp = rate_.find(kUserCpp);
    if (lua != rate_.end() && cpp != rate_.end())
      std::printf("user step in Lua against C++: %.2f\n", lua->second / cpp->second);
  }

 private:
  std::map<std::string, double> rate_, iters_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) benchmark::RegisterBenchmark(c.name, plane, c)->Unit(benchmark::kMillisecond);
  RatioReporter rep;
  return runBenchmarks(argc, argv, rep);
}

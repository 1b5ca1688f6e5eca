// The formula compiler's OpenCL texts on a real device (the first one there
// is; POCL on a machine without a graphics card): the library of complex
// functions against the host library, and whole kernels as the compiler
// assembles them. Skipped when no OpenCL device can be opened.
#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ext/lua_complex.hpp"
#include "ext/lua_fractal.hpp"
#include "ext/lua_glue.hpp"
#include "gpu/formula.hpp"
#include "methods/fractal.hpp"
#include "methods/vorlfun.hpp"
#include "tests/test_support.hpp"

namespace {

struct Device {
  cl_device_id dev = nullptr;
  cl_context ctx = nullptr;
  cl_command_queue q = nullptr;
  std::string cache;
  Device() {
    // POCL keeps its compiled kernels here rather than in the home folder.
    cache = makeTempDir("formula_pocl");
    setenv("POCL_CACHE_DIR", cache.c_str(), 0);
    cl_platform_id pl[4];
    cl_uint np = 0;
    if (clGetPlatformIDs(4, pl, &np) != CL_SUCCESS || np == 0) return;
    for (cl_uint k = 0; k < np && !dev; ++k)
      if (clGetDeviceIDs(pl[k], CL_DEVICE_TYPE_ALL, 1, &dev, nullptr) != CL_SUCCESS) dev = nullptr;
    if (!dev) return;
    cl_int e;
    ctx = clCreateContext(nullptr, 1, &dev, nullptr, nullptr, &e);
    if (e != CL_SUCCESS) return;
    q = clCreateCommandQueue(ctx, dev, 0, &e);
    if (e != CL_SUCCESS) q = nullptr;
  }
  ~Device() {
    if (q) clReleaseCommandQueue(q);
    if (ctx) clReleaseContext(ctx);
    std::filesystem::remove_all(cache);
  }
  bool ok() const { return q != nullptr; }
  // Builds the source; the build log when it fails.
  cl_program build(const std::string& src, std::string& log) {
    const char* s = src.c_str();
    cl_int e;
    cl_program p = clCreateProgramWithSource(ctx, 1, &s, nullptr, &e);
    if (e != CL_SUCCESS) return nullptr;
    if (clBuildProgram(p, 1, &dev, "", nullptr, nullptr) != CL_SUCCESS) {
      size_t n = 0;
      clGetProgramBuildInfo(p, dev, CL_PROGRAM_BUILD_LOG, 0, nullptr, &n);
      log.assign(n, '\0');
      clGetProgramBuildInfo(p, dev, CL_PROGRAM_BUILD_LOG, n, log.data(), nullptr);
      clReleaseProgram(p);
      return nullptr;
    }
    return p;
  }
};

// Function number (1-27 functions, 101-105 operators) and kernel name.
struct Fn {
  const char* name;
  int n;
};
const Fn kFns[] = {
    {"c_add", 101},  {"c_sub", 102},  {"c_mul", 103},   {"c_div", 104},   {"c_pow", 105},  {"c_sin", 1},
    {"c_sinh", 2},   {"c_asin", 3},   {"c_asinh", 4},   {"c_cos", 5},     {"c_cosh", 6},   {"c_acos", 7},
    {"c_acosh", 8},  {"c_tan", 9},    {"c_tanh", 10},   {"c_atan", 11},   {"c_atanh", 12}, {"c_cotan", 13},
    {"c_cotanh", 14}, {"c_sqr", 15},  {"c_sqrt", 16},   {"c_log", 17},    {"c_exp", 18},   {"c_abs", 19},
    {"c_cabs", 20},  {"c_conj", 21},  {"c_flip", 22},   {"c_recip", 24},  {"c_cube", 25},  {"c_root3", 26},
    {"c_log10", 27},
};

// Arguments: real values (imaginary part 0, the host's plain numbers) inside
// and outside (-1, 1), and pairs away from the branch cuts.
const cl_float2 kArgs[] = {{{0.3f, 0}},   {{-0.6f, 0}},   {{1.7f, 0}},    {{-2.4f, 0}},  {{0.9f, 0}},
                           {{0.4f, 0.7f}}, {{-1.3f, 0.5f}}, {{0.8f, -1.1f}}, {{-0.6f, -0.35f}}, {{2.1f, 1.6f}}};
constexpr int kN = sizeof kArgs / sizeof kArgs[0];

Cx hostArg(const cl_float2& v) { return v.s[1] == 0 ? Cx::real(v.s[0]) : Cx::cplx(v.s[0], v.s[1]); }

TEST(FormulaKernelLibrary, EveryFunctionBuildsAndMatchesTheHostLibrary) {
  Device D;
  if (!D.ok()) GTEST_SKIP() << "no OpenCL device";
  // One kernel that applies function number fn: one build of the device code.
  std::string src;
  for (int i = 1; i <= kFormulaNames; ++i) src += formulaNames[i].cfns;
  src += "\n__kernel void apply(__global const float2* a, __global const float2* b, __global float2* out, int fn) {\n"
         " int k = get_global_id(0); float2 r = (float2)(0.0f, 0.0f);\n switch (fn) {\n";
  for (const Fn& f : kFns)
    src += "  case " + std::to_string(f.n) + ": r = " + f.name + (f.n > 100 ? "(a[k], b[k]); break;\n" : "(a[k]); break;\n");
  src += " }\n out[k] = r;\n}\n";
  std::string log;
  cl_program prog = D.build(src, log);
  ASSERT_NE(prog, nullptr) << log;

  // Every pair of arguments for the operators; each argument for the functions.
  std::vector<cl_float2> a, b;
  for (int i = 0; i < kN; ++i)
    for (int j = 0; j < kN; ++j) {
      a.push_back(kArgs[i]);
      b.push_back(kArgs[j]);
    }
  const size_t n = a.size();
  cl_int e;
  cl_mem ma = clCreateBuffer(D.ctx, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, n * sizeof(cl_float2), a.data(), &e);
  cl_mem mb = clCreateBuffer(D.ctx, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, n * sizeof(cl_float2), b.data(), &e);
  cl_mem mo = clCreateBuffer(D.ctx, CL_MEM_WRITE_ONLY, n * sizeof(cl_float2), nullptr, &e);
  int compared = 0;
  cl_kernel k = clCreateKernel(prog, "apply", &e);
  ASSERT_EQ(e, CL_SUCCESS);
  clSetKernelArg(k, 0, sizeof ma, &ma);
  clSetKernelArg(k, 1, sizeof mb, &mb);
  clSetKernelArg(k, 2, sizeof mo, &mo);
  for (const Fn& f : kFns) {
    cl_int fn = f.n;
    clSetKernelArg(k, 3, sizeof fn, &fn);
    ASSERT_EQ(clEnqueueNDRangeKernel(D.q, k, 1, nullptr, &n, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    std::vector<cl_float2> out(n);
    ASSERT_EQ(clEnqueueReadBuffer(D.q, mo, CL_TRUE, 0, n * sizeof(cl_float2), out.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    for (size_t m = 0; m < n; ++m) {
      Cx h, u = hostArg(a[m]), v = hostArg(b[m]);
      if (f.n > 100)
        cxOp(f.n - 100, u, v, h);
      else if (m % kN == 0)
        cxFun(f.n, u, h);
      else
        continue;
      const double hi = h.pair ? h.i : 0, scale = std::max({1.0, std::fabs(h.r), std::fabs(hi)});
      if (!std::isfinite(h.r) || !std::isfinite(hi) || scale > 1e4) continue;
      const std::string at = std::string(f.name) + "(" + std::to_string(a[m].s[0]) + "," + std::to_string(a[m].s[1]) +
                             (f.n > 100 ? "; " + std::to_string(b[m].s[0]) + "," + std::to_string(b[m].s[1]) : "") + ")";
      EXPECT_NEAR(out[m].s[0], h.r, 2e-4 * scale) << at;
      EXPECT_NEAR(out[m].s[1], hi, 2e-4 * scale) << at;
      ++compared;
    }
  }
  EXPECT_GT(compared, 600);
  clReleaseKernel(k);
  clReleaseMemObject(ma);
  clReleaseMemObject(mb);
  clReleaseMemObject(mo);
  clReleaseProgram(prog);
}

// Whole kernels as the compiler assembles them build: method texts (also with
// the parameters of a run without -par), a method text with a
// variable, a command-line formula with numbers, parts and a real power, and
// the v_ forms.
TEST(FormulaKernelLibrary, AssembledKernelsBuild) {
  Device D;
  if (!D.ok()) GTEST_SKIP() << "no OpenCL device";
  struct Case {
    int t;
    const char* cmfu;
    double test;
  } cases[] = {
      {2715, nullptr, 0},
      {2800, "a=z.r^2*z;b=c_sin(a)*z.i;z=c_cotan(z)/b-2.5+zp1*cc+z.r", 5},
      {2800, "z=v_sin(z)+v_sqr(z)+v_cotanh(z)+v_cabs(z)+v_conj(z)+v_cube(z)+v_flip(z)", 3},
      // parts of real values; a long chain (computed in steps)
      {2800, "z=(2).r*z+(1e-3).r*(z.r).i+c_sin(z).r", 0},
      // built-ins on whole numbers
      {2800, "z=v_abs(2)*z+v_sin(2)+v_cotan(2)*v_log10(z.r)+v_sqr(3)", 0},
      // numbers with a point next to pairs
      {2800, "z=v_cube(0.5)^2+v_sqr(2.5e-1)*z.r*1.5+v_sin(2*3-1)+v_cube(z.r*0.5)", 0},
      {2800, nullptr, 0},
      // method texts with the parameters a run without -par gives them
      {2713, nullptr, 0},
      {2717, nullptr, 0},
      {2718, nullptr, 0},
      {2719, nullptr, 0},
  };
  std::string chain = "z";
  for (int k = 0; k < 700; ++k) chain += "+z*c";
  for (const Case& c : cases) {
    auto S = std::make_unique<DrawState>();
    loadFractalMethods(*S);
    S->t = c.t;
    S->FractCombo3 = c.t == 2715 || c.t == 2713;
    S->fpar7 = 1, S->fpar8 = 12, S->fpar9 = 26, S->fpar10 = 14;
    if (c.t >= 2717) S->fpar1 = -0.1818, S->fpar2 = -1.935;  // drawn at random, naming no function
    S->test = c.test;
    const char* text = c.t == 2800 && !c.cmfu ? chain.c_str() : c.cmfu;
    if (text) {
      std::string cmfu, err;
      ASSERT_TRUE(userFormulaFromOption(text, cmfu, err)) << err;
      S->cmfu = cmfu;
    }
    FormulaParser(*S);
    std::string log;
    cl_program p = D.build(kernelSource(*S), log);
    EXPECT_NE(p, nullptr) << (text ? text : "method text") << " " << c.t << "\n" << kernelSource(*S) << "\n" << log;
    if (p) clReleaseProgram(p);
    luaStop(*S);
  }
}

}  // namespace

// The OpenCL renderer on the real runtime (POCL here): device listing and
// context, checked calls, kernel build and its failure, the division of rows
// into jobs, the pipelined row loop drawing into a gd image, the text form;
// the formula compiler's kernels against the host library and the host's
// counts; whole runs with and without a usable device.
#include <gd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "ext/lua_complex.hpp"
#include "ext/lua_glue.hpp"
#include "gpu/formula.hpp"
#include "gpu/opencl.hpp"
#include "methods/fractal.hpp"
#include "methods/fractal_lanes.hpp"
#include "methods/vorlfun.hpp"
#include "methods/vorlfunc.hpp"
#include "host/output.hpp"
#include "tests/test_support.hpp"

namespace {

// The kernel cache of the runtime goes into a folder of this test program.
struct PoclCache : ::testing::Environment {
  std::string dir;
  void SetUp() override {
    dir = makeTempDir("pocl-cache");
    setenv("POCL_CACHE_DIR", dir.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};
const auto* const kPoclCache = ::testing::AddGlobalTestEnvironment(new PoclCache);

// A kernel of the renderer's interface, put together as the formula compiler
// does: library, head, declarations, start, step, escape test, end.
std::string juliaKernel(const std::string& lib, const std::string& step, const std::string& bailout) {
  return lib +
         "__kernel void FractJulia(__global const float* input, __global unsigned int* output, const unsigned int "
         "count,\n  __global float* xreal, __global float* yreal, __global float* x2real, __global float* y2real,\n "
         " unsigned int jobIoffset)\n{\n float xabs, ord, abs2, ord2, old_x, bailchk;\n int colorf=0;\n int "
         "test=input[8];\n float bailout=input[5];\n int i = get_global_id(0)+jobIoffset; /* +input[13]; */\n if( i < "
         "count ) {\n float2 z, c, p1, p2, cc, zp, zp1;\n" +
         " p2.x=input[12]; p2.y=input[13]; " +
         " if( input[11] == 1 ) {\n  xabs=input[3]; ord=input[4]; c.x=input[0]+input[2]*i; c.y=input[1]; }\n else { "
         "c.x=input[3]; c.y=input[4]; xabs=input[0]+input[2]*i; ord=input[1]; }\n p1.x=input[9]; p1.y=input[10]; "
         "cc.x=xabs; cc.y=ord; zp.x=0; zp.y=0;\n do { colorf = colorf + 1;\n" +
         step + "\n  abs2=xabs*xabs; ord2=ord*ord;\n  if( colorf == input[6] ) bailchk=1;\n  else { " + bailout +
         "} " +
         "\n} while( bailchk <= 0 );\n output[i] = colorf; xreal[i] = xabs; yreal[i] = ord; x2real[i] = abs2; "
         "y2real[i] = ord2;\n }\n}\n";
}

// z -> z^2 + c (start mode 1: z from (ix, iy), c the pixel), modulus test.
std::string mandelKernel() {
  return juliaKernel(" float2 c_sqr(float2 x1) { float2 r; r.x = x1.x*x1.x - x1.y*x1.y; r.y = 2*x1.x*x1.y; return r; }\n",
                     " z.x=xabs; z.y=ord; z=c_sqr(z); xabs = z.x + c.x; ord = z.y + c.y; ",
                     "bailchk=abs2+ord2-bailout;");
}

// Writes fixed values: count 7, iterate (12.345678, 1e20), or a NaN real part
// when input[7] is 1.
std::string fixedKernel() {
  return "__kernel void FractJulia(__global const float* input, __global unsigned int* output, const unsigned int "
         "count,\n  __global float* xreal, __global float* yreal, __global float* x2real, __global float* y2real,\n "
         " unsigned int jobIoffset)\n{ int i = get_global_id(0)+jobIoffset; if (i < count) { output[i] = 7; "
         "xreal[i] = input[7] == 1 ? NAN : 12.345678f; yreal[i] = 1e20f; x2real[i] = 0; y2real[i] = 0; } }\n";
}

double rowOf(DrawState& S) { return S.z + 20; }

// A drawing state with the device opened for rows of `width` pixels, a gd
// image, a colour table and a y operation (row = ring + 20).
struct Renderer {
  std::unique_ptr<DrawState> S = std::make_unique<DrawState>();
  gdImagePtr im = nullptr;
  explicit Renderer(double width, int maxiter = 64, bool withImage = true) {
    S->UseCL = true;
    S->screensize = width;
    S->t = 1;
    S->yord.set(1, rowOf);
    S->fract = true;
    S->maxiter = maxiter;
    S->colorR = maxiter;
    S->colorA.assign(maxiter + 1, NAN);
    for (int n = 1; n <= maxiter; ++n) S->colorA[n] = gdTrueColor(n, 255 - n, 100);
    if (withImage) {
      im = gdImageCreateTrueColor(static_cast<int>(width) + 2, 60);
      gdImageAlphaBlending(im, 0);
      gdImageFilledRectangle(im, 0, 0, gdImageSX(im) - 1, gdImageSY(im) - 1, gdTrueColor(1, 2, 3));
      S->Im = im;
    }
    S->devNamed = true;  // the processor device itself, not the processor's lanes
    clStartup(*S);
  }
  ~Renderer() {
    try {
      clRelease(*S);
    } catch (...) {
    }
    S->Im = nullptr;
    if (im) gdImageDestroy(im);
  }
  // The Mandelbrot plane: columns from xmin by dx, rows from d0 by dy.
  void plane(double xmin, double dx, double d0, double dy) {
    S->xmin = xmin;
    S->c0 = xmin;
    S->dx = dx;
    S->d0 = d0;
    S->dy = dy;
    S->ix = 0;
    S->iy = 0;
    S->bailout = 4;
    S->fractype = 1;
    S->z = 0;
    S->it = 0;
  }
  // Rows as the ring loop hands them over: next ring, next plane row, launch.
  void row() {
    S->z += 1;
    S->d0 += S->dy;
    S->c0 = S->xmin;
    clRow(*S);
  }
  // Builds the kernel; the build's report line is not shown.
  void build(const std::string& source) {
    testing::internal::CaptureStdout();
    clBuildKernels(*S, source);
    testing::internal::GetCapturedStdout();
  }
  int px(int x, int y) const { return gdImageGetPixel(im, x, y); }
  bool rowUntouched(int y) const {
    for (int x = 0; x < gdImageSX(im); ++x)
      if (gdImageGetPixel(im, x, y) != gdTrueColor(1, 2, 3)) return false;
    return true;
  }
};

// Escape count of z -> z^2 + c from 0 in single precision, as the kernel does it.
unsigned hostMandel(float cx, float cy, unsigned limit) {
  float x = 0, y = 0;
  unsigned n = 0;
  for (;;) {
    ++n;
    float nx = x * x - y * y, ny = 2 * x * y;
    x = nx + cx;
    y = ny + cy;
    if (n == limit) return n;
    if (x * x + y * y - 4 > 0) return n;
  }
}

std::string stopMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const VorlError& e) {
    return e.what();
  }
  return "(no stop)";
}

}  // namespace

// ---- work sizes --------------------------------------------------------------------------

TEST(ClWorkSizes, JobsOfARow) {
  struct Case {
    double kernelLimit, deviceLimit, screensize;
    bool half;
    double wku, scrpart, calcsize, jobs, leftover;
    size_t worksize, scrsize;
  } cases[] = {
      // Limit 256, row 1024: four jobs of 252, then one of 16.
      {256, 256, 1024, false, 252, 252, 1024, 5, 16, 252, 252},
      // Limit 1024, row 600: one job of the whole row.
      {1024, 1024, 600, false, 1020, 600, 600, 1, 0, 600, 600},
      // A row of exactly four jobs gets a fifth that lies wholly beyond it.
      {256, 256, 1008, false, 252, 252, 1008, 5, 0, 252, 252},
      // Two work units cover the row: jobs of 504, the rest in a last job.
      {256, 256, 600, false, 252, 504, 600, 2, 96, 252, 504},
      // No kernel limit from the query: the device's.
      {0, 256, 1024, false, 252, 252, 1024, 5, 16, 252, 252},
      // A split image computes half a row and two pixels.
      {4096, 4096, 1440, true, 4092, 722, 722, 1, 0, 722, 722},
      {256, 256, 1440, true, 252, 504, 722, 2, 218, 252, 504},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kernelLimit << " " << c.deviceLimit << " " << c.screensize << " " << c.half);
    ClWorkSizes w = clWorkSizes(c.kernelLimit, c.deviceLimit, c.screensize, c.half);
    EXPECT_EQ(w.wku, c.wku);
    EXPECT_EQ(w.scrpart, c.scrpart);
    EXPECT_EQ(w.calcsize, c.calcsize);
    EXPECT_EQ(w.NumJobs, c.jobs);
    EXPECT_EQ(w.leftover, c.leftover);
    EXPECT_EQ(w.worksize, c.worksize);
    EXPECT_EQ(w.scrsize, c.scrsize);
    // The jobs cover the row.
    EXPECT_GE((w.NumJobs - 1) * w.scrpart + (w.leftover ? w.leftover : w.scrpart), w.calcsize);
  }
}

// ---- device, context and records ------------------------------------------------------------

TEST(ClDevices, RecordsAndContextOfTheListedDevice) {
  auto platforms = vcl::clGetPlatforms();
  ASSERT_FALSE(platforms.empty());
  EXPECT_FALSE(platforms[0].name.empty());
  EXPECT_NE(platforms[0].version.find("OpenCL"), std::string::npos);
  auto devices = vcl::clGetDevices(platforms[0].id);
  ASSERT_FALSE(devices.empty());
  const ClDevice& d = devices[0];
  EXPECT_EQ(d.platform, platforms[0].id);
  EXPECT_GT(d.max_work_group_size, 0);
  const ClInfo* name = vcl::findInfo(d.info, "name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->kind, ClInfo::text);
  EXPECT_FALSE(name->str.empty());
  EXPECT_NE(name->str.back(), '\0');
  const ClInfo* sizes = vcl::findInfo(d.info, "max_work_item_sizes");
  ASSERT_NE(sizes, nullptr);
  EXPECT_EQ(sizes->kind, ClInfo::list);
  EXPECT_EQ(sizes->nums.size(), 3u);
  const ClInfo* type = vcl::findInfo(d.info, "type");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->kind, ClInfo::number);

  // The device's context is made for the device itself: a CPU-only runtime
  // (no GPU type at all) opens as well.
  Renderer r(64);
  ASSERT_TRUE(bool(r.S->UseCL));
  EXPECT_NE(r.S->context, nullptr);
  EXPECT_NE(r.S->queue, nullptr);
  EXPECT_EQ(r.S->devn, static_cast<double>(devices.size()));
  EXPECT_EQ(r.S->work_group_size, d.max_work_group_size);
  EXPECT_EQ(r.S->calcsize, 64);
  EXPECT_EQ(r.S->scrsize, std::vector<size_t>{64});
  EXPECT_EQ(r.S->data.size(), 20u);
  EXPECT_EQ(r.S->results.size(), 64u);
}

TEST(ClDevices, DeviceChoiceFromTheOptions) {
  struct Case {
    std::vector<std::string> args;
    bool on;
    double devidx, devidn;
  } cases[] = {
      {{"vorl", "2711", "100", "20", "2", "64", "x"}, false, 0, 0},
      {{"vorl", "2711", "100", "20", "2", "64", "x", "-gpu"}, true, 0, 0},
      {{"vorl", "2711", "100", "20", "2", "64", "x", "-gpu3"}, true, 2, 0},
      {{"vorl", "2711", "100", "20", "2", "64", "x", "-gpu-2"}, true, 1, 0},
      {{"vorl", "2711", "100", "20", "2", "64", "x", "-gpu0"}, true, 0, 0},
      {{"vorl", "2711", "100", "20", "2", "64", "x", "-gpuall"}, true, 0, -1},
  };
  for (const Case& c : cases) {
    DrawState S;
    S.args.assign(41, std::nullopt);
    for (size_t n = 1; n < c.args.size(); ++n) S.args[n] = c.args[n];
    clGpuOptions(S);
    EXPECT_EQ(bool(S.UseCL), c.on) << c.args.back();
    EXPECT_EQ(S.devidx, c.devidx) << c.args.back();
    EXPECT_EQ(S.devidn, c.devidn) << c.args.back();
  }
  // "all": the parts of a split image take the devices in turn.
  DrawState S;
  S.devidn = -1;
  S.devn = 2;
  const int want[] = {0, 1, 0, 1};
  for (int part = 1; part <= 4; ++part) {
    S.part = part;
    EXPECT_EQ(clDeviceIndex(S), want[part - 1]) << part;
  }
}

TEST(ClDevices, IndexBeyondTheListSwitchesOpenClOff) {
  DrawState S;
  S.UseCL = true;
  S.devidx = 7;
  S.devNamed = true;
  testing::internal::CaptureStdout();
  clStartup(S);
  std::string out = testing::internal::GetCapturedStdout();
  // It says why: the devices there are.
  EXPECT_EQ(out.rfind("Error loading CL device: there is no device 8 (", 0), 0u) << out;
  EXPECT_NE(out.find(" found: 1 "), std::string::npos) << out;
  EXPECT_FALSE(bool(S.UseCL));
  EXPECT_EQ(S.context, nullptr);
}

// A processor device (the only kind here) draws a formula only when it is
// named, or when the processor's lanes would compute three or more of its
// operations lane by lane; the run says once that a formula stays on the
// processor.
TEST(ClDevices, AProcessorDeviceLeavesLaneFormulasToTheProcessor) {
  struct Case {
    const char* formula;
    bool named, fractOutput, processor;
  } cases[] = {
      {"z^2", false, false, true},
      {"z=z*z+c_cabs(z)*0.1", false, false, true},
      {"z^2", true, false, false},
      {"z^2", false, true, false},
      {"c_sin(z)*z", false, false, true},
      {"c_sin(z)*c_log(z)", false, false, true},
      {"c_sin(z)*c_log(z)+c_exp(z)", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    auto S = std::make_unique<DrawState>();
    loadFractalMethods(*S);
    luaStart(*S);
    luaBindComplex(*S);
    S->UseCL = true;
    S->devNamed = c.named;
    S->fractOutput = c.fractOutput;
    S->t = 2800;
    testing::internal::CaptureStdout();
    clStartup(*S);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(bool(S->UseCL)) << out;
    EXPECT_TRUE(bool(S->clOnProcessor));
    std::string cmfu, err;
    ASSERT_TRUE(userFormulaFromOption(c.formula, cmfu, err)) << err;
    S->cmfu = cmfu;
    FormulaParser(*S);
    testing::internal::CaptureStdout();
    const bool first = clLeaveToProcessor(*S), second = clLeaveToProcessor(*S);
    out = testing::internal::GetCapturedStdout();
    const bool lanes = fractal::laneWidth() > 1;
    const ClInfo* units = vcl::findInfo(S->devices[0].info, "max_compute_units");
    const bool oneUnit = units && units->num < 2;  // then even two such functions stay
    EXPECT_EQ(first, (c.processor || (oneUnit && !c.named && !c.fractOutput)) && lanes);
    EXPECT_EQ(second, first);
    if (first) {
      EXPECT_EQ(out.rfind("OpenCL: device 1 (", 0), 0u) << out;
      EXPECT_NE(out.find(" is this processor; the formula runs faster in the processor's own lanes: drawn on the "
                         "processor (-gpu1 draws on the device)\n"),
                std::string::npos)
          << out;
      EXPECT_EQ(out.find("OpenCL", 1), std::string::npos) << "said once: " << out;
    } else {
      EXPECT_EQ(out, "");
    }
    clRelease(*S);
  }
}

// ---- checked calls ---------------------------------------------------------------------------

TEST(ClChecked, MessagesNameTheFunctionAndCode) {
  Renderer r(64);
  ASSERT_TRUE(bool(r.S->UseCL));
  EXPECT_EQ(stopMessage([] { vcl::CHK(CL_INVALID_VALUE); }), "OpenCL error code:\t-30");
  EXPECT_EQ(vcl::CHK(CL_SUCCESS), CL_SUCCESS);
  EXPECT_EQ(stopMessage([] { vcl::clReleaseKernel(nullptr); }), "clReleaseKernel: -48");
  EXPECT_EQ(stopMessage([] { vcl::clReleaseMemObject(nullptr); }), "clReleaseMemObject: -38");
  EXPECT_EQ(stopMessage([] { vcl::clFinish(nullptr); }), "clFinish: -36");
  EXPECT_EQ(stopMessage([&] { vcl::clCreateBuffer(r.S->context, CL_MEM_READ_ONLY, 0); }), "clCreateBuffer: -61");

  TempCwd cwd("cl-checked");
  r.build(mandelKernel());
  EXPECT_EQ(stopMessage([&] { vcl::clCreateKernel(r.S->program, "NoSuchEntry"); }), "clCreateKernel: -46");
  EXPECT_EQ(stopMessage([&] { vcl::clSetKernelArg(r.S->kernel[1], 9, 1.0f); }), "clSetKernelArg: -49");
  std::vector<size_t> g{64}, l{64}, l2{8, 8}, off{0, 0};
  const std::string dims =
      "clEnqueueNDRangeKernel: global_sizes must have the same dimension of local_sizes and global_offsets, unless "
      "global_offsets is nil";
  EXPECT_EQ(stopMessage([&] { vcl::clEnqueueNDRangeKernel(r.S->queue, r.S->kernel[1], nullptr, g, l2, 4096); }), dims);
  EXPECT_EQ(stopMessage([&] { vcl::clEnqueueNDRangeKernel(r.S->queue, r.S->kernel[1], &off, g, l, 4096); }), dims);
  // A work unit that does not divide the job.
  std::vector<size_t> g10{10}, l4{4};
  EXPECT_EQ(stopMessage([&] { vcl::clEnqueueNDRangeKernel(r.S->queue, r.S->kernel[1], nullptr, g10, l4, 4096); }),
            "clEnqueueNDRangeKernel: -54 job size: 10 work unit: 4(4096)");

  auto info = vcl::clGetKernelWorkGroupInfo(r.S->kernel[1], r.S->cldevice);
  const ClInfo* wg = vcl::findInfo(info, "work_group_size");
  ASSERT_NE(wg, nullptr);
  EXPECT_GT(wg->num, 0);
  const ClInfo* cwg = vcl::findInfo(info, "compile_work_group_size");
  ASSERT_NE(cwg, nullptr);
  EXPECT_EQ(cwg->kind, ClInfo::list);
  EXPECT_NE(vcl::findInfo(info, "private_mem_size"), nullptr);
}

// ---- kernel build -------------------------------------------------------------------------------

TEST(ClBuild, WritesTheSourceAndReportsTheJobs) {
  TempCwd cwd("cl-build");
  Renderer r(600);
  ASSERT_TRUE(bool(r.S->UseCL));
  testing::internal::CaptureStdout();
  clBuildKernels(*r.S, mandelKernel());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(readFile("fract.cl"), mandelKernel());
  // A 600-point row goes in work-groups of 64, which the device spreads
  // over its cores; every slot of the rows in flight has its kernel.
  EXPECT_EQ(r.S->NumJobs, 10);
  EXPECT_EQ(r.S->leftover, 0);
  EXPECT_EQ(r.S->worksize, std::vector<size_t>{64});
  EXPECT_EQ(r.S->kernel.size(), 2u);
  EXPECT_EQ(r.S->slots.size(), 16u);
  for (const auto& sl : r.S->slots) EXPECT_NE(sl.kernel, nullptr);
  EXPECT_FALSE(bool(r.S->clDouble));
  EXPECT_EQ(out.rfind(" work unit 64(600)600/10 build time ~", 0), 0u) << out;
  EXPECT_NE(out.find("run time "), std::string::npos);
  // A second build with the same jobs does not repeat the work unit line.
  testing::internal::CaptureStdout();
  clBuildKernels(*r.S, mandelKernel());
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind(" build time ~", 0), 0u) << out;
}

TEST(ClBuild, AKernelThatDoesNotBuildShowsItsLogAndStops) {
  TempCwd cwd("cl-build-fail");
  Renderer r(64);
  ASSERT_TRUE(bool(r.S->UseCL));
  std::string bad = juliaKernel("", " z.x=xabs; z.y=ord; z=c_nosuch(z); xabs = z.x + c.x; ord = z.y + c.y; ",
                                "bailchk=abs2+ord2-bailout;");
  testing::internal::CaptureStdout();
  std::string msg = stopMessage([&] { clBuildKernels(*r.S, bad); });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(msg, "\n clBuildProgram: -11");
  EXPECT_NE(out.find("c_nosuch"), std::string::npos) << out;
  EXPECT_EQ(readFile("fract.cl"), bad);
  // With a formula, the message shows it too, and the image (not the run)
  // stops: a loop goes on with its next method.
  r.S->cmfu = " z=c_nosuch(z); ";
  testing::internal::CaptureStdout();
  try {
    clBuildKernels(*r.S, bad);
    ADD_FAILURE() << "the build should fail";
  } catch (const MethodError& e) {
    EXPECT_EQ(std::string(e.what()), "\n clBuildProgram: -11\n the formula:  z=c_nosuch(z); ");
  }
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("c_nosuch"), std::string::npos) << out;
}

// What the compiler says about a kernel that builds (a warning) stays in its
// log: nothing on standard error, shown with "debug".
TEST(ClBuild, WarningsOfAKernelThatBuildsAreShownOnlyWithDebug) {
  TempCwd cwd("cl-build-warn");
  Renderer r(64);
  ASSERT_TRUE(bool(r.S->UseCL));
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    r.S->DebugInfo = debug;
    // An unused value warns; the comment makes each source new to the kernel cache.
    std::string src = juliaKernel("", std::string(" z.x=xabs; z.y=ord; z; /* ") + (debug ? "debug" : "plain") +
                                          " */ z=c.x+z; xabs = z.x + c.x; ord = z.y + c.y; ",
                                  "bailchk=abs2+ord2-bailout;");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    clBuildKernels(*r.S, src);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.find("warning") != std::string::npos, debug) << out;
  }
}

// ---- rows ----------------------------------------------------------------------------------------

TEST(ClRows, RowsAreDrawnATileAtATime) {
  TempCwd cwd("cl-rows");
  Renderer r(64);
  ASSERT_TRUE(bool(r.S->UseCL));
  r.S->clTileRows = 3;
  r.plane(-2, 3.0 / 64, -1.2, 0.05);
  r.build(mandelKernel());
  clFillInput(*r.S);
  clRowsBegin(*r.S);
  r.row();  // row 21
  EXPECT_EQ(r.S->b, 21);
  r.row();  // row 22
  EXPECT_EQ(r.S->b, 22);
  EXPECT_TRUE(r.rowUntouched(21));
  EXPECT_TRUE(r.rowUntouched(22));
  r.row();  // row 23: the tile is full and drawn
  EXPECT_FALSE(r.rowUntouched(21));
  EXPECT_FALSE(r.rowUntouched(23));
  r.row();  // row 24 waits for the end of the image
  EXPECT_TRUE(r.rowUntouched(24));
  clImageEnd(*r.S);
  EXPECT_FALSE(r.rowUntouched(24));
  EXPECT_FALSE(r.S->clImage);
  // Column k + 1 is the point one step right of the row's start, as on the
  // host; column 0 stays.
  int checked = 0;
  for (int k = 0; k < 64; ++k) {
    const float cx = static_cast<float>(-2.0 + 3.0 / 64) + static_cast<float>(3.0 / 64) * k;
    for (int y = 21; y <= 24; ++y) {
      const float cy = static_cast<float>(-1.2 + 0.05 * (y - 20));
      unsigned n = hostMandel(cx, cy, 64);
      // Points near the set boundary may differ by rounding; compare the rest.
      if (n == hostMandel(cx * 1.0001f, cy * 1.0001f, 64) && n == hostMandel(cx * 0.9999f, cy * 0.9999f, 64)) {
        // Canvas 64: counts below 4 and the inside are left out, as on the host.
        const int want = n < 4 || n == 64 ? gdTrueColor(1, 2, 3) : static_cast<int>(r.S->colorA[n]);
        EXPECT_EQ(r.px(k + 1, y), want) << k << "," << y;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 200);
  EXPECT_EQ(r.px(0, 21), gdTrueColor(1, 2, 3));
}

// The image pass's rule on the device: only the points the host's ring
// draws, counts up to the host's limit, skipped counts left undrawn.
TEST(ClRows, PointsCountsAndSkipRuleOfTheHost) {
  TempCwd cwd("cl-rows-rule");
  Renderer r(64, 200);
  ASSERT_TRUE(bool(r.S->UseCL));
  r.S->colorR = 64;  // a "64+200" pattern: 64 colours, limit 200
  r.plane(-2, 3.0 / 64, -1.2, 0.05);
  r.build(mandelKernel());
  clFillInput(*r.S);
  EXPECT_EQ(r.S->data[6], 200);
  clRowsBegin(*r.S);
  r.S->clRowN = 40;
  for (int k = 0; k < 30; ++k) r.row();
  clImageEnd(*r.S);
  // Canvas size 64 is below 1024: counts below 4 and the limit are skipped.
  int inside = 0, drawn = 0;
  for (int y = 21; y <= 50; ++y) {
    for (int x = 41; x < gdImageSX(r.im); ++x) ASSERT_EQ(r.px(x, y), gdTrueColor(1, 2, 3)) << x << "," << y;
    const float cy = static_cast<float>(-1.2 + 0.05 * (y - 20));
    for (int k = 0; k < 40; ++k) {
      const float cx = static_cast<float>(-2.0 + 3.0 / 64) + static_cast<float>(3.0 / 64) * k;
      const unsigned n = hostMandel(cx, cy, 200);
      if (n != hostMandel(cx * 1.0001f, cy * 1.0001f, 200) || n != hostMandel(cx * 0.9999f, cy * 0.9999f, 200))
        continue;
      if (n < 4 || n == 200) {
        EXPECT_EQ(r.px(k + 1, y), gdTrueColor(1, 2, 3)) << k << "," << y << " count " << n;
        inside += n == 200;
      } else {
        EXPECT_EQ(r.px(k + 1, y), static_cast<int>(r.S->colorA[n])) << k << "," << y;
        ++drawn;
      }
    }
  }
  EXPECT_GT(inside, 20);
  EXPECT_GT(drawn, 100);
}

TEST(ClRows, ATileOfRowsGivesTheCountsOfSingleRows) {
  TempCwd cwd("cl-tiles");
  std::vector<int> pixels[2];
  for (int tile : {1, 7}) {
    SCOPED_TRACE(tile);
    Renderer r(1000, 200);
    ASSERT_TRUE(bool(r.S->UseCL));
    r.S->clTileRows = tile;
    r.plane(-2, 2.6 / 1000, -1.2, 0.04);
    r.build(mandelKernel());
    clFillInput(*r.S);
    clRowsBegin(*r.S);
    for (int k = 0; k < 30; ++k) r.row();
    clImageEnd(*r.S);
    for (int y = 21; y <= 50; ++y)
      for (int x = 0; x < gdImageSX(r.im); ++x) pixels[tile == 7].push_back(r.px(x, y));
  }
  EXPECT_EQ(pixels[0], pixels[1]);
  EXPECT_GT(std::count(pixels[0].begin(), pixels[0].end(), gdTrueColor(1, 2, 3)), 1000);
}

// ---- text form ---------------------------------------------------------------------------------

TEST(ClText, PointTextCutsAndCaps) {
  struct Case {
    double colorf, abs, ord;
    bool cut;
    const char* text;
  } cases[] = {
      {7, static_cast<float>(12.345678), static_cast<float>(1e20), true, "7,12.3456,999999 "},
      {7, 12.345678, -1e20, true, "7,12.3456,-999999 "},
      {3, 0.5, -0.25, true, "3,0.5,-0.25 "},
      {3, -0.00001, 100.123456, true, "3,-0.0001,100.123456 "},
      {5, NAN, 2e30, true, "5,0,2e+30 "},
      {5, 2000000, 1, true, "5,2000000,1 "},
      {5, 2000000, 1e7 * 1e7, false, "5,999999,999999 "},
      {9, INFINITY, -INFINITY, false, "9,inf,-inf "},
      {64, 12.345678, 1.5, false, "64,12.345678,1.5 "},
  };
  for (const Case& c : cases) EXPECT_EQ(clPointText(c.colorf, c.abs, c.ord, c.cut), c.text);
}

TEST(ClText, TextPartAndValueFileFromTheDevice) {
  TempCwd cwd("cl-text");
  Renderer r(4, 64, false);
  ASSERT_TRUE(bool(r.S->UseCL));
  r.plane(0, 1, 0, 1);
  r.build(fixedKernel());
  r.S->filedout = std::fopen("part.txt", "w");
  r.S->fractfile = std::fopen("image.fract", "w");
  clFillInput(*r.S);
  clRowsBegin(*r.S);
  r.row();
  r.S->data[7] = 1;  // the second row's real parts are not numbers
  r.row();
  clImageEnd(*r.S);
  std::fclose(r.S->filedout);
  r.S->filedout = nullptr;
  EXPECT_EQ(r.S->fractfile, nullptr);
  // The last row, drawn when the image ends, is on a line of its own.
  EXPECT_EQ(readFile("part.txt"), "7,12.3456,999999 7,12.3456,999999 7,12.3456,999999 7,12.3456,999999 \n"
                                  "7,0,1.0000000200409e+20 7,0,1.0000000200409e+20 7,0,1.0000000200409e+20 "
                                  "7,0,1.0000000200409e+20 ");
  EXPECT_EQ(readFile("image.fract"), "7,12.3456,1.0000000200409e+20 7,12.3456,1.0000000200409e+20 "
                                     "7,12.3456,1.0000000200409e+20 7,12.3456,1.0000000200409e+20 \n"
                                     "7,nan,1.0000000200409e+20 7,nan,1.0000000200409e+20 "
                                     "7,nan,1.0000000200409e+20 7,nan,1.0000000200409e+20 \n");
}

// ---- kernels of the formula compiler against the host ------------------------------------------

namespace {

std::string replaceAllText(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// A kernel that applies every library function (1-27) and operator (1-5) to
// a table of points (the library texts come before it).
std::string libraryKernel() {
  std::string s = "\n__kernel void Lib(__global const float2* in, __global float2* out, const unsigned int n) {\n"
                  " int i = get_global_id(0); if (i >= n) return;\n float2 x = in[i], y = in[(i + 1) % n];\n"
                  " __global float2* o = out + 32 * i;\n";
  for (int f = 1; f <= 27; ++f) {
    const std::string name = mfns[f];
    s += " o[" + std::to_string(f - 1) + "] = " + (name == "ident" ? std::string("x") : "c_" + name + "(x)") + ";\n";
  }
  for (int op = 1; op <= 5; ++op) s += " o[" + std::to_string(26 + op) + "] = c_" + mfos[op] + "(x, y);\n";
  return s + "}\n";
}

// Host value as a pair; a plain number is (v, 0).
std::pair<double, double> pairOf(const Cx& c) { return {c.r, c.pair ? c.i : 0.0}; }

bool close(double kernel, double host) {
  if (std::isnan(host)) return std::isnan(kernel);
  if (std::isinf(host)) return std::isinf(kernel) || std::fabs(kernel) > 1e30;
  return std::fabs(kernel - host) <= 2e-4 * std::max(1.0, std::fabs(host));
}

// Method t with functions and operators for its placeholders; the constant
// of the iteration is the pair p2 wherever the formula mentions p2, so that
// the host's steps and the kernel add the same pair.
void setMethod(DrawState& S, int t) {
  S.t = t;
  S.yord.set(t, rowOf);
  S.EarlyBail = false;
  S.FractCombo = S.FractCombo2 = S.FractCombo3 = false;
  S.MirrorQuater = false;
  S.fractype = 2;
  S.fractN = 2;
  S.fractS = 4;
  S.k = 15;
  S.l = 50;
  const std::string& text = S.cmf[t];
  const bool combo3 = t == 2710 || t == 2711 || t == 2712 || t == 2713 || t == 2715;
  S.fpar1 = 1;  // sin
  S.fpar3.reset();
  if (text.find("op1") != std::string::npos) S.fpar3 = 3;  // mul
  S.fpar5.reset();
  S.fpar6.reset();
  if (combo3) {
    S.fpar2 = 0.2;  // p1 = (1, 0.2)
  } else {
    S.fpar2 = 15;  // sqr
    S.fpar5 = 18;  // exp
    S.fpar6 = 5;   // cos
  }
  S.fpar7 = 1;    // sin / add
  S.fpar8 = 2;    // sinh / sub
  S.fpar9 = 16;   // sqrt
  S.fpar10 = 18;  // exp
  S.ix = 0.3;
  S.iy = -0.2;
  S.displayPars = false;
  fractPar(S);
  if (text.find("p2") != std::string::npos) {
    S.ix = S.k3;
    S.iy = 0;
    fractPar(S);
  }
  S.cmfu.reset();
  S.xmin = -1.8;
  S.dx = 3.6 / 96;
  S.d0 = 0.37;
}

// Count of the x operation of method t at column k (+ a fraction of a column):
// the point one step right of xmin + dx k, as the kernel's point k.
double hostCount(DrawState& S, int t, double k) {
  S.c0 = S.xmin + S.dx * k;
  S.d0 = 0.37;
  S.a = 0;
  double out = 0;
  std::string err;
  callOp(S, S.abssis, t, out, err);
  return S.colorf;
}

// One program for the whole suite (a build takes seconds): the whole kernel
// library, the table kernel "Lib" and the kernels of methods 2706-2719 as
// "FractJulia<t>".
class ClKernel : public ::testing::Test {
 protected:
  static inline std::unique_ptr<Renderer> r;
  static inline cl_program prog = nullptr;
  static inline std::string buildLog;
  static inline std::unique_ptr<TempCwd> cwd;

  static void SetUpTestSuite() {
    cwd = std::make_unique<TempCwd>("cl-kernel");
    r = std::make_unique<Renderer>(96, 120, false);
    DrawState& S = *r->S;
    if (!S.UseCL) return;
    luaStart(S);
    luaBindComplex(S);
    loadCatalogue(S);
    std::string src;
    for (int i = 1; i <= kFormulaNames; ++i) src += formulaNames[i].cfns;
    src += libraryKernel();
    for (int t = 2706; t <= 2719; ++t) {
      setMethod(S, t);
      FormulaParser(S);
      std::string k = kernelSource(S).substr(S.cFuns.size());
      src += replaceAllText(k, "FractJulia", "FractJulia" + std::to_string(t));
    }
    const char* text = src.c_str();
    size_t len = src.size();
    cl_int err = CL_SUCCESS;
    prog = clCreateProgramWithSource(S.context, 1, &text, &len, &err);
    if (err == CL_SUCCESS && clBuildProgram(prog, 0, nullptr, nullptr, nullptr, nullptr) == CL_SUCCESS) return;
    buildLog.assign(100000, '\0');
    if (prog) clGetProgramBuildInfo(prog, S.cldevice, CL_PROGRAM_BUILD_LOG, buildLog.size(), buildLog.data(), nullptr);
    buildLog = buildLog.c_str();
    buildLog += " (build failed)";
  }
  static void TearDownTestSuite() {
    if (prog) clReleaseProgram(prog);
    prog = nullptr;
    if (r) luaStop(*r->S);
    r.reset();
    cwd.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(bool(r->S->UseCL));
    ASSERT_TRUE(buildLog.empty()) << buildLog;
  }
};

}  // namespace

TEST_F(ClKernel, LibraryAgreesWithTheHostLibrary) {
  DrawState& S = *r->S;
  // Pairs away from branch cuts and poles, and plain numbers (imaginary part
  // 0) inside and outside the real domains of asin, acos, acosh, atanh, log.
  const std::vector<std::pair<float, float>> points = {
      {0.3f, 0.4f},  {-0.7f, 0.2f}, {1.3f, -0.6f}, {-0.2f, -1.1f}, {0.9f, 0.05f},
      {0.5f, 0.0f},  {2.0f, 0.0f},  {1.5f, 0.0f},  {0.25f, 0.0f},  {-1.25f, 0.75f},
  };
  const unsigned n = static_cast<unsigned>(points.size());
  cl_kernel k = vcl::clCreateKernel(prog, "Lib");
  std::vector<float> in;
  for (auto [x, y] : points) {
    in.push_back(x);
    in.push_back(y);
  }
  std::vector<float> out(2 * 32 * n);
  cl_mem bin = vcl::clCreateBuffer(S.context, CL_MEM_READ_ONLY, in.size() * sizeof(float));
  cl_mem bout = vcl::clCreateBuffer(S.context, CL_MEM_WRITE_ONLY, out.size() * sizeof(float));
  vcl::CHK(clEnqueueWriteBuffer(S.queue, bin, CL_TRUE, 0, in.size() * sizeof(float), in.data(), 0, nullptr, nullptr));
  vcl::clSetKernelArg(k, 0, bin);
  vcl::clSetKernelArg(k, 1, bout);
  vcl::clSetKernelArg(k, 2, n);
  std::vector<size_t> g{n}, l{n};
  vcl::clEnqueueNDRangeKernel(S.queue, k, nullptr, g, l, S.work_group_size);
  vcl::CHK(clEnqueueReadBuffer(S.queue, bout, CL_TRUE, 0, out.size() * sizeof(float), out.data(), 0, nullptr, nullptr));
  vcl::clReleaseMemObject(bin);
  vcl::clReleaseMemObject(bout);
  vcl::clReleaseKernel(k);

  auto host = [](float x, float y) { return y == 0 ? cxReal(x) : cxPair(x, y); };
  for (unsigned i = 0; i < n; ++i) {
    const Cx x = host(points[i].first, points[i].second);
    const Cx y = host(points[(i + 1) % n].first, points[(i + 1) % n].second);
    for (int slot = 0; slot < 32; ++slot) {
      Cx want;
      const bool isOp = slot >= 27;
      if (isOp)
        cxOp(slot - 26, x, y, want);
      else
        cxFun(slot + 1, x, want);
      const char* name = isOp ? mfos[slot - 26] : mfns[slot + 1];
      // The kernel's log of a negative plain number is no number (the host
      // takes the complex logarithm there).
      if (!isOp && std::string(name).find("log") != std::string::npos && !x.pair && x.r < 0) continue;
      auto [wr, wi] = pairOf(want);
      const float kr = out[2 * (32 * i + slot)], ki = out[2 * (32 * i + slot) + 1];
      EXPECT_TRUE(close(kr, wr) && close(ki, wi))
          << name << "(" << points[i].first << "," << points[i].second << ")"
          << (isOp ? " with the next point" : "") << ": kernel (" << kr << "," << ki << ") host (" << wr << ","
          << wi << ")";
    }
  }
}

// Every formula method's kernel against the host: its own steps in the
// catalogue where they compute the formula text, and for every method the
// host form of the same text (evaluated as a formula from the command line
// would be). Columns whose host count changes when the point moves by a
// twentieth of a column lie near a boundary and are left out.
TEST_F(ClKernel, MethodsWithAFormulaCountAsOnTheHost) {
  DrawState& S = *r->S;
  // Methods whose steps in the catalogue compute their formula text.
  const std::vector<int> sameSteps = {2706, 2707, 2711, 2713, 2719};
  for (int t = 2706; t <= 2719; ++t) {
    SCOPED_TRACE(t);
    setMethod(S, t);
    clFillInput(S);
    vcl::CHK(clEnqueueWriteBuffer(S.queue, S.input, CL_TRUE, 0, 80, S.data.data(), 0, nullptr, nullptr));
    cl_kernel k = vcl::clCreateKernel(prog, ("FractJulia" + std::to_string(t)).c_str());
    vcl::clSetKernelArg(k, 0, S.input);
    vcl::clSetKernelArg(k, 1, S.output[0]);
    vcl::clSetKernelArg(k, 2, cl_uint(96));
    vcl::clSetKernelArg(k, 3, S.xoutput[0]);
    vcl::clSetKernelArg(k, 4, S.youtput[0]);
    vcl::clSetKernelArg(k, 5, S.x2output[0]);
    vcl::clSetKernelArg(k, 6, S.y2output[0]);
    vcl::clSetKernelArg(k, 7, cl_uint(0));
    std::vector<size_t> g{96}, l{96};
    vcl::clEnqueueNDRangeKernel(S.queue, k, nullptr, g, l, S.work_group_size);
    std::vector<unsigned> kernel(96);
    vcl::CHK(clEnqueueReadBuffer(S.queue, S.output[0], CL_TRUE, 0, 96 * sizeof(unsigned), kernel.data(), 0, nullptr,
                                 nullptr));
    vcl::clReleaseKernel(k);

    auto compare = [&](int op, const char* what) {
      int compared = 0, equal = 0;
      std::string diffs;
      for (int c = 0; c < 96; ++c) {
        const double n = hostCount(S, op, c);
        if (n != hostCount(S, op, c + 0.05) || n != hostCount(S, op, c - 0.05)) continue;
        ++compared;
        if (kernel[c] == n)
          ++equal;
        else
          diffs += " " + std::to_string(c) + ":" + std::to_string(kernel[c]) + "/" + numText(n);
      }
      EXPECT_GE(compared, 30) << what;
      EXPECT_EQ(equal, compared) << what << " column:kernel/host" << diffs << "\n" << S.formula;
    };
    if (std::find(sameSteps.begin(), sameSteps.end(), t) != sameSteps.end()) compare(t, "catalogue steps");
    // The host form of the same text.
    S.cmfu = S.cmf[t];
    FormulaParser(S);
    compare(2800, "host formula");
    S.cmfu.reset();
  }
}

// ---- whole runs ----------------------------------------------------------------------------------

namespace {

const std::vector<std::string> k2711 = {"2711",      "100",        "20",        "2",          "64", "x",
                                        "-par7=sin", "-par8=sqrt", "-par9=log", "-par10=exp", "-seed=3"};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// A run with one environment variable set for it (empty name: none).
RunResult runWithEnv(const std::string& dir, const std::vector<std::string>& args, const std::string& name,
                     const std::string& value) {
  if (!name.empty()) setenv(name.c_str(), value.c_str(), 1);
  RunResult r = runVorl(dir, args, "", 120);
  if (!name.empty()) unsetenv(name.c_str());
  return r;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  size_t p = 0;
  for (size_t q; (q = text.find('\n', p)) != std::string::npos; p = q + 1) out.push_back(text.substr(p, q - p));
  if (p < text.size()) out.push_back(text.substr(p));
  return out;
}

int records(const std::string& line) {
  int n = 0;
  for (char ch : line) n += ch == ' ';
  return n;
}

}  // namespace

// Without a device (no runtime found, or a device number beyond the list)
// the start-up says so and the image is drawn on the host, exactly as
// without the option.
TEST(ClRun, WithoutAUsableDeviceTheHostDraws) {
  TempCwd host("cl-run-host");
  RunResult h = runVorl(host.dir.string(), k2711, "", 120);
  ASSERT_EQ(h.status, 0) << h.err;
  const std::string image = readFile(host.dir.string() + "/images/vorl1.jpg");
  ASSERT_FALSE(image.empty());
  const std::string empty = makeTempDir("cl-no-icd");
  struct Case {
    std::vector<std::string> extra;
    std::string envName, envValue;
    std::string said;  // why there is no device
  } cases[] = {
      {{"-cl"}, "OCL_ICD_VENDORS", empty, "Error loading CL device: no OpenCL platform (clGetPlatformIDs: -1001)\n"},
      {{"-gpu"}, "OCL_ICD_VENDORS", empty + "/none", "Error loading CL device: no OpenCL platform (clGetPlatformIDs: "},
      {{"-gpu9"}, "", "", "Error loading CL device: there is no device 9 ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra[0] + " " + c.envValue);
    TempCwd cwd("cl-run-nodev");
    RunResult r = runWithEnv(cwd.dir.string(), plus(k2711, c.extra), c.envName, c.envValue);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("work unit"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(cwd.dir / "fract.cl"));
    // The same picture (the files differ in their recipes: the arguments).
    EXPECT_EQ(differingPixels(host.dir.string() + "/images/vorl1.jpg", cwd.dir.string() + "/images/vorl1.jpg"), 0);
  }
  std::filesystem::remove_all(empty);
}

// Rows on the device: the build report, the kernel source, the image and
// one line of values per row in the value file.
TEST(ClRun, RowsOnTheDeviceWithTheirValueFile) {
  TempCwd cwd("cl-run");
  RunResult r = runVorl(cwd.dir.string(), plus(k2711, {"-cl", "-gpu1", "-fractoutput"}), "", 120);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" work unit 64(890)890/14 build time ~"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("run time  - "), std::string::npos) << r.out;
  const std::string cl = readFile("fract.cl");
  EXPECT_NE(cl.find("__kernel void FractJulia("), std::string::npos);
  EXPECT_NE(cl.find("z=c_exp(c_div(p1,c_log(c_sqr(c_sqrt(c_mul(p2,c_sin(z)))))));"), std::string::npos);
  EXPECT_FALSE(readFile("images/vorl1.jpg").empty());
  auto lines = linesOf(readFile("images/vorl1.fract"));
  ASSERT_GT(lines.size(), 100u);
  // Every row has the points of the host's row (628 of the 890 columns).
  for (const std::string& l : lines) ASSERT_EQ(records(l), 628) << l.substr(0, 200);
  // Counts lie within 1..64.
  for (const std::string& rec : {lines[0].substr(0, lines[0].find(' ')), lines.back().substr(0, lines.back().find(' '))}) {
    double n = std::stod(rec.substr(0, rec.find(',')));
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 64);
  }
}

// A formula from the command line takes any fractal method to the device.
TEST(ClRun, AUserFormulaTakesAnyFractalMethodToTheDevice) {
  TempCwd cwd("cl-run-user");
  RunResult r = runVorl(cwd.dir.string(), {"1850", "100", "20", "2", "64", "x", "-cl:z=c_sqr(z)", "-gpu1", "-seed=3"}, "", 120);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" work unit 64(890)890/14"), std::string::npos) << r.out;
  EXPECT_NE(readFile("fract.cl").find(" z.x=xabs; z.y=ord; z=c_sqr(z); xabs = z.x + c.x; ord = z.y + c.y; "),
            std::string::npos);
  EXPECT_FALSE(readFile("images/vorl1.jpg").empty());
}

// ---- precision --------------------------------------------------------------------------------------

// The double form of a kernel is the kernel with its single-precision types
// written as double and the pragma line first, nothing else; a device
// without double precision, or -clfloat, keeps the formula compiler's text.
TEST(ClPrecision, DoubleFormOfTheKernelText) {
  TempCwd cwd("cl-double-text");
  Renderer r(96);
  ASSERT_TRUE(bool(r.S->UseCL));
  DrawState& S = *r.S;
  luaStart(S);
  luaBindComplex(S);
  loadCatalogue(S);
  setMethod(S, 2711);
  FormulaParser(S);
  const std::string single = kernelSource(S);
  const std::string dbl = kernelDoubleText(single);
  ASSERT_EQ(dbl.rfind("#pragma OPENCL EXTENSION cl_khr_fp64 : enable\n", 0), 0u);
  std::string back = dbl.substr(std::string(kFp64Pragma).size());
  EXPECT_EQ(replaceAllText(back, "double", "float"), replaceAllText(single, "0.0f", "0.0"));
  EXPECT_NE(back.find("__global const double* input"), std::string::npos);
  EXPECT_NE(back.find("double2 z, c, p1, p2, cc, zp, zp1;"), std::string::npos);
  EXPECT_NE(back.find("return (double2)("), std::string::npos);
  EXPECT_EQ(back.find("float"), std::string::npos);
  // Only whole words change; constants lose their single-precision suffix.
  EXPECT_EQ(kernelDoubleText("floats float2x as_float(float) (float2) 0.0f 1e20f 2.5e-3F 0x1f x1f"),
            std::string(kFp64Pragma) + "floats float2x as_float(double) (double2) 0.0 1e20 2.5e-3 0x1f x1f");
  // POCL has double precision; -clfloat keeps the text as it is.
  // The double kernel also carries the host's early-inside test: a
  // declaration before the loop and the test after the step, nothing else.
  const std::string early = kernelEarlyText(dbl);
  const std::string decl = " int colorn10 = -(int)input[14]; int prbchk = 0; double ordp = 0;\n";
  const size_t d = early.find(decl);
  ASSERT_NE(d, std::string::npos);
  std::string without = early;
  without.erase(d, decl.size());
  const size_t t = without.find("\n  if( input[17] > 0 ) { colorn10");
  const size_t e = without.find("\n  abs2=xabs*xabs;", t);
  ASSERT_NE(t, std::string::npos);
  ASSERT_NE(e, std::string::npos);
  without.erase(t, e - t);
  EXPECT_EQ(without, dbl);
  EXPECT_TRUE(clUsesDouble(S));
  EXPECT_EQ(clKernelText(S), early);
  S.clFloat = true;
  EXPECT_FALSE(clUsesDouble(S));
  EXPECT_EQ(clKernelText(S), single);
  luaStop(S);
}

// The double kernel counts as the host does in double, point for point.
TEST(ClPrecision, TheDoubleKernelCountsAsTheHostInDouble) {
  TempCwd cwd("cl-double-rows");
  Renderer r(300, 500, true);
  ASSERT_TRUE(bool(r.S->UseCL));
  r.plane(-2, 2.6 / 300, -1.2, 2.4 / 40);
  r.build(kernelDoubleText(mandelKernel()));
  ASSERT_TRUE(bool(r.S->clDouble));
  clFillInput(*r.S);
  clRowsBegin(*r.S);
  for (int k = 0; k < 39; ++k) r.row();
  clImageEnd(*r.S);
  auto count = [](double cx, double cy) {
    double x = 0, yy = 0;
    unsigned n = 0;
    for (;;) {
      ++n;
      const double nx = x * x - yy * yy, ny = 2 * x * yy;
      x = nx + cx;
      yy = ny + cy;
      if (n == 500 || x * x + yy * yy - 4 > 0) return n;
    }
  };
  // Points whose count changes when they move by 1e-12 lie on a boundary
  // (the device may fuse multiplications and additions); the rest agree.
  int compared = 0;
  double cy = -1.2;
  for (int y = 21; y <= 59; ++y) {
    cy += 2.4 / 40;
    for (int k = 0; k < 300; ++k) {
      const double cx = (-2 + 2.6 / 300) + (2.6 / 300) * k;
      const unsigned n = count(cx, cy);
      if (n != count(cx + 1e-12, cy + 1e-12) || n != count(cx - 1e-12, cy - 1e-12)) continue;
      // Canvas 300: counts below 4 and the inside are not drawn.
      const int want = n < 4 || n == 500 ? gdTrueColor(1, 2, 3) : static_cast<int>(r.S->colorA[n]);
      ASSERT_EQ(r.px(k + 1, y), want) << k << "," << y << " count " << n;
      ++compared;
    }
  }
  EXPECT_GT(compared, 300 * 39 * 95 / 100);
}

// ---- the same picture with and without a device -------------------------------------------------

namespace {

// Share of equal pixels of two PNG files (0 when either cannot be read or
// their sizes differ).
double equalShare(const std::string& a, const std::string& b, long* differing = nullptr) {
  Img ia = readImageFile(a), ib = readImageFile(b);
  if (!ia || !ib || gdImageSX(ia.get()) != gdImageSX(ib.get()) || gdImageSY(ia.get()) != gdImageSY(ib.get())) return 0;
  long same = 0, all = 0;
  for (int y = 0; y < gdImageSY(ia.get()); ++y)
    for (int x = 0; x < gdImageSX(ia.get()); ++x) {
      ++all;
      same += gdImageGetPixel(ia.get(), x, y) == gdImageGetPixel(ib.get(), x, y);
    }
  if (differing) *differing = all - same;
  return static_cast<double>(same) / static_cast<double>(all);
}

}  // namespace

TEST(ClRun, TheDeviceDrawsThePictureOfTheProcessor) {
  const std::string empty = makeTempDir("cl-same-no-icd");
  struct Case {
    std::vector<std::string> args;
    long lit;  // lit pixels of the plane at least
  } cases[] = {
      {{"1850", "100", "20", "2", "64", "x", "-cl:z^2", "-seed=7"}, 20000},
      {{"2700", "100", "20", "2", "64", "x", "-cl:c_sin(z)*z", "-seed=7"}, 20000},
      // Most points of 2711 escape at once or stay inside, which a canvas
      // of this size leaves out.
      {{"2711", "100", "20", "2", "64+300", "x", "-cl", "-par7=sin", "-par8=16", "-par9=log", "-par10=18", "-seed=7"},
       0},
      // Without its function parameters the method's functions are left out
      // on both sides.
      {{"2711", "100", "20", "2", "64", "x", "-cl", "-seed=7"}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[6]);
    TempCwd host("cl-same-host"), dev("cl-same-dev");
    RunResult h = runWithEnv(host.dir.string(), c.args, "OCL_ICD_VENDORS", empty);
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_EQ(h.out.find("work unit"), std::string::npos);
    std::vector<std::string> onDevice = c.args;
    onDevice.push_back("-gpu1");
    RunResult d = runWithEnv(dev.dir.string(), onDevice, "", "");
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find("work unit"), std::string::npos) << d.out;
    EXPECT_EQ(readFile(dev.dir.string() + "/fract.cl").rfind(kFp64Pragma, 0), 0u);
    long differing = 0;
    const double share = equalShare(host.dir.string() + "/vorl.png", dev.dir.string() + "/vorl.png", &differing);
    EXPECT_GE(share, 0.99) << differing << " pixels differ";
    // The picture is not empty: more than the strip and the caption are lit.
    Img im = readImageFile(host.dir.string() + "/vorl.png");
    ASSERT_TRUE(im);
    long lit = 0;
    for (int y = 21; y < gdImageSY(im.get()) - 150; ++y)
      for (int x = 0; x < gdImageSX(im.get()); ++x) lit += gdImageGetPixel(im.get(), x, y) != 0;
    EXPECT_GE(lit, c.lit);
  }
  // -clfloat: the kernel in single precision, as the formula compiler writes it.
  TempCwd f("cl-float");
  RunResult r = runVorl(f.dir.string(), {"1850", "100", "20", "2", "64", "x", "-cl:z^2", "-clfloat", "-gpu1", "-seed=7"}, "", 120);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string cl = readFile(f.dir.string() + "/fract.cl");
  EXPECT_EQ(cl.find("double"), std::string::npos);
  EXPECT_NE(cl.find("__kernel void FractJulia(__global const float* input"), std::string::npos);
  std::filesystem::remove_all(empty);
}

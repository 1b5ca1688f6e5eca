// Whole runs of the program against minimal programs doing the same work,
// side by side in one run:
//  - fractal: "vorl scr1080p1850 100 20 2 64 x" against a bare loop computing
//    the same iteration counts on the same 1440 x 1080 canvas, coloured from a
//    64-entry table and written as the same JPEG (quality 100) and PNG with gd;
//  - curve: "vorl 5 100 30 4 x" (default size) against a program drawing the
//    same points of method 5 and writing the same two files.
// The minimal programs are modes of this executable ("--minimal-fractal",
// "--minimal-curve"); every measurement starts a fresh process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"

extern char** environ;

namespace {

// ---- the minimal programs ---------------------------------------------------------

void writeFiles(gdImagePtr im) {
  mkdir("images", 0777);
  if (FILE* fp = std::fopen("images/vorl1.jpg", "wb")) {
    gdImageJpeg(im, fp, 100);
    std::fclose(fp);
  }
  if (FILE* fp = std::fopen("vorl.png", "wb")) {
    gdImagePng(im, fp);
    std::fclose(fp);
  }
}

// Method 1850 on the 1440 x 1080 canvas: 1100 columns from column 5 and 1000
// rows from row 21, the real-valued iteration z -> (x^2 - y^2 + cx, 3xy + cy)
// with a 10-step probe, the inside test |z|^2 <= 4/7000 after the probe and
// escape at |z|^2 >= 4; 64 colours.
int minimalFractal() {
  const int W = 1440, H = 1080, cols = 1100, rows = 1000, maxiter = 64, axb = 4;
  const double pi = 3.14159265359;
  const double N = 3, S = 4, cutoff = 7000;
  const double k = std::floor(0.41015625 * W) - 200, l = 40;
  const double ix = 0.10204081632653061 + 2 / k, iy = 0.5555555555555556 + 2 / l;
  const double dx = 3.25 / cols, dy = 2.5 / rows;
  const double xmin = -1.75 - dx;
  const double step = 2 * pi / cols;
  int table[maxiter + 1];
  for (int n = 0; n <= maxiter; ++n) table[n] = gdTrueColor((n * 37) & 255, (n * 91) & 255, (255 - n * 4) & 255);
  gdImagePtr im = gdImageCreateTrueColor(W, H);
  gdImageAlphaBlending(im, 0);
  double d0 = -1.25 - dy;
  for (int z = 1; z <= rows; ++z) {
    d0 += dy;
    double c0 = xmin, i = 0;
    for (int it = 0;; ) {
      i += step;
      c0 += dx;
      double x = c0, y = d0, sum = 0;
      int n = 0;
      do {
        ++n;
        double x2 = x * x, y2 = y * y;
        y = N * x * y + iy;
        x = x2 - y2 + ix;
        sum = x2 + y2;
      } while (n < 10 && sum - S < 0);
      if (sum <= S / cutoff) {
        n = maxiter;
      } else {
        while (n < maxiter && sum - S < 0) {
          ++n;
          double x2 = x * x, y2 = y * y;
          y = N * x * y + iy;
          x = x2 - y2 + ix;
          sum = x2 + y2;
        }
      }
      ++it;
      gdImageSetPixel(im, axb + it, z + 20, table[n]);
      if (i >= 2 * pi - 1e-9 || it >= cols) break;
    }
  }
  writeFiles(im);
  gdImageDestroy(im);
  return 0;
}

// Method 5 on the default 890 x 550 canvas: x = R(420 + cos(i + cos i) k +
// cos(j) l), y = R(320 - sin(i + sin i) k - sin(j) l), k = 120, l = 60, step
// 4*pi/628; lines between close points, rows squashed by 1.2, rings until the
// curve closes, at most 1068 (the program draws 1100 less a random 1..64).
int minimalCurve() {
  const double pi = 3.14159265359;
  const double X = 420, Y = 320, k = 320 - 200, l = 60;
  const double step = 4 * pi / 628, stepy = step - step * Y / 200;
  gdImagePtr im = gdImageCreateTrueColor(890, 550);
  auto R = [](double v) { return std::floor(v + 0.5); };
  auto px = [&](double i, double j) { return R(X + std::cos(i + std::cos(i)) * k + std::cos(j) * l); };
  auto py = [&](double i, double j) { return R(Y - std::sin(i + std::sin(i)) * k - std::sin(j) * l); };
  double i = step, j = stepy;
  const double c = px(i, j), d = py(i, j);
  double a = c, b = d;
  int black = gdImageColorResolve(im, 0, 0, 0);
  for (int z = 1; z <= 1068; ++z) {
    int col = gdImageColorResolve(im, (z * 5) & 255, 177 - (z & 127), 190 - (z & 127));
    i = 0;
    do {
      i += step;
      j += stepy;
      double a1 = a, b1 = b;
      a = px(i, j);
      b = py(i, j);
      if (std::fabs(a1 - a) <= X && std::fabs(b1 - b) <= Y)
        gdImageLine(im, static_cast<int>(a1), static_cast<int>(std::floor(b1 / 1.2)), static_cast<int>(a),
                    static_cast<int>(std::floor(b / 1.2)), col);
      gdImageSetPixel(im, static_cast<int>(a), static_cast<int>(std::floor(b / 1.2)), black);
    } while (i < 2 * pi - 1e-9);
    if (a == c && b == d) break;
  }
  writeFiles(im);
  gdImageDestroy(im);
  return 0;
}

// ---- measuring whole processes ------------------------------------------------------

std::string selfPath;
std::string workDir;

// Runs a program in the work folder with its output discarded; seconds taken.
double runProcess(const std::vector<std::string>& argv) { return runTimed(argv, workDir).wall; }

void runPair(benchmark::State& state, const std::vector<std::string>& vorlArgs, const char* minimalMode) {
  std::vector<std::string> vorl = {VORL_EXE};
  vorl.insert(vorl.end(), vorlArgs.begin(), vorlArgs.end());
  std::vector<std::string> minimal = {selfPath, minimalMode};
  double tv = 0, tm = 0;
  int n = 0;
  for (auto _ : state) {
    double m = runProcess(minimal);
    double v = runProcess(vorl);
    if (m < 0 || v < 0) {
      state.SkipWithError("a process failed");
      return;
    }
    tm += m;
    tv += v;
    ++n;
    state.SetIterationTime(v);
  }
  if (n) {
    state.counters["vorl_ms"] = 1000 * tv / n;
    state.counters["minimal_ms"] = 1000 * tm / n;
    state.counters["ratio"] = tv / tm;
  }
}

void BM_FractalRun(benchmark::State& state) {
  runPair(state, {"scr1080p1850", "100", "20", "2", "64", "x"}, "--minimal-fractal");
}
BENCHMARK(BM_FractalRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_CurveRun(benchmark::State& state) { runPair(state, {"5", "100", "30", "4", "x"}, "--minimal-curve"); }
BENCHMARK(BM_CurveRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--minimal-fractal") return minimalFractal();
  if (argc >= 2 && std::string(argv[1]) == "--minimal-curve") return minimalCurve();
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  selfPath = n > 0 ? std::string(buf, n) : std::string(argv[0]);
  return runInTempDir(argc, argv, "e2e", workDir);
}

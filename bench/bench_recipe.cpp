// Recipes and the gallery:
//  - write: an 890 x 550 image written as JPEG (quality 100) and PNG the way
//    the program writes them (WriteJpeg/WritePng with a recipe), against the
//    same files written by gd straight to the file without one; the
//    difference is the recipe's cost per image (goal: under 1 ms);
//  - gallery: 1000 JPEG images of 890 x 550 in a folder, the gallery made the
//    first time (every thumbnail) and again with nothing changed (goals:
//    under 10 s and under 1 s); against decoding one image, for scale. Arg 1:
//    a noisy picture (large JPEGs, slow to decode) as an upper bound.
#include <benchmark/benchmark.h>
#include <gd.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/draw.hpp"
#include "host/commands.hpp"
#include "host/recipe.hpp"

namespace fs = std::filesystem;

namespace {

// A picture like the program's: colour bands of a fractal-like field
// (range(1) gives a noisy one, far harder to compress and decode, for a
// bound).
gdImagePtr picture(bool noisy = false) {
  gdImagePtr im = gdImageCreateTrueColor(890, 550);
  for (int y = 0; y < 550; ++y)
    for (int x = 0; x < 890; ++x) {
      const double u = (x - 445) / 200.0, v = (y - 275) / 200.0;
      const int n = static_cast<int>(40 * std::sqrt(u * u + v * v) + 8 * std::sin(5 * u) * std::cos(7 * v)) & 63;
      gdImageSetPixel(im, x, y,
                      noisy ? gdTrueColor((x * 7) & 255, (y * 3) & 255, (x ^ y) & 255)
                            : gdTrueColor((n * 37) & 255, (n * 91) & 255, (255 - n * 4) & 255));
    }
  return im;
}

const std::string kRecipe = recipeLine({"scr1080p1850", "100", "20", "2", "64", "x", "", "", "", "-randomfun",
                                        "-seed=123456789012", "-seedimage=57", "-par1=0.52345678901234",
                                        "-par2=-1.2345678901234", "-par3=3", "-par5=17", "-par6=4", "-par7=9"});

fs::path benchDir(const char* tag) {
  fs::path d = fs::temp_directory_path() / (std::string("vorl_bench_") + tag + std::to_string(getpid()));
  fs::create_directories(d);
  return d;
}

// Straight to the file with gd: no recipe.
void BM_WritePlain(benchmark::State& state) {
  gdImagePtr im = picture();
  const fs::path d = benchDir("plain");
  const bool png = state.range(0) == 1;
  const std::string name = (d / (png ? "a.png" : "a.jpg")).string();
  for (auto _ : state) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (png)
      gdImagePngEx(im, f, -1);
    else
      gdImageJpeg(im, f, 100);
    std::fclose(f);
  }
  gdImageDestroy(im);
  fs::remove_all(d);
}

// As the program writes it: in memory, the recipe inserted, a temporary name
// renamed over the image's.
void BM_WriteWithRecipe(benchmark::State& state) {
  gdImagePtr im = picture();
  const fs::path d = benchDir("recipe");
  const bool png = state.range(0) == 1;
  const std::string name = (d / (png ? "a.png" : "a.jpg")).string();
  for (auto _ : state) {
    if (png)
      WritePng(im, name, -1, kRecipe);
    else
      WriteJpeg(im, name, kRecipe);
  }
  gdImageDestroy(im);
  fs::remove_all(d);
}

// The recipe alone: the bytes gd made written with and without it.
void BM_InsertRecipeOnly(benchmark::State& state) {
  gdImagePtr im = picture();
  int size = 0;
  void* data = gdImageJpegPtr(im, &size, 100);
  FILE* f = std::fopen("/dev/null", "wb");
  const bool with = state.range(0) == 1;
  for (auto _ : state) writeWithRecipe(f, ImageKind::jpeg, data, size_t(size), with ? kRecipe : std::string());
  std::fclose(f);
  gdFree(data);
  gdImageDestroy(im);
}

// 1000 images of 890 x 550 (the same JPEG under 1000 names and times).
// 1000 images of 890 x 550: a fractal the program draws ("vorl 1850 100 20 2
// 64 x"), or (noisy) the noisy picture, under 1000 names and times.
fs::path galleryFolder(bool noisy) {
  static fs::path dirs[2];
  fs::path& d = dirs[noisy];
  if (!d.empty()) return d;
  d = benchDir(noisy ? "gallery_noisy" : "gallery");
  std::string bytes;
  if (noisy) {
    gdImagePtr im = picture(true);
    int size = 0;
    void* data = gdImageJpegPtr(im, &size, 100);
    bytes.assign(static_cast<char*>(data), static_cast<size_t>(size));
    gdFree(data);
    gdImageDestroy(im);
  } else {
    const std::string cmd = "cd '" + d.string() + "' && '" VORL_EXE "' 1850 100 20 2 64 x -seed=1 > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return d;
    FILE* f = std::fopen((d / "images" / "vorl1.jpg").c_str(), "rb");
    if (!f) return d;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    fs::remove_all(d / "images");
    fs::remove(d / "vorl.png");
  }
  for (int k = 1; k <= 1000; ++k) {
    const std::string name = (d / ("vorl" + std::to_string(k) + ".jpg")).string();
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const timeval tv[2] = {{1700000000 + k, 0}, {1700000000 + k, 0}};
    utimes(name.c_str(), tv);
  }
  return d;
}

void BM_GalleryFirst(benchmark::State& state) {
  const fs::path d = galleryFolder(state.range(0) == 1);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(d / "thumbs");
    state.ResumeTiming();
    GalleryStats st;
    std::string err;
    makeGallery(d.string(), st, err);
    if (st.thumbsMade != 1000) state.SkipWithError("not every thumbnail made");
  }
}

void BM_GalleryUnchanged(benchmark::State& state) {
  const fs::path d = galleryFolder(false);
  GalleryStats st0;
  std::string err;
  makeGallery(d.string(), st0, err);
  for (auto _ : state) {
    GalleryStats st;
    makeGallery(d.string(), st, err);
    if (st.thumbsMade != 0 || st.images != 1000) state.SkipWithError("thumbnails made again");
  }
}

// Reference: decoding one of the images.
void BM_DecodeOne(benchmark::State& state) {
  const fs::path d = galleryFolder(state.range(0) == 1);
  const std::string name = (d / "vorl1.jpg").string();
  for (auto _ : state) {
    FILE* f = std::fopen(name.c_str(), "rb");
    gdImagePtr im = gdImageCreateFromJpeg(f);
    std::fclose(f);
    gdImageDestroy(im);
  }
}

}  // namespace

BENCHMARK(BM_WritePlain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteWithRecipe)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRecipeOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GalleryFirst)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_GalleryUnchanged)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOne)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (bool noisy : {false, true}) fs::remove_all(galleryFolder(noisy));
  return 0;
}

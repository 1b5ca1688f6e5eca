// Tiles end to end: real worker processes of the built program draw the
// tiles of a grid, the merged image is read back with gd and compared with
// the image of a single process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "parallel/quarters.hpp"
#include "tests/parallel/run_support.hpp"

using namespace runsupport;
using vorl::parseTileOption;
using vorl::TileOption;

namespace {

// Fixed Julia constants and seed: every tile starts from the same doubles as
// the single run.
const Words k1925 = {"1925", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};
const Words k1850 = {"1850", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};
// 1402 pixels wide: odd ring count and ring length.
const Words kOdd = {"SCR1402I1925", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};
// Rows on the OpenCL device (POCL).
const Words kCl = {"2711", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};

bool hasWord(const Words& w, const std::string& s) { return std::find(w.begin(), w.end(), s) != w.end(); }

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

// Tiles merged equal the single run pixel for pixel: image and text mode,
// with and without starter threads, even and odd sizes, grids from 1 x 1 to
// 16 x 2, at most k at once, with a launcher, on the OpenCL device with the
// tiles taking the devices in turn. Each tile writes its own part.
TEST(TileRun, MergedImageEqualsSingleProcess) {
  struct Case {
    const Words* run;
    Words tiles;
    Words single;
  } cases[] = {
      {&k1925, {"-tiles4x4"}, {}},
      {&k1925, {"-tiles4x4", "-outtext"}, {}},
      {&k1925, {"-tiles3x5", "-thr"}, {}},
      {&k1850, {"-tiles4x4", "-outtext", "-thr"}, {}},
      {&kOdd, {"-tiles5x3"}, {}},
      {&kOdd, {"-tiles7x2", "-outtext"}, {}},
      {&k1925, {"-tiles1x1"}, {}},
      {&k1925, {"-tiles16x2", "-jobs2"}, {}},
      {&k1850, {"-tiles3x3", "-c:nice -n 1"}, {}},
      {&kCl, {"-tiles4x4", "-gpuall"}, {"-gpu1"}},
      {&kCl, {"-tiles2x3", "-outtext", "-gpuall", "-thr"}, {"-gpu1"}},
  };
  for (const auto& c : cases) {
    Dir d;
    std::string label = (*c.run)[0];
    for (const auto& w : c.tiles) label += " " + w;
    RunResult single = runVorl(d.path, concat(*c.run, c.single));
    ASSERT_EQ(single.status, 0) << label << single.err;
    RunResult tiles = runVorl(d.path, concat(*c.run, c.tiles));
    ASSERT_EQ(tiles.status, 0) << label << tiles.err;
    EXPECT_EQ(differingPixels(d.at("vorl.png"), d.at("images/vorl1.png")), 0) << label;
    TileOption t;
    ASSERT_TRUE(parseTileOption(c.tiles[0].substr(6), t));
    const bool text = hasWord(c.tiles, "-outtext");
    for (int n = 1; n <= t.grid.count(); ++n)
      EXPECT_TRUE(d.has(text ? "images/p" + std::to_string(n) + ".txt" : "p" + std::to_string(n) + ".png"))
          << label << " tile " << n;
    EXPECT_FALSE(d.has(text ? "images/p" + std::to_string(t.grid.count() + 1) + ".txt"
                            : "p" + std::to_string(t.grid.count() + 1) + ".png"));
    // Not a terminal: the count of finished tiles once, at the end.
    const std::string done = "tiles " + std::to_string(t.grid.count()) + "/" + std::to_string(t.grid.count());
    EXPECT_EQ(count(tiles.out, "tiles "), 1) << label << tiles.out;
    EXPECT_NE(tiles.out.find(done), std::string::npos) << label << tiles.out;
    EXPECT_EQ(tempLeftovers(d.path), std::vector<std::string>{}) << label;
    EXPECT_TRUE(processesIn(d.path).empty()) << label;
  }
}

// "-jobs<k>" runs at most k tile workers at once (a launcher counts the
// workers running when it starts one); with a launcher and no "-jobs" all
// start at once.
TEST(TileRun, AtMostJobsAtOnce) {
  struct Case {
    Words extra;
    int most;  // most other workers seen running at a start; -1: another seen at an end
  } cases[] = {{{"-jobs1"}, 0}, {{"-jobs2"}, 1}, {{}, -1}};
  for (const auto& c : cases) {
    Dir d;
    fs::create_directory(d.at("running"));
    // Each worker counts the others at its start, and all that run (itself
    // too) at its end: workers started together may each start before the
    // other is marked, but the first of two that run together to end sees
    // the other.
    writeFile(d.at("count.sh"),
              "#!/bin/sh\nls running | wc -l >> seen.txt\ntouch running/$$\n\"$@\"\nst=$?\nsleep 0.2\n"
              "ls running | wc -l >> ends.txt\nrm running/$$\nexit $st\n");
    fs::permissions(d.at("count.sh"), fs::perms::owner_all);
    RunResult r = runVorl(d.path, concat(concat(k1925, {"-tiles4x2", "-c:./count.sh"}), c.extra));
    ASSERT_EQ(r.status, 0) << r.err;
    auto highest = [&](const char* file, int& n) {
      std::ifstream in(d.at(file));
      int most = 0;
      n = 0;
      for (int v; in >> v; ++n) most = std::max(most, v);
      return most;
    };
    int starts = 0, ends = 0;
    const int most = highest("seen.txt", starts), atEnd = highest("ends.txt", ends);
    EXPECT_EQ(starts, 8);
    EXPECT_EQ(ends, 8);
    if (c.most >= 0)
      EXPECT_LE(most, c.most) << c.extra[0];
    else
      EXPECT_GE(atEnd, 2);
  }
}

// A resume draws only the tiles whose part is missing or unreadable (a part
// cut short, a text part without its end mark) and merges the same image; a
// rebuild draws none, merges the parts there are and names a missing one.
TEST(TileRun, ResumeAndRebuild) {
  for (bool text : {false, true}) {
    Dir d;
    const Words tilesText = text ? Words{"-outtext"} : Words{};
    ASSERT_EQ(runVorl(d.path, k1925).status, 0);
    ASSERT_EQ(runVorl(d.path, concat(concat(k1925, {"-tiles4x4"}), tilesText)).status, 0);
    auto part = [&](int n) { return text ? "images/p" + std::to_string(n) + ".txt" : "p" + std::to_string(n) + ".png"; };
    fs::remove(d.at(part(3)));
    fs::remove(d.at(part(8)));
    // Half a part: the first bytes only.
    const std::string whole = readFile(d.at(part(14)));
    writeFile(d.at(part(14)), whole.substr(0, whole.size() / 2));
    fs::remove(d.at("images/vorl1.png"));
    RunResult re = runVorl(d.path, concat(concat(k1925, {"-tiles4x4resume"}), tilesText));
    ASSERT_EQ(re.status, 0) << text << re.err;
    EXPECT_NE(re.out.find("resume drew 3 of 16 tiles"), std::string::npos) << re.out;
    EXPECT_EQ(differingPixels(d.at("vorl.png"), d.at("images/vorl1.png")), 0) << text;

    fs::remove(d.at("images/vorl1.png"));
    RunResult rb = runVorl(d.path, concat(concat(k1925, {"-tiles4x4rebuild"}), tilesText));
    ASSERT_EQ(rb.status, 0) << text << rb.err;
    EXPECT_EQ(differingPixels(d.at("vorl.png"), d.at("images/vorl1.png")), 0) << text;
    EXPECT_EQ(rb.out.find("tiles 16/16"), std::string::npos) << rb.out;

    fs::remove(d.at(part(5)));
    const std::string before = readFile(d.at("images/vorl1.png"));
    RunResult missing = runVorl(d.path, concat(concat(k1925, {"-tiles4x4rebuild"}), tilesText));
    EXPECT_EQ(missing.status, 1) << text;
    EXPECT_NE(missing.err.find("p5."), std::string::npos) << missing.err;
    EXPECT_EQ(readFile(d.at("images/vorl1.png")), before);
    EXPECT_FALSE(d.has(part(5)));
  }
}

// A tile worker that fails stops the run at once: the message names the
// tile, the other workers are ended and reaped, the status is 1, the earlier
// image stays byte for byte and no temporary file is left; the parts that
// were finished stay for a resume. A worker killed while it draws never
// leaves a part that looks whole.
TEST(TileRun, FailingTileStopsTheRun) {
  // Heavy enough that no tile ends before the one that fails (the run stops
  // with it, so the weight costs nothing).
  const Words heavy = {"1925", "100", "20", "2", "64+300000", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};
  struct Case {
    std::string script, want;
    Words extra;
  } cases[] = {
      {"case \"$*\" in *-part6@*) exit 3;; esac\nexec \"$@\"\n", "the worker for tile 6 ended with status 3", {}},
      {"case \"$*\" in *-part2@*) (sleep 0.4; kill -9 $$) & ;; esac\nexec \"$@\"\n",
       "the worker for tile 2 was ended by signal 9", {"-outtext"}},
      {"case \"$*\" in *-part4@*) exec no-such-program-here;; esac\nexec \"$@\"\n", "the worker for tile 4 ", {"-thr"}},
  };
  for (const auto& c : cases) {
    Dir d;
    writeFile(d.at("launch.sh"), "#!/bin/sh\n" + c.script);
    fs::permissions(d.at("launch.sh"), fs::perms::owner_all);
    fs::create_directories(d.at("images"));
    writeFile(d.at("images/vorl1.png"), "earlier");
    const auto t0 = std::chrono::steady_clock::now();
    RunResult r = runVorl(d.path, concat(concat(heavy, {"-tiles4x2", "-c:./launch.sh"}), c.extra), "", 60);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 1) << c.want;
    EXPECT_NE(r.err.find("Vorl thread: " + c.want), std::string::npos) << r.err;
    EXPECT_LT(secs, 30);
    EXPECT_EQ(readFile(d.at("images/vorl1.png")), "earlier");
    // (A launcher's helper that sent the signal may take a moment to go.)
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!processesIn(d.path).empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(processesIn(d.path).empty()) << c.want;
    EXPECT_EQ(tempLeftovers(d.path), std::vector<std::string>{}) << c.want << r.err;
    if (c.want.find("tile 2 ") != std::string::npos) {
      EXPECT_FALSE(d.has("images/p2.txt"));
    }
  }
}

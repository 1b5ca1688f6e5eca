// Split images end to end: real worker processes of the built program, real
// part files, the merged image read back with gd.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gd.h>

#include "tests/test_support.hpp"

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

namespace {

// Number of differing pixels, or -1 when an image is missing or the sizes differ.
long differingPixels(const std::string& a, const std::string& b) {
  Img x = readImageFile(a), y = readImageFile(b);
  if (!x || !y || gdImageSX(x.get()) != gdImageSX(y.get()) || gdImageSY(x.get()) != gdImageSY(y.get())) return -1;
  long diff = 0;
  for (int j = 0; j < gdImageSY(x.get()); ++j)
    for (int i = 0; i < gdImageSX(x.get()); ++i)
      if (gdImageGetTrueColorPixel(x.get(), i, j) != gdImageGetTrueColorPixel(y.get(), i, j)) ++diff;
  return diff;
}

Words concat(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

int lineCount(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
}

// Processes whose working folder is dir (the workers of a run there).
std::vector<int> processesIn(const std::string& dir) {
  std::vector<int> pids;
  std::error_code ec;
  const fs::path want = fs::canonical(dir, ec);
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec2;
    fs::path cwd = fs::read_symlink(e.path() / "cwd", ec2);
    if (!ec2 && cwd == want) pids.push_back(std::stoi(name));
  }
  return pids;
}

struct Dir {
  std::string path = makeTempDir("split");
  ~Dir() { fs::remove_all(path); }
  std::string at(const std::string& rel) const { return path + "/" + rel; }
  bool has(const std::string& rel) const { return fs::exists(at(rel)); }
};

// A fractal with fixed Julia constants: the quarters' start values add up to
// the same doubles as the single run's.
const Words k1925 = {"1925", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};
const Words k1850 = {"1850", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};
// Rows on the OpenCL device (POCL here): the quarters span the canvas.
const Words kCl = {"2711", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1", "-gpu"};
const Words kClAll = {"2711", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1", "-gpuall"};
// 1402 pixels wide: an odd ring count (1001) and an odd ring length (1051).
const Words kOdd = {"SCR1402I1925", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};

}  // namespace

// Four processes draw the quarters; the merged image equals the single
// process image pixel for pixel, in image and text mode, with and without
// starter threads, for even and odd counts, with a launcher in front, with
// rows on the host and on the OpenCL device.
TEST(SplitRun, MergedImageEqualsSingleProcess) {
  struct Case {
    const Words* run;
    Words split;
  } cases[] = {
      {&k1925, {"-cpu4"}},
      {&k1925, {"-cpu4", "-outtext"}},
      {&k1925, {"-cpu5", "-thr"}},
      {&k1850, {"-cpu4", "-outtext", "-thr"}},
      {&k1850, {"-cpu4", "-c:nice -n 1"}},
      {&kOdd, {"-cpu4"}},
      {&kOdd, {"-cpu4", "-outtext"}},
      {&kCl, {"-cpu4"}},
      {&kClAll, {"-cpu4", "-outtext", "-thr"}},
  };
  for (const auto& c : cases) {
    Dir d;
    const std::string label = (*c.run)[0] + " " + c.split[0] + (c.split.size() > 1 ? " " + c.split[1] : "");
    RunResult single = runVorl(d.path, *c.run);
    ASSERT_EQ(single.status, 0) << label << single.err;
    RunResult split = runVorl(d.path, concat(*c.run, c.split));
    ASSERT_EQ(split.status, 0) << label << split.err;
    EXPECT_EQ(differingPixels(d.at("vorl.png"), d.at("images/vorl1.png")), 0) << label;
    const bool text = std::find(c.split.begin(), c.split.end(), "-outtext") != c.split.end();
    for (int n = text ? 1 : 2; n <= 4; ++n)
      EXPECT_TRUE(d.has(text ? "images/p" + std::to_string(n) + ".txt" : "p" + std::to_string(n) + ".png"))
          << label << " quarter " << n;
    EXPECT_EQ(lineCount(d.at("vorlc.log")), 1) << label;
    EXPECT_NE(split.out.find("(2)"), std::string::npos) << label << split.out;
  }
}

// A run whose options come from "args.txt": its workers draw with every line
// of the file, and the worker of the first quarter (text mode) starts no
// workers of its own.
TEST(SplitRun, ArgumentsFromFile) {
  Dir d;
  RunResult single = runVorl(d.path, k1925);
  ASSERT_EQ(single.status, 0) << single.err;
  std::string file;
  for (const auto& w : concat(k1925, {"-cpu4", "-outtext"})) file += w + "\n";
  writeFile(d.at("args.txt"), file);
  RunResult split = runVorl(d.path, {"1925", "100", "20", "2", "64", "-argsfromfile"});
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(differingPixels(d.at("vorl.png"), d.at("images/vorl1.png")), 0);
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(d.has("images/p" + std::to_string(n) + ".txt")) << n;
  EXPECT_EQ(lineCount(d.at("vorlc.log")), 1) << readFile(d.at("vorlc.log"));
  EXPECT_TRUE(processesIn(d.path).empty());
}

// "-cpu" without a number or with 1, a curve method, and a worker (of the
// first quarter too) draw in one process.
TEST(SplitRun, NoSplitDrawsInOneProcess) {
  const Words curve = {"1600", "100", "20", "2", "64", "x", "-seed=1"};
  for (const Words& args : {concat(k1925, {"-cpu"}), concat(k1925, {"-cpu1"}), concat(curve, {"-cpu4"}),
                            concat(k1925, {"-cpu4", "-outtext", "-part1"})}) {
    Dir d;
    RunResult r = runVorl(d.path, args);
    EXPECT_EQ(r.status, 0) << args[0] << " " << args.back() << r.err;
    EXPECT_FALSE(d.has("p2.png")) << args.back();
    EXPECT_FALSE(d.has("vorlc.log")) << args.back();
    EXPECT_EQ(r.out.find("post processing"), std::string::npos) << r.out;
  }
}

// "rebuild" merges the part files of an earlier run without workers; with
// no part files it says which one is missing. Part files of an earlier run
// are never taken for new ones: a launcher that draws nothing leaves the
// run without parts, and it fails.
TEST(SplitRun, RebuildAndStaleParts) {
  Dir d;
  ASSERT_EQ(runVorl(d.path, k1925).status, 0);
  ASSERT_EQ(runVorl(d.path, concat(k1925, {"-cpu4"})).status, 0);
  fs::remove(d.at("images/vorl1.png"));
  fs::remove(d.at("vorlc.log"));
  RunResult re = runVorl(d.path, concat(k1925, {"-cpu4rebuild"}));
  ASSERT_EQ(re.status, 0) << re.err;
  EXPECT_EQ(differingPixels(d.at("vorl.png"), d.at("images/vorl1.png")), 0);
  EXPECT_NE(re.out.find("post processing"), std::string::npos);

  // The stale parts are still there; "true" ends every worker at once with
  // status 0 and writes nothing.
  RunResult stale = runVorl(d.path, concat(k1925, {"-cpu4", "-c:true"}));
  EXPECT_EQ(stale.status, 1) << stale.out;
  EXPECT_NE(stale.err.find("p2.png"), std::string::npos) << stale.err;
  EXPECT_FALSE(d.has("p2.png"));

  Dir empty;
  for (const Words& args : {concat(k1925, {"-cpu4rebuild"}), concat(k1925, {"-cpu4rebuild", "-outtext"})}) {
    RunResult r = runVorl(empty.path, args);
    EXPECT_EQ(r.status, 1) << args.back();
    EXPECT_NE(r.err.find("rebuild"), std::string::npos) << r.err;
    const std::string missing = args.back() == "-outtext" ? "p1.txt" : "p2.png";
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
  }
}

// Fifteen or more arguments go to the workers through "args.txt"; fewer stay
// on their command line. Hostile words are plain arguments either way: they
// reach the workers unchanged and nothing of them is run.
TEST(SplitRun, WorkerArgumentsAndHostileWords) {
  const Words hostile = {"$(touch pwned1)", "a;touch pwned2", "'q\"", "a b"};
  struct Case {
    Words extra;
    bool file;
  } cases[] = {{hostile, false}, {concat(hostile, {"`touch pwned3`", "|touch pwned4", "zz1"}), true}};
  for (const auto& c : cases) {
    Dir d;
    Words args = concat(k1925, c.extra);
    RunResult single = runVorl(d.path, args);
    ASSERT_EQ(single.status, 0) << single.err;
    args.insert(args.begin() + 6, "-cpu4");
    ASSERT_EQ(args.size() >= 15, c.file);
    RunResult split = runVorl(d.path, args);
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(differingPixels(d.at("vorl.png"), d.at("images/vorl1.png")), 0) << c.file;
    EXPECT_EQ(d.has("args.txt"), c.file);
    for (int n = 1; n <= 4; ++n) EXPECT_FALSE(d.has("pwned" + std::to_string(n))) << n;
    const std::string log = readFile(d.at("vorlc.log"));
    EXPECT_NE(log.find("'$(touch pwned1)'"), std::string::npos) << log;
    EXPECT_EQ(log.find("-cpu4"), std::string::npos) << log;
    if (c.file) {
      const std::string txt = readFile(d.at("args.txt"));
      EXPECT_EQ(txt.rfind("1925\n100\n20\n2\n64\n0\n0\n0\n0\n", 0), 0u) << txt;
      EXPECT_NE(txt.find("\n-par1=0.3\n-par2=0.5\n"), std::string::npos) << txt;
      EXPECT_NE(txt.find("\na;touch pwned2\n"), std::string::npos) << txt;
      EXPECT_EQ(txt.substr(txt.size() - 14), "-argsfromfile\n");
      EXPECT_NE(log.find(" -argsfromfile"), std::string::npos) << log;
    }
  }
}

// A worker that fails ends the run with "Vorl thread", the quarter and its
// status, within seconds, and no worker is left running: a launcher that
// exits 1, one that cannot be found, and a worker killed while the others
// still draw; with and without starter threads.
TEST(SplitRun, FailingWorkerEndsTheRun) {
  const Words heavy = {"1925", "100", "20", "2", "64+7000", "x", "-par1=0.3", "-par2=0.5", "-seed=1", "-cpu4"};
  struct Case {
    std::string launcher, mode, want;
  } cases[] = {
      {"-c:false", "", " ended with status 1"},
      {"-c:no-such-launcher-here", "-thr", " could not be started: No such file or directory"},
      {"-c:./killer.sh", "", "quarter 3 was ended by signal 9"},
      {"-c:./killer.sh", "-thr", "quarter 3 was ended by signal 9"},
  };
  for (const auto& c : cases) {
    Dir d;
    writeFile(d.at("killer.sh"), "#!/bin/sh\ncase \"$*\" in *-part3*) sleep 0.3; kill -9 $$;; esac\nexec \"$@\"\n");
    fs::permissions(d.at("killer.sh"), fs::perms::owner_all);
    Words args = concat(heavy, {c.launcher});
    if (!c.mode.empty()) args.push_back(c.mode);
    const auto t0 = std::chrono::steady_clock::now();
    RunResult r = runVorl(d.path, args, "", 60);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 1) << c.launcher << c.mode;
    EXPECT_NE(r.err.find("Vorl thread: the worker for quarter "), std::string::npos) << c.launcher << r.err;
    EXPECT_NE(r.err.find(c.want), std::string::npos) << c.launcher << r.err;
    EXPECT_LT(secs, 20) << c.launcher;
    EXPECT_TRUE(processesIn(d.path).empty()) << c.launcher << c.mode;
  }
}

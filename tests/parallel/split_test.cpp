// Split images end to end: real worker processes of the built program, real
// part files, the merged image read back with gd.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gd.h>

#include "tests/parallel/run_support.hpp"
#include "tests/test_support.hpp"

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

extern char** environ;

namespace {

using runsupport::concat;

int lineCount(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
}

// The command line of a process, its words joined by blanks.
std::string commandLine(int pid) {
  std::string c = readFile("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& ch : c)
    if (ch == '\0') ch = ' ';
  return c;
}

// Processes in dir that carry a quarter option (workers and their launchers),
// zombies left out.
std::vector<int> workersIn(const std::string& dir) {
  std::vector<int> out;
  for (int pid : processesIn(dir)) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    if (commandLine(pid).find(" -part") != std::string::npos) out.push_back(pid);
  }
  return out;
}

struct Dir : runsupport::Dir {
  Dir() : runsupport::Dir("split") {}
};

// The program started in the background in dir (stdin from /dev/null,
// output to files there); killed and reaped by its pid when still running at
// the end of the scope.
struct Background {
  pid_t pid = -1;
  bool reaped = false;
  Background(const std::string& dir, const Words& args) {
    Words argv = {VORL_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    const std::string out = dir + "/.stdout", err = dir + "/.stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    if (posix_spawn(&pid, VORL_EXE, &fa, nullptr, cargv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  // The wait status once it has ended, or -1 after `seconds`.
  int wait(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int st = 0;
    while (pid > 0 && !reaped) {
      if (waitpid(pid, &st, WNOHANG) == pid) {
        reaped = true;
        return st;
      }
      if (std::chrono::steady_clock::now() >= until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  ~Background() {
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Polls cond every 10 ms for up to `seconds`.
template <class F>
bool within(double seconds, F&& cond) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Files in dir and images/ that a run may have left: temporary files and
// argument files of its own.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& sub : {std::string(), std::string("/images")}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir + sub, ec)) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".tmp") || name.rfind("args-", 0) == 0) out.push_back(name);
    }
  }
  return out;
}

// A fractal with fixed Julia constants: the quarters' start values add up to
// the same doubles as the single run's.
const Words k1925 = {"1925", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};
const Words k1850 = {"1850", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};
// Rows on the OpenCL device (POCL here): the quarters span the canvas.
const Words kCl = {"2711", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1", "-gpu1"};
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

// The quarter workers compute their rows in SIMD lanes as a single process
// does: a split image of methods in lanes (1925: driver B with step 306;
// 1945: loop 310), in image and text mode, equals the image of a single
// process that computes one pixel at a time.
TEST(SplitRun, LaneWorkersEqualSinglePixels) {
  const Words k1945 = {"1945", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};
  struct Case {
    const Words* run;
    Words split;
  } cases[] = {
      {&k1925, {"-cpu4"}},
      {&k1945, {"-cpu4"}},
      {&k1945, {"-cpu4", "-outtext"}},
  };
  for (const auto& c : cases) {
    Dir d;
    const std::string label = (*c.run)[0] + " " + c.split.back();
    setenv("VORL_LANES", "1", 1);
    RunResult single = runVorl(d.path, *c.run);
    unsetenv("VORL_LANES");
    ASSERT_EQ(single.status, 0) << label << single.err;
    RunResult split = runVorl(d.path, concat(*c.run, c.split));
    ASSERT_EQ(split.status, 0) << label << split.err;
    EXPECT_EQ(differingPixels(d.at("vorl.png"), d.at("images/vorl1.png")), 0) << label;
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
  EXPECT_EQ(readFile(d.at("args.txt")), file);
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
    // The workers' file lives only while they run: a launcher keeps a copy.
    writeFile(d.at("grab.sh"), "#!/bin/sh\nfor f in args-*.txt; do [ -f \"$f\" ] && cp \"$f\" grabbed.txt; done\nexec \"$@\"\n");
    fs::permissions(d.at("grab.sh"), fs::perms::owner_all);
    if (c.file) args.push_back("-c:./grab.sh");
    ASSERT_EQ(args.size() >= 15, c.file);
    RunResult split = runVorl(d.path, args);
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(differingPixels(d.at("vorl.png"), d.at("images/vorl1.png")), 0) << c.file;
    EXPECT_FALSE(d.has("args.txt"));
    EXPECT_EQ(d.has("grabbed.txt"), c.file);
    EXPECT_EQ(leftovers(d.path), std::vector<std::string>{});
    for (int n = 1; n <= 4; ++n) EXPECT_FALSE(d.has("pwned" + std::to_string(n))) << n;
    const std::string log = readFile(d.at("vorlc.log"));
    EXPECT_NE(log.find("'$(touch pwned1)'"), std::string::npos) << log;
    EXPECT_EQ(log.find("-cpu4"), std::string::npos) << log;
    if (c.file) {
      const std::string txt = readFile(d.at("grabbed.txt"));
      EXPECT_EQ(txt.rfind("1925\n100\n20\n2\n64\n0\n0\n0\n0\n", 0), 0u) << txt;
      EXPECT_NE(txt.find("\n-par1=0.3\n-par2=0.5\n"), std::string::npos) << txt;
      EXPECT_NE(txt.find("\na;touch pwned2\n"), std::string::npos) << txt;
      EXPECT_EQ(txt.substr(txt.size() - 14), "-argsfromfile\n");
      EXPECT_NE(log.find(" -argsfromfile=args-"), std::string::npos) << log;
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

namespace {

// CPU time a process has used, in clock ticks (-1 when it is gone).
long cpuTicks(int pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string w;
  long utime = -1, stime = -1;
  for (int field = 3; in >> w; ++field) {
    if (field == 14) utime = std::stol(w);
    if (field == 15) {
      stime = std::stol(w);
      break;
    }
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// True once three workers of the program itself are drawing (have used
// 0.3 s of processor time each), launchers aside.
bool workersDrawing(const std::string& dir) {
  int drawing = 0;
  for (int pid : workersIn(dir)) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) != fs::path(VORL_EXE)) continue;
    if (cpuTicks(pid) >= sysconf(_SC_CLK_TCK) * 3 / 10) ++drawing;
  }
  return drawing >= 3;
}

}  // namespace

// A signal to the run's own process alone ends its workers within 2 s, and
// leaves no file half-written or of its own behind: the earlier image stays
// byte for byte. With and without starter threads, with a launcher that
// stays between (a shell that does not hand over its process), with the
// arguments in a file of the run's own, and when the run is killed without a
// chance to act (the workers notice that it has gone).
TEST(SplitRun, StoppedRunEndsItsWorkers) {
  const Words heavy = {"1925", "100", "20", "2", "64+300000", "x", "-par1=0.3", "-par2=0.5", "-seed=3", "-cpu4"};
  struct Case {
    int sig;
    Words extra;
  } cases[] = {
      {SIGTERM, {}},
      {SIGINT, {"-thr"}},
      {SIGTERM, {"-thr", "zz1", "zz2", "zz3", "zz4"}},
      {SIGHUP, {"-c:./stay.sh"}},
      {SIGKILL, {}},
      {SIGKILL, {"-thr"}},
      {SIGKILL, {"-c:./stay.sh"}},
  };
  for (const auto& c : cases) {
    Dir d;
    const std::string label = std::string(strsignal(c.sig)) + (c.extra.empty() ? "" : " " + c.extra[0]);
    writeFile(d.at("stay.sh"), "#!/bin/sh\n\"$@\"\nexit $?\n");
    fs::permissions(d.at("stay.sh"), fs::perms::owner_all);
    fs::create_directory(d.at("images"));
    writeFile(d.at("images/vorl1.jpg"), "earlier jpeg");
    writeFile(d.at("images/vorl1.png"), "earlier png");
    Background run(d.path, concat(heavy, c.extra));
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(within(60, [&] { return workersDrawing(d.path); })) << label << readFile(d.at(".stderr"));
    if (c.extra.size() > 1) {
      const std::string own = "args-" + std::to_string(run.pid) + ".txt";
      EXPECT_TRUE(d.has(own)) << label;
    }
    kill(run.pid, c.sig);
    const int st = run.wait(10);
    ASSERT_NE(st, -1) << label;
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == c.sig) << label << " status " << st;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(within(2, [&] { return workersIn(d.path).empty(); })) << label;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secs, 2.5) << label;
    EXPECT_EQ(readFile(d.at("images/vorl1.jpg")), "earlier jpeg") << label;
    EXPECT_EQ(readFile(d.at("images/vorl1.png")), "earlier png") << label;
    EXPECT_EQ(leftovers(d.path), std::vector<std::string>{}) << label;
  }
}

// A merge that fails writes no image: the images of an earlier run stay byte
// for byte, and nothing half-written or temporary is left. A rebuild with a
// part missing, a launcher that draws nothing, a worker that fails.
TEST(SplitRun, FailedMergeKeepsTheEarlierImage) {
  Dir d;
  ASSERT_EQ(runVorl(d.path, concat(k1925, {"-cpu4"})).status, 0);
  const std::string jpeg = readFile(d.at("images/vorl1.jpg")), png = readFile(d.at("images/vorl1.png"));
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(png.empty());
  fs::remove(d.at("p3.png"));
  struct Case {
    Words extra;
    std::string want;
  } cases[] = {
      {{"-cpu4rebuild"}, "rebuild: the part image p3.png of quarter 3 cannot be read"},
      {{"-cpu4rebuild", "-thr"}, "rebuild: the part image p3.png of quarter 3 cannot be read"},
      {{"-cpu4", "-c:true"}, "the part image p2.png of quarter 2 cannot be read"},
      {{"-cpu4", "-c:true", "-thr"}, "the part image p2.png of quarter 2 cannot be read"},
      // Every worker fails at once: whichever the run sees first is named.
      {{"-cpu4", "-c:false"}, " ended with status 1"},
  };
  for (const auto& c : cases) {
    RunResult r = runVorl(d.path, concat(k1925, c.extra));
    EXPECT_EQ(r.status, 1) << c.extra[0];
    EXPECT_NE(r.err.find(c.want), std::string::npos) << r.err;
    EXPECT_TRUE(readFile(d.at("images/vorl1.jpg")) == jpeg) << c.extra[0] << " " << c.extra.back();
    EXPECT_TRUE(readFile(d.at("images/vorl1.png")) == png) << c.extra[0] << " " << c.extra.back();
    EXPECT_EQ(leftovers(d.path), std::vector<std::string>{}) << c.extra[0];
  }
}

// A merge reads only what this run's workers wrote: part files of an earlier
// run, in any of the forms a merge could take, are removed before the
// workers start or never read, so a launcher that draws nothing fails the
// run. A JPEG of the user's in the working folder is no part file and stays.
TEST(SplitRun, StalePartsAreNeverMerged) {
  const Words run = {"1850", "60", "20", "2", "16", "x", "-seed=1"};
  struct Case {
    std::string stale;  // printf pattern of the stale files, quarter 2..4 (1..4 in text mode)
    Words extra;
    std::string missing;
  } cases[] = {
      {"p%d.jpg", {}, "p2.png"},
      {"p%d.png", {}, "p2.png"},
      {"images/p%d.jpg", {}, "p2.png"},
      {"p%d.jpg", {"-thr"}, "p2.png"},
      {"images/p%d.txt", {"-outtext"}, "p1.txt"},
  };
  for (const auto& c : cases) {
    Dir d;
    // Parts of the same image from an earlier run.
    const bool text = !c.extra.empty() && c.extra[0] == "-outtext";
    ASSERT_EQ(runVorl(d.path, concat(concat(run, {"-cpu4"}), c.extra)).status, 0) << c.stale;
    for (int n = text ? 1 : 2; n <= 4; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, c.stale.c_str(), n);
      const std::string kind = text ? ".txt" : c.stale.ends_with(".jpg") ? ".jpg" : ".png";
      const std::string from = (kind == ".png" ? "p" : "images/p") + std::to_string(n) + kind;
      if (from != name) fs::copy_file(d.at(from), d.at(name), fs::copy_options::overwrite_existing);
    }
    RunResult r = runVorl(d.path, concat(concat(run, {"-cpu4", "-c:true"}), c.extra));
    EXPECT_EQ(r.status, 1) << c.stale << r.out;
    EXPECT_NE(r.err.find(c.missing), std::string::npos) << c.stale << r.err;
    if (c.stale == "p%d.jpg") {
      EXPECT_TRUE(d.has("p2.jpg"));
    }
  }
}

// The user's "args.txt" is never written by a split run: the workers read a
// file of the run's own, removed when they have ended, whether the run
// succeeds or fails; the merged image is still the single run's.
TEST(SplitRun, UsersArgsFileStays) {
  const Words many = {"zz1", "zz2", "zz3", "zz4", "zz5"};
  struct Case {
    Words extra;
    int status;
  } cases[] = {
      {{"-cpu4"}, 0},
      {{"-cpu4", "-thr"}, 0},
      {{"-cpu4", "-outtext"}, 0},
      {{"-cpu4", "-c:false"}, 1},
  };
  for (const auto& c : cases) {
    Dir d;
    const std::string mine = "1850\n60\n20\n2\n16\nmy own words\n";
    writeFile(d.at("args.txt"), mine);
    Words args = concat(concat(k1925, many), c.extra);
    ASSERT_GE(args.size(), 15u);
    RunResult single = runVorl(d.path, concat(k1925, many));
    ASSERT_EQ(single.status, 0) << single.err;
    RunResult split = runVorl(d.path, args);
    EXPECT_EQ(split.status, c.status) << c.extra.back() << split.err;
    EXPECT_EQ(readFile(d.at("args.txt")), mine) << c.extra.back();
    EXPECT_EQ(leftovers(d.path), std::vector<std::string>{}) << c.extra.back();
    if (c.status == 0) {
      EXPECT_EQ(differingPixels(d.at("vorl.png"), d.at("images/vorl1.png")), 0) << c.extra.back();
    }
    EXPECT_NE(readFile(d.at("vorlc.log")).find(" -argsfromfile=args-"), std::string::npos) << c.extra.back();
  }
}

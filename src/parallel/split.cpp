#include "parallel/split.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "cli/args.hpp"
#include "cli/text.hpp"
#include "colour/shade.hpp"
#include "engine/draw.hpp"
#include "engine/pass_inline.hpp"
#include "host/imagefile.hpp"
#include "host/output.hpp"
#include "host/runfiles.hpp"
#include "host/startup.hpp"
#include "methods/setup.hpp"
#include "parallel/merge.hpp"
#include "parallel/parttext.hpp"
#include "parallel/queue.hpp"
#include "parallel/workerargs.hpp"

extern char** environ;

using vorl::Quarter;

// The workers of one split image. A lane is one part (a quarter or a tile):
// its process, and in the threaded mode the thread that started it and
// waits for it. Lanes are numbered 1 .. parts.
struct SplitLanes {
  explicit SplitLanes(int parts = 4)
      : pid(parts + 1, 0), started(parts + 1, 0), done(parts + 1, 0), status(parts + 1, 0), err(parts + 1),
        starter(parts + 1), spawned(parts + 1, 0), ended(parts + 1, 0) {}
  int parts() const { return static_cast<int>(pid.size()) - 1; }
  std::mutex m;
  std::condition_variable cv;
  std::vector<pid_t> pid;        // 0: none running
  std::vector<char> started;     // a worker was asked for
  std::vector<char> done;        // ended (or could not start)
  std::vector<int> status;       // waitpid status
  std::vector<std::string> err;  // why it could not start
  std::vector<std::thread> starter;
  bool stopping = false;  // endAll has begun: a worker started now is ended at once
  // Tiles: the parts still to start, in order, and the worker command.
  std::vector<int> pending;
  std::vector<std::string> argv;
  bool tiles = false;  // the parts are tiles (named so in messages)
  std::vector<pid_t> spawned;  // the process each lane started (kept after it ended)
  std::vector<char> ended;     // endAll ended it (its failure is not its own)
  // The arguments file of this run's workers, removed once they have ended;
  // a stop signal removes it too.
  std::string argsFile;
  int argsFileSlot = -1;

  ~SplitLanes() { endAll(); }

  void removeArgsFile() {
    if (argsFile.empty()) return;
    std::remove(argsFile.c_str());
    forgetFile(argsFileSlot);
    argsFile.clear();
    argsFileSlot = -1;
  }

  // Ends every worker still running and waits for it; joins the starters.
  void endAll() {
    std::vector<pid_t> live(pid.size(), 0);
    {
      // Under the lock: a starter thread clears its pid before it reaps the
      // process, so the signal never reaches a pid already handed back.
      std::lock_guard<std::mutex> lock(m);
      stopping = true;
      pending.clear();
      for (int n = 1; n <= parts(); ++n)
        if (pid[n] > 0 && !done[n]) {
          live[n] = pid[n];
          ended[n] = 1;
          kill(live[n], SIGTERM);
        }
    }
    // A short grace for a clean end, then the hard way.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int n = 1; n <= parts(); ++n) {
      if (live[n] <= 0) continue;
      if (starter[n].joinable()) continue;  // its starter thread reaps it
      int st = 0;
      for (;;) {
        siginfo_t info{};
        int r = waitid(P_PID, live[n], &info, WEXITED | WNOHANG | WNOWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || info.si_pid == live[n]) {
          forgetChild(live[n]);
          while (waitpid(live[n], &st, 0) < 0 && errno == EINTR) {
          }
          break;
        }
        if (std::chrono::steady_clock::now() >= until) {
          kill(live[n], SIGKILL);
          forgetChild(live[n]);
          while (waitpid(live[n], &st, 0) < 0 && errno == EINTR) {
          }
          break;
        }
        usleep(2000);
      }
      std::lock_guard<std::mutex> lock(m);
      done[n] = true;
      status[n] = st;
    }
    for (int n = 1; n <= parts(); ++n) {
      if (!starter[n].joinable()) continue;
      // The starter returns once its process has ended.
      {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_until(lock, until, [&] { return done[n]; })) {
          if (pid[n] > 0) kill(pid[n], SIGKILL);
          cv.wait(lock, [&] { return done[n]; });
        }
      }
      starter[n].join();
    }
    removeArgsFile();
    // A worker killed outright (no chance to act) leaves its unfinished part
    // under its temporary name: it goes here (the worker's own process, so
    // also behind a launcher that hands it over).
    for (int n = 1; n <= parts(); ++n) {
      if (spawned[n] <= 0 || !done[n] || (WIFEXITED(status[n]) && WEXITSTATUS(status[n]) == 0)) continue;
      const std::string pid = "." + std::to_string(static_cast<long long>(spawned[n])) + ".tmp";
      std::remove(("p" + std::to_string(n) + ".png" + pid).c_str());
      std::remove((std::string(currentdir()) + "/p" + std::to_string(n) + ".txt" + pid).c_str());
    }
  }
};

namespace {

using cli::has;
using cli::removeAll;

// The running program itself, so that workers are the same build.
std::string selfProgram(const DrawState& S) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = '\0';
    return buf;
  }
  std::string a0 = S.arg.empty() ? std::string("vorl") : S.arg[0];
  if (char* r = realpath(a0.c_str(), nullptr)) {
    std::string out = r;
    std::free(r);
    return out;
  }
  return a0;
}

// A word of the log as a shell would need it, so that the line reads back
// unambiguously (the log is never run).
std::string quoted(const std::string& w) {
  if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=.,:/@%") ==
                        std::string::npos)
    return w;
  std::string q = "'";
  for (char c : w) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::string joinQuoted(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& w : v) {
    if (!s.empty()) s += ' ';
    s += quoted(w);
  }
  return s;
}

bool givenOption(const DrawState& S, int n) { return n < static_cast<int>(S.fpar.size()) && S.fpar[n].has_value(); }

// The size-and-method word of the worker command line.
std::string sizeMethodWord(const DrawState& S) {
  std::string w;
  if (S.screensize) {
    const double size = *S.screensize;
    if (size == 1024)
      w = "SCR720P";
    else if (size == 1440)
      w = "SCR1080P";
    else if (size == 2048)
      w = "SCR1500P";
    else if (size != 890)
      w = "SCR" + exactNum(size) + "I";
  }
  if (S.t == 2700)
    w += "user" + exactNum(S.UsrFunN.value_or(1));
  else
    w += exactNum(S.t);
  return w;
}

int commandLineCount(const DrawState& S) { return S.arg.empty() ? 0 : static_cast<int>(S.arg.size()) - 1; }

std::string describeStatus(int st) {
  if (WIFEXITED(st)) return fmt("ended with status %d", WEXITSTATUS(st));
  if (WIFSIGNALED(st)) return fmt("was ended by signal %d (%s)", WTERMSIG(st), strsignal(WTERMSIG(st)));
  return "ended abnormally";
}

bool succeeded(int st) { return WIFEXITED(st) && WEXITSTATUS(st) == 0; }

std::string partPng(int n) { return fmt("p%d.png", n); }
std::string partJpeg(const DrawState& S, int n) { return fmt("%s%sp%d.jpg", currentdir(), S.dS.c_str(), n); }
std::string partText(const DrawState& S, int n) { return fmt("%s%sp%d.txt", currentdir(), S.dS.c_str(), n); }

pid_t spawnArgv(const std::vector<std::string>& argv, std::string& why) {
  if (argv.empty()) {
    why = "no command";
    return -1;
  }
  std::vector<char*> av;
  for (const auto& w : argv) av.push_back(const_cast<char*>(w.c_str()));
  av.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // A worker never waits for console input, and its progress lines would only
  // break up this process's own: the main process reports each quarter as it
  // ends. Its error messages stay on the shared standard error.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  // A worker can always be ended by SIGTERM, also when this run ignores it.
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  sigset_t dfl;
  sigemptyset(&dfl);
  sigaddset(&dfl, SIGTERM);
  posix_spawnattr_setsigdefault(&at, &dfl);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, av[0], &fa, &at, av.data(), environ);
  posix_spawnattr_destroy(&at);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    why = fmt("%s (%s)", std::strerror(rc), argv[0].c_str());
    return -1;
  }
  // A signal that stops this run ends the worker too.
  stopWithRun(pid);
  return pid;
}

// The arguments file of this run's workers.
std::string workerArgsFileName() { return fmt("args-%ld.txt", static_cast<long>(getpid())); }

SplitLanes& lanes(DrawState& S) {
  if (!S.ppe) S.ppe = std::make_shared<SplitLanes>();
  return *S.ppe;
}

}  // namespace

void parallelOptions(DrawState& S) {
  for (int n = 6; n <= 40; ++n) {
    auto a = argsAt(S, n);
    if (!a) continue;
    const std::string& s = *a;
    if (size_t p = s.find("-cpu"); p != std::string::npos) {
      std::string rest = s.substr(p + 4);
      if (has(rest, "rebuild")) {
        S.rebuild = true;
        rest = removeAll(rest, "rebuild");
      }
      auto v = toNumber(rest);
      S.cpu = v ? std::floor(*v) : 1;
      if (S.cpu > 1) {
        if (std::fmod(S.cpu, 2) != 0) S.cpu -= 1;
        S.argsn = n;
      }
    } else if (size_t p = s.find("-part"); p != std::string::npos) {
      std::string rest = s.substr(p + 5);
      if (size_t c = rest.find("cl"); c != std::string::npos) rest.erase(c);
      long parent = 0;
      auto v = toNumber(vorl::splitPartWord(rest, parent));
      if (v && *v >= 0 && *v <= vorl::kMaxTiles * vorl::kMaxTiles) {
        S.part = std::floor(*v);
        S.partParent = static_cast<double>(parent);
      }
    } else if (s.find("-gpu") != std::string::npos) {
      // The device choice is read with the other OpenCL settings.
    } else if (size_t p = s.find("-c:"); p != std::string::npos) {
      S.compiler = s.substr(p + 3);
    } else if (size_t p = s.find("-tiles"); p != std::string::npos) {
      vorl::TileOption t;
      if (!vorl::parseTileOption(s.substr(p + 6), t))
        vorlStop("-tiles needs <columns>x<rows>, each 1 to 16, and then nothing, \"resume\" or \"rebuild\" "
                 "(for example -tiles4x4), got \"" + s + "\"");
      S.tilec = t.grid.cols;
      S.tiler = t.grid.rows;
      S.tileMode = t.mode;
      S.tilesn = n;
    } else if (size_t p = s.find("-jobs"); p != std::string::npos) {
      auto v = toNumber(s.substr(p + 5));
      if (!v || *v < 1 || *v != std::floor(*v) || *v > 100000)
        vorlStop("-jobs needs a whole number of workers from 1 on, got \"" + s + "\"");
      S.jobs = *v;
    } else if (s.find("-thr") != std::string::npos) {
      S.threadlane = true;
    }
  }
  // A tile run: every tile is drawn by a worker; the "-tiles" argument is
  // not passed on (the workers get the bare grid).
  if (S.tilec > 0 && S.part < 1) {
    S.cpu = 4;
    S.rebuild = S.tileMode == 2;
    S.argsn = S.tilesn;
  }
  // A worker ("-part<n>") draws its own part only: a "-cpu" or "-tiles"
  // that reaches it (through "args.txt") never makes it start workers of its
  // own.
  if (S.part >= 1) {
    S.cpu = 1;
    S.rebuild = false;
    S.tileMode = 0;
    splitWorkerWatch(S);
  }
}

namespace {

// The parent of process p, read from /proc (0 when it cannot be read).
pid_t parentOf(pid_t p) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(p));
  FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // "<pid> (<name>) <state> <ppid> ...": the name may hold blanks and ")".
  const char* close = std::strrchr(buf, ')');
  if (!close) return 0;
  char state = 0;
  long ppid = 0;
  if (std::sscanf(close + 1, " %c %ld", &state, &ppid) != 2) return 0;
  return static_cast<pid_t>(ppid);
}

// True when `who` is an ancestor of this process (a launcher may stand between).
bool isAncestor(pid_t who) {
  pid_t p = getppid();
  for (int depth = 0; depth < 64 && p > 1; ++depth) {
    if (p == who) return true;
    p = parentOf(p);
  }
  return false;
}

// Ends this process as a stop signal would: its unfinished files go.
[[noreturn]] void endWorker() {
  kill(getpid(), SIGTERM);
  sleep(1);
  _exit(1);
}

}  // namespace

void splitWorkerWatch(DrawState& S) {
  const pid_t run = static_cast<pid_t>(S.partParent);
  if (run <= 1) return;
  // The system ends this worker when its parent ends: the run itself when it
  // started the worker directly (also when it is killed without a chance to
  // act), else the launcher.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Ended before the line above; or before this worker came so far (a
  // launcher must end with its worker, so an orphan has lost its run).
  if (getppid() != parent || parent == 1) endWorker();
  if (parent == run) return;
  // A launcher stands between: a thread waits for the end of the run. A run
  // that is no ancestor (a launcher that starts the worker elsewhere, or a
  // run that already ended) cannot be told apart here; the launcher then
  // answers for the worker.
  if (!isAncestor(run)) return;
#ifdef SYS_pidfd_open
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, run, 0));
  if (fd >= 0) {
    std::thread([fd] {
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      endWorker();
    }).detach();
    return;
  }
  if (errno == ESRCH) endWorker();
#endif
  std::thread([run] {
    while (kill(run, 0) == 0 || errno == EPERM) {
      timespec ts{0, 100000000};
      nanosleep(&ts, nullptr);
    }
    endWorker();
  }).detach();
}

vorl::TileGrid splitGrid(const DrawState& S) {
  if (S.tilec > 0 && S.tiler > 0) return vorl::TileGrid{static_cast<int>(S.tilec), static_cast<int>(S.tiler)};
  return vorl::TileGrid{2, 2};
}

bool partReadable(const DrawState& S, int n) {
  if (!S.out2txt) {
    if (!S.Im) return false;
    std::string err;
    gdImagePtr im = loadImageChecked(partPng(n), err, ImageKind::png);
    if (!im) return false;
    bool ok = gdImageSX(im) == gdImageSX(S.Im) && gdImageSY(im) == gdImageSY(S.Im);
    if (S.tilec > 0) {
      const Quarter q = vorl::tileOf(splitBounds(S), splitGrid(S), n);
      ok = gdImageSX(im) == std::max(1, q.cols.size()) && gdImageSY(im) == std::max(1, q.rows.size());
    }
    gdImageDestroy(im);
    return ok;
  }
  // A text part is complete when its last line is the end mark.
  FILE* f = std::fopen(partText(S, n).c_str(), "rb");
  if (!f) return false;
  char tail[8] = {};
  size_t got = 0;
  if (std::fseek(f, -5, SEEK_END) == 0) got = std::fread(tail, 1, 5, f);
  else if (std::fseek(f, 0, SEEK_SET) == 0) got = std::fread(tail, 1, 5, f);
  std::fclose(f);
  std::string t(tail, got);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t.size() >= 3 && t.compare(t.size() - 3, 3, "PNG") == 0 && (t.size() == 3 || t[t.size() - 4] == '\n');
}

bool writeTilePart(DrawState& S) {
  if (!S.Im) return false;
  const Quarter q = vorl::tileOf(splitBounds(S), splitGrid(S), static_cast<int>(S.part));
  const int w = std::max(1, q.cols.size()), h = std::max(1, q.rows.size());
  gdImagePtr tile = gdImageCreateTrueColor(w, h);
  if (!tile) return false;
  gdImageAlphaBlending(tile, 0);
  if (!q.rows.empty() && !q.cols.empty()) gdImageCopy(tile, S.Im, 0, 0, q.cols.first, q.rows.first, w, h);
  const bool ok = WritePng(tile, partPng(static_cast<int>(S.part)), 1, S.recipe);
  gdImageDestroy(tile);
  return ok;
}

vorl::ImageBounds splitBounds(const DrawState& S) {
  vorl::ImageBounds b;
  b.axb = static_cast<int>(std::floor(S.ixb)) - 1;
  b.zye = static_cast<int>(std::floor(S.iye)) - 20;
  b.rotCycl = static_cast<int>(std::floor(S.ixe)) - b.axb;
  b.rotCyclh = static_cast<int>(std::floor(S.ixm)) - b.axb;
  return b;
}

void removePartFiles(const DrawState& S, int first, int last) {
  for (int n = first; n <= last; ++n) {
    std::remove(partPng(n).c_str());
    std::remove(partJpeg(S, n).c_str());
    std::remove(partText(S, n).c_str());
  }
}

void splitImageBegin(DrawState& S) {
  // A resume keeps the parts it will merge.
  if (S.rebuild || S.tileMode == 1) return;
  removePartFiles(S, 1, splitGrid(S).count());
}

WorkerLine workerLine(DrawState& S) {
  vorl::WorkerArgsInput in;
  in.program = selfProgram(S);
  in.launcher = S.compiler.value_or("");
  in.sizeMethod = sizeMethodWord(S);
  in.diameter = exactNum(S.r1 / 2);
  in.radius = exactNum(S.l / 2);
  in.step = exactNum(S.s);
  in.pattern = exactNum(S.colorR);
  if (S.ColorRd != 0)
    in.pattern += ";" + exactNum(S.ColorRd);
  else if (S.maxiter != S.colorR)
    in.pattern += "+" + exactNum(S.maxiter);
  in.shifted = S.xm != 0 && S.ym != 0;
  in.xm = exactNum(S.xm);
  in.ym = exactNum(S.ym);
  in.xm2 = exactNum(S.xm2);
  in.ym2 = exactNum(S.ym2);
  in.ss2 = exactNum(S.ss2.value_or(S.s));
  in.firstFurther = 6;
  if (in.shifted) {
    std::string a6 = argsAt(S, 6).value_or("");
    if (size_t c = a6.find(':'); c != std::string::npos) a6.erase(c, 2);
    if (toNumber(a6)) in.firstFurther = 10;
  }
  in.cpuPos = static_cast<int>(S.argsn);
  in.argsCameFromFile = bool(S.argsfromfile);
  // A file of this run's own: the user's "args.txt" is never written.
  in.argsFileName = workerArgsFileName();
  // The arguments in force: with "args.txt", the merged ones up to the last
  // set, so that the workers' own words after them cover no line of the file.
  int count = commandLineCount(S);
  if (in.argsCameFromFile)
    for (int n = count + 1; n <= 40; ++n)
      if (argsAt(S, n)) count = n;
  for (int n = 1; n <= count; ++n) in.args.push_back(argsAt(S, n).value_or(""));
  // Parameters in force that were not given as options (random choices, the
  // drawn Julia constants) are passed on, so that every quarter draws the same
  // formula.
  std::string parWords;
  for (int n = 1; n <= 10; ++n) {
    const auto& v = fparField(S, n);
    if (!v) continue;
    std::string w = fmt("-par%d=", n) + exactNum(*v);
    in.parLines.push_back(w);
    parWords += " " + w;
    if (!givenOption(S, n)) in.randomChoices.push_back(w);
  }
  // The run's seed: the workers draw the same random numbers.
  bool seedGiven = false;
  for (int n = 6; n <= 40; ++n)
    if (auto a = argsAt(S, n); a && has(*a, "-seed=")) seedGiven = true;
  if (!seedGiven) in.extra.push_back(fmt("-seed=%llu", static_cast<unsigned long long>(vorlRunSeed())));
  // ... and draw as this image of the run draws.
  bool keyGiven = false;
  for (int n = 6; n <= 40; ++n)
    if (auto a = argsAt(S, n); a && a->rfind("-seedimage=", 0) == 0) keyGiven = true;
  if (!keyGiven) in.extra.push_back(fmt("-seedimage=%llu", static_cast<unsigned long long>(vorlImageKey())));
  // A tile worker knows the grid, and so the bounds of its tile.
  if (S.tilec > 0) in.extra.push_back(vorl::tileGridWord(splitGrid(S)));
  vorl::WorkerCommand cmd = vorl::buildWorkerCommand(in);
  WorkerLine out;
  out.argv = std::move(cmd.argv);
  if (cmd.argsFile) out.argsFile = *cmd.argsFile;
  out.logLine = joinQuoted(out.argv) + parWords;
  if (!out.argsFile.empty()) {
    // The arguments the workers read from the file.
    std::vector<std::string> further;
    for (int n = in.firstFurther; n <= std::min(count, 29); ++n) {
      const std::string& a = in.args[n - 1];
      if (n == in.cpuPos || a.rfind("-par", 0) == 0 || has(a, "randomfun")) continue;
      if (cli::hasNoCase(a, "ARGSFROMFILE")) continue;
      further.push_back(a);
    }
    if (!further.empty()) out.logLine += " " + joinQuoted(further);
  }
  return out;
}

bool VorlLane(DrawState& S, const std::vector<std::string>& argv, int ii, std::string& why) {
  SplitLanes& L = lanes(S);
  std::vector<std::string> v = argv;
  // The worker knows this process, and ends when it has ended.
  v.push_back(vorl::partWord(ii, static_cast<long>(getpid())));
  {
    std::lock_guard<std::mutex> lock(L.m);
    L.started[ii] = true;
    L.done[ii] = false;
    L.pid[ii] = 0;
    L.status[ii] = 0;
    L.err[ii].clear();
  }
  if (!S.threadlane) {
    pid_t pid = spawnArgv(v, why);
    std::lock_guard<std::mutex> lock(L.m);
    if (pid < 0) {
      L.done[ii] = true;
      L.err[ii] = why;
      return false;
    }
    L.pid[ii] = pid;
    L.spawned[ii] = pid;
    return true;
  }
  // Threaded: a starter thread runs the worker and waits for it.
  L.starter[ii] = std::thread([&L, ii, v = std::move(v)] {
    std::string err;
    pid_t pid = spawnArgv(v, err);
    int st = 0;
    if (pid > 0) {
      {
        std::lock_guard<std::mutex> lock(L.m);
        L.pid[ii] = pid;
        L.spawned[ii] = pid;
        if (L.stopping) kill(pid, SIGTERM);
      }
      // Wait for the end without reaping (the pid stays taken), clear it
      // under the lock, then reap.
      siginfo_t info{};
      while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
      {
        std::lock_guard<std::mutex> lock(L.m);
        L.pid[ii] = 0;
      }
      forgetChild(pid);
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }
    {
      std::lock_guard<std::mutex> lock(L.m);
      L.done[ii] = true;
      L.status[ii] = st;
      if (pid <= 0) L.err[ii] = err;
    }
    L.cv.notify_all();
  });
  return true;
}

void VorlWorkers(DrawState& S) {
  // 1.
  if (S.k3 != 0 || S.ix != 0)
    printText(" k3,ix,iy=" + numText(S.k3) + "," + numText(S.ix) + "," + numText(S.iy));
  // 2.-10. The command line, "args.txt" and the log.
  WorkerLine w = workerLine(S);
  if (FILE* log = std::fopen("vorlc.log", "ab")) {
    std::fputs((w.logLine + "\n").c_str(), log);
    std::fclose(log);
  }
  S.sysargs = joinQuoted(w.argv);
  // 11. Tiles are all drawn by workers.
  const bool tiles = S.tilec > 0;
  S.isn = S.out2txt || tiles ? 1 : 2;
  if (S.ppe) S.ppe->endAll();
  S.ppe = std::make_shared<SplitLanes>(splitGrid(S).count());
  S.ppe->tiles = tiles;
  S.sleeptime = 0;
  if (!S.rebuild) {
    if (!w.argsFile.empty()) {
      // Lives until the workers have ended; a stop signal removes it.
      const std::string name = workerArgsFileName();
      S.ppe->argsFile = name;
      S.ppe->argsFileSlot = removeOnStop(name);
      FILE* f = std::fopen(name.c_str(), "wb");
      bool written = f && std::fwrite(w.argsFile.data(), 1, w.argsFile.size(), f) == w.argsFile.size();
      int err = errno;
      if (f && std::fclose(f) != 0) {
        if (written) err = errno;
        written = false;
      }
      if (!written) {
        S.ppe->removeArgsFile();
        vorlStop("cannot write " + name + " for the workers: " + std::strerror(err));
      }
    }
    if (tiles) {
      // Started as workers end (at most `jobs` at once) while this process
      // waits; a resume draws only the tiles without a readable part.
      SplitLanes& L = *S.ppe;
      for (int n = 1; n <= L.parts(); ++n)
        if (S.tileMode != 1 || !partReadable(S, n)) L.pending.push_back(n);
      L.argv = w.argv;
    } else {
      for (int n = static_cast<int>(S.isn); n <= 4; ++n) {
        std::string why;
        if (!VorlLane(S, w.argv, n, why)) {
          splitAbandon(S);
          vorlStop(fmt("Vorl thread: the worker for quarter %d could not be started: ", n) + why);
        }
      }
    }
  }
  // 12. This process draws quarter 1 (of tiles, none).
  S.part = tiles ? 0 : 1;
  const int count = commandLineCount(S);
  if (auto last = rawArg(S, count); count > 0 && last && has(*last, "dbg")) S.ringDebug = true;
}

namespace {

// Reaps the workers that have ended (process mode; in the threaded mode the
// starter threads do it). True while some are still running.
bool reapEnded(SplitLanes& L) {
  bool pending = false;
  for (int n = 1; n <= L.parts(); ++n) {
    if (!L.started[n] || L.done[n] || L.pid[n] <= 0 || L.starter[n].joinable()) {
      if (L.started[n] && !L.done[n]) pending = true;
      continue;
    }
    // Looked at without reaping, so that the pid is forgotten as a child
    // before the system may hand it out again.
    siginfo_t info{};
    int w = waitid(P_PID, L.pid[n], &info, WEXITED | WNOHANG | WNOWAIT);
    if (w == 0 && info.si_pid == 0) {
      pending = true;
      continue;
    }
    if (w < 0 && errno == EINTR) {
      pending = true;
      continue;
    }
    forgetChild(L.pid[n]);
    int st = 0;
    pid_t r = -1;
    while ((r = waitpid(L.pid[n], &st, 0)) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(L.m);
      L.done[n] = true;
      L.status[n] = r == L.pid[n] ? st : 0;
      if (succeeded(L.status[n]) && !L.tiles) printText(fmt("(%d)", n));
    }
  }
  return pending;
}

// The first part whose worker failed (0: none).
int failedLane(SplitLanes& L) {
  for (int n = 1; n <= L.parts(); ++n)
    if (L.started[n] && L.done[n] && (!L.err[n].empty() || !succeeded(L.status[n]))) return n;
  return 0;
}

// Once every worker has ended: the first part whose worker failed by itself
// (not ended by this run after another one failed); `seen` when none.
int ownFailure(SplitLanes& L, int seen) {
  for (int n = 1; n <= L.parts(); ++n)
    if (L.started[n] && L.done[n] && !(L.ended[n] && WIFSIGNALED(L.status[n])) &&
        (!L.err[n].empty() || !succeeded(L.status[n])))
      return n;
  return seen;
}

std::string failure(SplitLanes& L, int n) {
  const char* what = L.tiles ? "tile" : "quarter";
  return L.err[n].empty() ? fmt("the worker for %s %d ", what, n) + describeStatus(L.status[n])
                          : fmt("the worker for %s %d could not be started: ", what, n) + L.err[n];
}

// Processors this process may run on.
int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n >= 1 && n < 100000 ? static_cast<int>(n) : 1;
}

// The count of finished tiles: in place on a terminal, else one line piece
// at the end.
struct TileProgress {
  int total = 0, shown = -1;
  bool tty = isatty(STDOUT_FILENO) == 1;
  std::string last;
  void show(int done) {
    if (!tty || done == shown) return;
    std::string t = fmt("tiles %d/%d", done, total);
    printText(last.empty() ? " " + t : std::string(last.size(), '\b') + t);
    last = t;
    shown = done;
  }
  void end(int done) {
    if (!tty) printText(fmt(" tiles %d/%d", done, total));
    else show(done);
  }
};

// Draws the pending tiles, at most `jobs` at once, started in order as
// others end. The first one that fails ends the wait (0: none failed).
int runTiles(DrawState& S, SplitLanes& L) {
  const int total = static_cast<int>(L.pending.size());
  int jobs = S.jobs > 0 ? static_cast<int>(std::min(S.jobs, 1e6)) : (S.compiler ? total : usableCores());
  jobs = std::max(1, jobs);
  TileProgress progress;
  progress.total = total;
  progress.show(0);
  size_t next = 0;
  int bad = 0, finished = 0;
  for (;;) {
    int running = 0;
    finished = 0;
    {
      std::lock_guard<std::mutex> lock(L.m);
      for (int n = 1; n <= L.parts(); ++n) {
        if (!L.started[n]) continue;
        if (L.done[n])
          ++finished;
        else
          ++running;
      }
    }
    while (!bad && next < L.pending.size() && running < jobs) {
      std::string why;
      VorlLane(S, L.argv, L.pending[next++], why);  // a worker that cannot start counts as failed
      ++running;
    }
    if (!S.threadlane) reapEnded(L);
    {
      std::lock_guard<std::mutex> lock(L.m);
      bad = failedLane(L);
    }
    if (bad) break;
    progress.show(finished);
    if (next >= L.pending.size() && running == 0) break;
    if (S.threadlane) {
      std::unique_lock<std::mutex> lock(L.m);
      L.cv.wait_for(lock, std::chrono::milliseconds(5));
    } else {
      timespec ts{0, 1000000};
      nanosleep(&ts, nullptr);
    }
  }
  if (!bad) progress.end(finished);
  return bad;
}

}  // namespace

bool PartsDone(DrawState& S, std::string& why) {
  if (!S.ppe) return true;
  SplitLanes& L = *S.ppe;
  auto allDone = [&] {
    for (int n = 1; n <= L.parts(); ++n)
      if (L.started[n] && !L.done[n]) return false;
    return true;
  };
  const auto t0 = std::chrono::steady_clock::now();
  int bad = 0;
  if (L.tiles) {
    const int todo = static_cast<int>(L.pending.size());
    if (todo > 0) bad = runTiles(S, L);
    if (!bad && S.tileMode == 1) printText(fmt(" resume drew %d of %d tiles", todo, L.parts()));
  } else if (S.threadlane) {
    std::unique_lock<std::mutex> lock(L.m);
    L.cv.wait(lock, [&] { return allDone() || (bad = failedLane(L)) != 0; });
    for (int n = 1; n <= 4; ++n)
      if (L.started[n] && L.done[n] && L.err[n].empty() && succeeded(L.status[n])) printText(fmt("(%d)", n));
  } else {
    // Every worker is waited for by its pid; the first one that fails ends
    // the wait.
    while (reapEnded(L) && !(bad = failedLane(L))) {
      timespec ts{0, 1000000};
      nanosleep(&ts, nullptr);
    }
  }
  S.sleeptime += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!bad) bad = failedLane(L);
  L.endAll();  // ends the others; joins the starter threads
  if (bad) why = failure(L, ownFailure(L, bad));
  return !bad;
}

void splitCheckWorkers(DrawState& S) {
  if (!S.ppe) return;
  SplitLanes& L = *S.ppe;
  int bad = 0;
  if (S.threadlane) {
    std::lock_guard<std::mutex> lock(L.m);
    bad = failedLane(L);
  } else {
    reapEnded(L);
    bad = failedLane(L);
  }
  if (!bad) return;
  L.endAll();
  std::string why = failure(L, ownFailure(L, bad));
  splitAbandon(S);
  vorlStop("Vorl thread: " + why);
}

void splitAbandon(DrawState& S) {
  if (S.ppe) S.ppe->endAll();
  S.ppe.reset();
}

namespace {

// One row of records read by a parser thread.
struct RowRecords {
  int row = 0, firstCol = 0;
  std::vector<std::array<double, 3>> rec;
  std::vector<std::string> bad;  // malformed records, as "<column>,<row>: <text>"
};

// Colours pixel (col, row) from one record, as the image pass (or the
// device's row drawing) would have: points left undrawn there stay so.
void colourRecord(DrawState& S, int col, int row, double cf, double re, double im) {
  S.colorf = cf;
  S.abs = re;
  S.ord = im;
  // Rows computed on the device follow the same rule.
  if (fractalPointSkipped(S, cf) || !hasColorA(S, static_cast<int>(cf))) return;
  S.it = col - S.ixb;
  S.z = row - 20;
  ColorPost(S, col, row);
}

// Rows of the rectangle of q, with the traced ring and point offsets of the
// part file taken into account: lines before the first copied row and
// records before the first copied column are passed over.
template <class F>
bool walkTextPart(const std::string& path, const Quarter& q, std::string& why, F&& on) {
  const int firstCol = q.cols.first, lastCol = q.cols.last;
  const int skipRecs = std::max(0, q.pointsBefore);
  return vorl::readPartText(path, q.rows.first - std::max(0, q.ringsBefore), q.rows.last, 0,
                            [&](int row, int idx, const vorl::PartRecord& r) {
                              if (row < q.rows.first) return;
                              int col = firstCol + idx - skipRecs;
                              if (col < firstCol || col > lastCol) return;
                              on(row, col, r);
                            },
                            &why);
}

}  // namespace

bool CopyPartImage(DrawState& S, const std::string& pn, const Quarter& q, bool out2txt, const std::string& curdir,
                   std::string& why) {
  if (!out2txt && S.tilec > 0) {
    // A tile's part is its rectangle alone.
    std::string err;
    gdImagePtr tile = loadImageChecked(pn + ".png", err, ImageKind::png);
    const bool ok = vorl::mergeTilePicture(S.Im, tile, q.rows, q.cols);
    if (tile) gdImageDestroy(tile);
    if (!ok) why = "the part image " + pn + ".png of tile " + pn.substr(1) + " cannot be read" + (err.empty() ? "" : " (" + err + ")");
    return ok;
  }
  if (!out2txt) {
    // A new split image reads only the PNG its worker wrote; a rebuild takes
    // the JPEG of that name when there is no PNG.
    gdImagePtr part = vorl::loadPartImage(pn, gdImageSX(S.Im), gdImageSY(S.Im), bool(S.rebuild));
    if (!part) {
      why = "the part image " + pn + ".png of quarter " + pn.substr(1) + " cannot be read";
      return false;
    }
    vorl::mergePartRect(S.Im, part, q.rows, q.cols);
    gdImageDestroy(part);
    return true;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const double p0 = S.ptime;
  const std::string path = curdir + pn + ".txt";
  bool ok = walkTextPart(path, q, why, [&](int row, int col, const vorl::PartRecord& r) {
    if (!r.complete) printLine(fmt("%d,%d: ", col, row) + std::string(r.text));
    colourRecord(S, col, row, r.count, r.re, r.im);
  });
  if (!ok) return false;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (S.tilec <= 0) printText(fmt(" ~%.2fs (%.0f/%.0f)", ms / 1000, ms, S.ptime - p0));
  return true;
}

namespace {

// The threaded text merge: parser threads (one a quarter; for tiles four,
// each taking every fourth tile in turn) send rows of records; this thread
// colours them as they arrive.
bool threadedTextMerge(DrawState& S, const std::vector<Quarter>& q, const std::string& curdir, std::string& why) {
  const int parts = static_cast<int>(q.size()) - 1;
  const int nParsers = std::min(parts, 4);
  vorl::BlockingQueue<RowRecords> post(nParsers);
  std::vector<std::string> missing(q.size());
  std::vector<std::thread> parsers(nParsers);
  for (int k = 0; k < nParsers; ++k) {
    parsers[k] = std::thread([&, k] {
      for (int n = k + 1; n <= parts; n += nParsers) {
        const std::string path = curdir + fmt("p%d", n) + ".txt";
        RowRecords cur;
        cur.row = -1;
        // A part that is not read leaves why in missing[n].
        walkTextPart(path, q[n], missing[n], [&](int row, int col, const vorl::PartRecord& r) {
          if (row != cur.row) {
            if (cur.row >= 0) post.push(std::move(cur));
            cur = RowRecords{};
            cur.row = row;
            cur.firstCol = col;
          }
          if (!r.complete) cur.bad.push_back(fmt("%d,%d: ", col, row) + std::string(r.text));
          cur.rec.push_back({r.count, r.re, r.im});
        });
        if (cur.row >= 0) post.push(std::move(cur));
      }
      post.done();
    });
  }
  const auto t0 = std::chrono::steady_clock::now();
  const double p0 = S.ptime;
  RowRecords rr;
  // Every record is taken: the queue ends when all parsers have finished.
  while (post.pop(rr)) {
    for (const auto& b : rr.bad) printLine(b);
    int col = rr.firstCol;
    for (const auto& r : rr.rec) colourRecord(S, col++, rr.row, r[0], r[1], r[2]);
  }
  for (auto& t : parsers) t.join();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  printText(fmt(" ~%.2fs (%.0f) ", ms / 1000, S.ptime - p0));
  for (int n = 1; n <= parts; ++n)
    if (!missing[n].empty()) {
      why = missing[n];
      return false;
    }
  return true;
}

}  // namespace

void splitImageEnd(DrawState& S) {
  // Nothing is written under the image's name before the merge has
  // succeeded: a run that fails or is stopped leaves an earlier image as it was.
  const bool tiles = S.tilec > 0;
  if (!tiles) printText("calculation of 1st quater is finished ");
  std::string why;
  if (!PartsDone(S, why)) {
    splitAbandon(S);
    vorlStop("Vorl thread: " + why);
  }
  printText(fmt(" waited %.0fms", S.sleeptime));
  if (!S.Im) return;
  // The merge.
  printText(" post processing");
  const std::string curdir = std::string(currentdir()) + S.dS;
  const vorl::ImageBounds b = splitBounds(S);
  const vorl::TileGrid grid = splitGrid(S);
  const int parts = grid.count();
  // One table of bounds: the same the workers' ring loops take.
  std::vector<Quarter> q(parts + 1);
  for (int n = 1; n <= parts; ++n) q[n] = vorl::tileOf(b, grid, n);
  const auto t0 = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
  const char* rebuildHint = S.rebuild ? " (rebuild merges the part files of an earlier run with the same arguments)" : "";
  auto fail = [&] {
    splitAbandon(S);
    vorlStop((S.rebuild ? "rebuild: " : "Vorl thread: ") + why + rebuildHint);
  };
  if (S.recolor && S.recolortable) {
    // Colours from the values kept by the first recolouring pass.
    for (int row = q[1].rows.first; row <= q[parts].rows.last; ++row) {
      if (row < 0 || row >= static_cast<int>(S.recolorRec.size())) continue;
      const auto& r = S.recolorRec[row];
      for (int col = q[1].cols.first; col <= q[parts].cols.last; ++col)
        if (col >= 0 && col < static_cast<int>(r.size()) && r[col].set)
          colourRecord(S, col, row, r[col].colorf, r[col].abs, r[col].ord);
    }
    printText(fmt(" ~%.2fs ", seconds()));
  } else if (S.threadlane && S.out2txt) {
    if (!threadedTextMerge(S, q, curdir, why)) fail();
  } else {
    // One part image at a time beside the image.
    for (int n = S.out2txt || tiles ? 1 : 2; n <= parts; ++n)
      if (!CopyPartImage(S, fmt("p%d", n), q[n], bool(S.out2txt), curdir, why)) fail();
    if (S.threadlane) printText(fmt(" ~%.2fs", seconds()));
  }
  if (S.recolor) S.recolortable = true;
  S.ppe.reset();
}

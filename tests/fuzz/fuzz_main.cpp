// fuzz_vorl: runs the whole program on random and near-valid command lines and
// input files, each case in a forked child in a fresh temporary folder, under
// AddressSanitizer and UBSan. A crash, a sanitizer report, a case that runs out
// of time or memory, an unexpected exit status or a standard-error message
// without its line end is a finding: the driver prints how to reproduce it,
// saves the case and exits with status 1.
#include <fcntl.h>
#include <grp.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/output.hpp"
#include "host/startup.hpp"
#include "tests/fuzz/fuzz_case.hpp"

// Defaults for the sanitizers of this program; ASAN_OPTIONS and UBSAN_OPTIONS
// still override them. A single allocation above 4 GB is reported (a size
// taken from a damaged file or a huge index), and a sanitizer report ends a
// child with status 23, which no ordinary run has.
extern "C" const char* __asan_default_options() {
  // The exit code here and in the UBSan options must agree with kSanitizerStatus, which judge()
  // compares with the child's status.
  return "detect_leaks=0:exitcode=23:max_allocation_size_mb=4096:allocator_may_return_null=0";
}
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1:exitcode=23"; }

namespace fs = std::filesystem;
using fuzz::Case;
using fuzz::CaseFile;

namespace {

constexpr int kSanitizerStatus = 23;

// Filled once by parseOptions() and read-only afterwards; the driver keeps a reference to it for
// the whole run.
struct Options {
  uint64_t seed = 1;
  // Zero or less means no time limit, and then runMany() needs a case count to start anything.
  double seconds = 20;
  uint64_t cases = 0;  // 0: as many as the time allows
  uint64_t first = 0;
  long long only = -1;  // --case: this case alone, with its output shown
  double timeout = 10;
  // Applies to cases marked openEnded, and only where it is shorter than timeout; start() takes
  // the smaller of the two.
  double openTimeout = 1.5;
  // Compared with the resident memory that poll() samples. No kernel limit enforces it, so a case
  // can pass it briefly between two samples.
  long memoryMb = 2048;
  int jobs = 1;
  bool keepGoing = false;
  bool verbose = false;
  bool printOnly = false;
  bool keep = false;  // --keep: leave the working folder of a single case in place
  std::string out = "fuzz-findings";
  // Also handed to the case generator, so a case is fixed by seed, index and this set together;
  // reproduceCommand() therefore repeats it.
  fuzz::SkipSet skip;
  bool runGiven = false;  // --run: the arguments that follow, in the harness
  std::vector<std::string> given;
};

void usage() {
  std::printf(
      "usage: fuzz_vorl [options]\n"
      "  --seed N          seed of the run (default 1); case K of seed N is always the same case\n"
      "  --seconds S       time budget (default 20); 0 with --cases for a count alone\n"
      "  --cases N         at most N cases\n"
      "  --first K         start at case K (default 0)\n"
      "  --case K          run case K alone and show its output (reproduces a finding)\n"
      "  --print           with --case: show the case without running it\n"
      "  --keep            with --case or --run: keep the working folder and print where it is\n"
      "  --timeout S       time limit of a case (default 10)\n"
      "  --open-timeout S  time limit of a case that may run long by design (default 1.5)\n"
      "  --memory MB       memory limit of a case (default 2048)\n"
      "  --jobs N          cases run at the same time (default 1)\n"
      "  --keep-going      go on after a finding (all are saved; status 1 at the end)\n"
      "  --skip A,B        leave out kinds of input: lua-index, image-size, endless-file,\n"
      "                    stderr-newline (the check that standard error ends its lines)\n"
      "  --out DIR         where findings are saved (default ./fuzz-findings)\n"
      "  --verbose         one line per case\n"
      "  --run ARGS...     run the program with these arguments in the harness (no files)\n");
}

// Returns false after printing what was wrong, and main() then shows the usage and ends with 2. A
// missing value and --help leave the process directly from here.
bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read the value as an
    // option. It must be called at most once per option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fuzz_vorl: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    try {
      if (a == "--run") {
        o.runGiven = true;
        // Everything after --run belongs to the program under test, even words that look like
        // driver options, so the driver's own options have to come first.
        o.given.assign(argv + i + 1, argv + argc);
        return true;
      }
      if (a == "--seed") o.seed = std::stoull(value());
      else if (a == "--seconds") o.seconds = std::stod(value());
      else if (a == "--cases") o.cases = std::stoull(value());
      else if (a == "--first") o.first = std::stoull(value());
      else if (a == "--case") o.only = std::stoll(value());
      else if (a == "--print") o.printOnly = true;
      else if (a == "--keep") o.keep = true;
      else if (a == "--timeout") o.timeout = std::stod(value());
      else if (a == "--open-timeout") o.openTimeout = std::stod(value());
      else if (a == "--memory") o.memoryMb = std::stol(value());
      else if (a == "--jobs") o.jobs = std::max(1, std::stoi(value()));
      else if (a == "--keep-going") o.keepGoing = true;
      else if (a == "--verbose") o.verbose = true;
      else if (a == "--out") o.out = value();
      else if (a == "--skip") {
        std::stringstream ss(value());
        // Adds to the set, so "--skip a,b" and "--skip a --skip b" have the same effect. An
        // unknown name stops the run instead of being ignored.
        for (std::string k; std::getline(ss, k, ',');) {
          if (!fuzz::knownSkipClass(k)) {
            std::fprintf(stderr, "fuzz_vorl: unknown kind to skip: %s\n", k.c_str());
            return false;
          }
          o.skip.insert(k);
        }
      } else if (a == "--help" || a == "-h") {
        usage();
        std::exit(0);
      } else {
        std::fprintf(stderr, "fuzz_vorl: unknown option %s\n", a.c_str());
        return false;
      }
    } catch (const std::exception&) {
      std::fprintf(stderr, "fuzz_vorl: bad value for %s\n", a.c_str());
      return false;
    }
  }
  return true;
}

// A file that cannot be opened gives an empty string. Callers rely on this, for example when no
// default user file exists.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeAll(const fs::path& p, const std::string& data) {
  std::ofstream o(p, std::ios::binary);
  o << data;
}

// Places the case's files in the (empty) working folder.
void placeFiles(const Case& c, const fs::path& work) {
  // Errors are collected here and not looked at: a name that the file system refuses leaves that
  // entry out, and the case still runs with the rest.
  std::error_code ec;
  for (const CaseFile& f : c.files) {
    fs::path p = work / f.name;
    if (f.name.find('/') != std::string::npos) fs::create_directories(p.parent_path(), ec);
    switch (f.kind) {
      case CaseFile::Kind::regular: writeAll(p, f.data); break;
      // For a link, data holds the target and not any content; the target need not exist.
      case CaseFile::Kind::symlink: fs::create_symlink(f.data, p, ec); break;
      case CaseFile::Kind::directory: fs::create_directories(p, ec); break;
    }
  }
}

// ---- the child --------------------------------------------------------------

void onAlarm(int) {
  // Uses write() because stdio is not async-signal-safe and the signal may have arrived in the
  // middle of a print. The - 1 leaves out the terminating null.
  const char msg[] = "\nfuzz_vorl: the case ran out of time here:\n";
  ssize_t w = write(2, msg, sizeof msg - 1);
  (void)w;
  __sanitizer_print_stack_trace();
  // With the default action restored, the second SIGALRM ends the child by that signal, which is
  // how judge() recognises a timeout. Returning without it would let the case run on.
  signal(SIGALRM, SIG_DFL);
  raise(SIGALRM);
}

// A child that could not set its case up: the driver's own error, not a finding.
constexpr int kSetupStatus = 97;
// Serves as both user id and group id, in runChild() and in giveToNobody().
constexpr uid_t kNobody = 65534;

// Reads errno, so it has to be called straight after the failing call, and before runChild()
// redirects descriptor 2, so that the message reaches the driver's own standard error. The exit
// status tells judge() that this is no finding.
[[noreturn]] void setupFailed(const char* what) {
  std::fprintf(stderr, "fuzz_vorl: %s: %s\n", what, std::strerror(errno));
  _exit(kSetupStatus);
}

// Runs in the forked process and does not return. The order matters: output files and privileges
// come first, while errors can still be shown on the driver's standard error, then the
// redirection, the environment and the limits. The timer starts after these, so their time is not
// charged to the case.
[[noreturn]] void runChild(const Case& c, const fs::path& dir, const fs::path& noBin, double timeout) {
  // Puts the case in a process group of its own, numbered by its pid, so that the parent can kill
  // it together with whatever it started.
  setpgid(0, 0);
  int in = open("/dev/null", O_RDONLY);
  int out = open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) setupFailed("cannot open the output files of the case");
  // As root a case could damage the system through a generated name (remove
  // or rename "/dev/null", say): it runs as nobody, in a folder that nobody owns.
  if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
    setupFailed("cannot give up root");
  // Relative names in the case's arguments resolve against this folder, where placeFiles() put its
  // files.
  if (chdir((dir / "work").c_str()) != 0) setupFailed("cannot enter the working folder");
  // From here on all output goes to the case's files, so setupFailed() must not be used below this
  // line.
  dup2(in, 0), dup2(out, 1), dup2(err, 2);
  close(in), close(out), close(err);
  // No viewer or other program can be found, but the path still tells the
  // program which convention to use.
  std::string path = c.windowsPath ? "C:\\nobin;D:\\none" : noBin.string() + ":/";
  setenv("PATH", path.c_str(), 1);
  // Values from the host must not leak into a case; it sees these two only if its own environment
  // sets them.
  unsetenv("ProgramFiles");
  unsetenv("SystemRoot");
  // Applied last, so a case can replace the PATH set above.
  for (const auto& [k, v] : c.env) setenv(k.c_str(), v.c_str(), 1);
  // 512 MB for a single file. Writing past it raises SIGXFSZ, whose default action ends the
  // process, and judge() reports that as a crash.
  rlimit fsize{512L << 20, 512L << 20};
  setrlimit(RLIMIT_FSIZE, &fsize);
  rlimit core{0, 0};
  setrlimit(RLIMIT_CORE, &core);
  signal(SIGALRM, onAlarm);
  itimerval limit{};
  limit.it_value.tv_sec = static_cast<time_t>(timeout);
  // The fraction goes into microseconds: a limit of 1.5 gives 1 second and 500000 microseconds.
  // The interval stays zero, so the timer fires once.
  limit.it_value.tv_usec = static_cast<suseconds_t>((timeout - std::floor(timeout)) * 1e6);
  // An all-zero value would disarm the timer, so a limit of 0 becomes one millisecond.
  if (limit.it_value.tv_sec == 0 && limit.it_value.tv_usec == 0) limit.it_value.tv_usec = 1000;
  setitimer(ITIMER_REAL, &limit, nullptr);

  // Static because setConsoleInput() receives its address; this way it exists as long as the
  // process does.
  static std::istringstream answers;
  answers.str(c.input);
  setConsoleInput(&answers);
  std::vector<std::string> args = {"vorl"};
  args.insert(args.end(), c.argv.begin(), c.argv.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not change from here on. The closing
  // null follows the usual argv convention and is not part of the count passed along.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto S = std::make_unique<DrawState>();
  int status;
  try {
    status = vorlMain(*S, static_cast<int>(args.size()), argv.data());
  } catch (const VorlError& e) {
    printMessage(e.what());
    status = 1;
  } catch (...) {
    // Nothing else may leave the program; the child must not unwind into the driver.
    std::fprintf(stderr, "fuzz_vorl: an exception other than VorlError left the program\n");
    // abort() need not flush stdio, so this keeps the message. The child then dies by a signal,
    // which judge() counts as a crash.
    std::fflush(nullptr);
    std::abort();
  }
  std::fflush(nullptr);
  // _exit() skips the exit handlers and static destructors inherited from the driver, and flushes
  // nothing, hence the fflush() before it. Only the low 8 bits of the status survive: -1 reaches
  // judge() as 255.
  _exit(status);
}

// ---- the parent ---------------------------------------------------------------

struct Running {
  uint64_t index = 0;
  Case c;
  fs::path dir;
  pid_t pid = -1;
  std::chrono::steady_clock::time_point start;
  // In seconds. The child's timer uses it as it is; poll() waits 10 seconds longer before it steps
  // in.
  double limit = 0;
  // Highest value among the samples poll() took; a case that ends before the first sample leaves
  // it at 0.
  long peakMb = 0;
};

struct Outcome {
  std::string finding;  // empty: an ordinary end
  bool timedOut = false;
  bool setupFailed = false;  // the driver could not set the case up (its message is on standard error)
  // Stays -1 unless the child exited by itself and no earlier test in judge() applied.
  int status = -1;
};

// statm counts in pages: with pages of 4096 bytes, 524288 resident pages are 2048 MB. Gives 0 when
// the entry cannot be read, and covers this one process, not its children.
long residentMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  long size = 0, resident = 0;
  if (!(in >> size >> resident)) return 0;
  return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

// Walks back over line ends. The loop runs one time more than lines because the first hit is
// normally the newline that closes the text: for "a\nb\nc\n" and 2 it stops at the newline after a
// and returns "b\nc\n". Shorter text comes back whole.
std::string tailLines(const std::string& s, int lines) {
  size_t p = s.size();
  for (int n = 0; n <= lines && p > 0; ++n) {
    size_t q = s.rfind('\n', p - 1);
    if (q == std::string::npos) return s;
    if (n < lines) p = q;
    else return s.substr(q + 1);
  }
  return s.substr(p);
}

const char* signalName(int sig) {
  const char* n = strsignal(sig);
  return n ? n : "signal";
}

// Turns the way a child ended into an outcome. It reads the case folder, so it has to run before
// finish() removes it, and after the child is gone, so that the files are complete.
Outcome judge(const Options& o, const Running& r, int waitStatus, bool killedForMemory, bool killedForTime) {
  Outcome res;
  std::error_code ec;
  bool shell = false;
  for (const auto& e : fs::directory_iterator(r.dir / "work", ec))
    if (e.path().filename().string().rfind("pwned", 0) == 0) shell = true;
  std::string err = readAll(r.dir / "stderr");
  // The text is searched as well as the exit status, because the environment can override the
  // sanitizer options and with them the status.
  bool sanitizer = err.find("ERROR: AddressSanitizer") != std::string::npos ||
                   err.find("runtime error:") != std::string::npos ||
                   err.find("ERROR: UndefinedBehaviorSanitizer") != std::string::npos ||
                   err.find("AddressSanitizer:DEADLYSIGNAL") != std::string::npos;
  // The first match wins, so the order carries meaning. The memory test precedes the signal test,
  // since a case killed by the driver would otherwise look like a crash, and a sanitizer report
  // outranks the timeout that may have followed it.
  if (shell) {
    res.finding = "shell: a name from the input reached a shell (a file \"pwned...\" was created)";
  } else if (killedForMemory) {
    res.finding = "memory: the case used more than " + std::to_string(o.memoryMb) + " MB";
  } else if (sanitizer || (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == kSanitizerStatus)) {
    res.finding = "sanitizer report";
  } else if (killedForTime || (WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGALRM)) {
    // Set for open-ended cases too, so they are counted as timeouts, but for them running out of
    // time is no finding.
    res.timedOut = true;
    if (!r.c.openEnded) res.finding = "time: the case did not end within " + std::to_string(static_cast<int>(r.limit)) + " s";
  } else if (WIFSIGNALED(waitStatus)) {
    res.finding = std::string("crash: ") + signalName(WTERMSIG(waitStatus));
  } else if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == kSetupStatus) {
    // Tested ahead of the general exit branch, which would report this status as an unexpected
    // one.
    res.setupFailed = true;
  } else if (WIFEXITED(waitStatus)) {
    res.status = WEXITSTATUS(waitStatus);
    if (res.status != 0 && res.status != 1)
      res.finding = "exit status " + std::to_string(res.status) + " (an ordinary run ends with 0 or 1)";
    else if (!o.skip.count("stderr-newline") && !err.empty() && err.back() != '\n')
      res.finding = "standard error does not end its last line";
  }
  return res;
}

std::string commandLine(const Case& c) {
  std::string s = "vorl";
  for (const auto& a : c.argv) s += " " + fuzz::shellQuote(a);
  return s;
}

void describe(FILE* to, const Case& c) {
  std::fprintf(to, "  family: %s%s\n", c.family.c_str(), c.windowsPath ? ", Windows path convention" : "");
  std::fprintf(to, "  command: %s\n", fuzz::printable(commandLine(c), 2000).c_str());
  for (const auto& [k, v] : c.env) std::fprintf(to, "  environment: %s=%s\n", k.c_str(), fuzz::printable(v, 200).c_str());
  if (!c.input.empty()) std::fprintf(to, "  console input: %s\n", fuzz::printable(c.input, 2000).c_str());
  for (const CaseFile& f : c.files) {
    if (f.kind == CaseFile::Kind::directory)
      std::fprintf(to, "  file %s: a folder\n", fuzz::printable(f.name, 200).c_str());
    else if (f.kind == CaseFile::Kind::symlink)
      std::fprintf(to, "  file %s: a link to %s\n", fuzz::printable(f.name, 200).c_str(), f.data.c_str());
    else
      std::fprintf(to, "  file %s (%zu bytes): %s\n", fuzz::printable(f.name, 200).c_str(), f.data.size(),
                   fuzz::printable(f.data, 300).c_str());
  }
}

// Starts with a space so that it can be appended directly: two kinds give " --skip a,b", and an
// empty set gives nothing.
std::string skipText(const Options& o) {
  std::string s;
  for (const auto& k : o.skip) s += (s.empty() ? " --skip " : ",") + k;
  return s;
}

// The driver's command line that runs the case again.
std::string reproduceCommand(const Options& o, const Running& r) {
  // Arguments given by hand do not come from the generator, so seed and index would not bring them
  // back; they are repeated literally.
  if (o.runGiven) {
    std::string s = "fuzz_vorl --run";
    for (const auto& a : r.c.argv) s += " " + fuzz::shellQuote(a);
    return s;
  }
  return "fuzz_vorl --seed " + std::to_string(o.seed) + " --case " + std::to_string(r.index) + skipText(o);
}

// Saves a finding: the files, a script that runs the case with the real
// executable, and the report.
fs::path saveFinding(const Options& o, const Running& r, const Outcome& res) {
  fs::path dir = fs::absolute(o.out) / ("seed" + std::to_string(o.seed) + "-case" + std::to_string(r.index));
  std::error_code ec;
  // The folder name depends on seed and index alone, so an earlier finding may be there; clearing
  // it keeps stale files such as input.txt out of the new one.
  fs::remove_all(dir, ec);
  fs::create_directories(dir / "files", ec);
  // Written afresh from the case and not copied from the working folder, whose files the run may
  // have changed.
  placeFiles(r.c, dir / "files");
  std::string script =
      "#!/bin/sh\n"
      "# Runs this case with the real program: VORL=/path/to/vorl sh run.sh\n"
      "# (or: " + reproduceCommand(o, r) + ")\n"
      "here=$(cd \"$(dirname \"$0\")\" && pwd)\n"
      "work=$(mktemp -d) && cp -a \"$here/files/.\" \"$work/\" && mkdir \"$work/.nobin\" && cd \"$work\" || exit 2\n"
      "echo \"working folder: $work\" >&2\n";
  for (const auto& [k, v] : r.c.env) script += "export " + k + "=" + fuzz::shellQuote(v) + "\n";
  // setpriv is looked up here, while the caller's PATH still holds; the next piece of the script
  // replaces PATH.
  script +=
      "# As root the names of a case could damage the system: run it as nobody.\n"
      "as=\n"
      "if [ \"$(id -u)\" = 0 ]; then chown -hR nobody:nogroup \"$work\" && as=\"$(command -v setpriv) --reuid=nobody --regid=nogroup --clear-groups\"; fi\n";
  script += std::string("PATH=") + (r.c.windowsPath ? "'C:\\nobin;D:\\none'" : "\"$work/.nobin:/\"") +
            " exec $as \"${VORL:?set VORL to the vorl executable}\"";
  for (const auto& a : r.c.argv) script += " " + fuzz::shellQuote(a);
  // The real program gets the console input on its standard input, whereas the child in the
  // harness gets it through setConsoleInput().
  if (r.c.input.empty()) {
    script += " </dev/null\n";
  } else {
    script += " <\"$here/input.txt\"\n";
    writeAll(dir / "input.txt", r.c.input);
  }
  writeAll(dir / "run.sh", script);
  std::string report = "finding: " + res.finding + "\n";
  report += "seed " + std::to_string(o.seed) + ", case " + std::to_string(r.index) + "\n";
  writeAll(dir / "report.txt", report);
  writeAll(dir / "stdout.txt", readAll(r.dir / "stdout"));
  writeAll(dir / "stderr.txt", readAll(r.dir / "stderr"));
  return dir;
}

// Needs the case folder with its output files, so it must be called before Driver::finish().
void reportFinding(const Options& o, const Running& r, const Outcome& res) {
  fs::path saved = saveFinding(o, r, res);
  std::printf("\nFINDING in case %llu (seed %llu): %s\n", static_cast<unsigned long long>(r.index),
              static_cast<unsigned long long>(o.seed), res.finding.c_str());
  describe(stdout, r.c);
  std::printf("  reproduce: %s\n", fuzz::printable(reproduceCommand(o, r), 2000).c_str());
  std::printf("  saved in %s (run.sh runs it with the real executable)\n", saved.c_str());
  // The program prints the seed of its own random draws; with it among the
  // options a run repeats them.
  std::string out = readAll(r.dir / "stdout");
  // The 13 characters of "random seed: " are skipped, leaving "-seed=..." up to the line end.
  // Without a line end the length is huge and substr() cuts it to what is there.
  size_t at = out.find("random seed: -seed=");
  if (at != std::string::npos)
    std::printf("  the run's random draws: %s\n", out.substr(at + 13, out.find('\n', at) - at - 13).c_str());
  std::string err = readAll(r.dir / "stderr");
  std::printf("  --- standard error, last lines ---\n%s\n", fuzz::printable(tailLines(err, 60), 20000, true).c_str());
  std::fflush(stdout);
}

// Owns the temporary folder that holds all cases. A case goes through start(), then poll() until
// it returns true, then finish(); its output can be read between the last two. The Options object
// must outlive the driver.
class Driver {
 public:
  explicit Driver(const Options& o) : o_(o) {
    std::string tmpl = (fs::temp_directory_path() / "vorl-fuzz-XXXXXX").string();
    // mkdtemp() replaces the X characters in place, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
      std::perror("fuzz_vorl: mkdtemp");
      std::exit(2);
    }
    root_ = buf.data();
    fs::create_directories(root_ / "nobin");
    // mkdtemp() leaves the folder open to its owner alone. The execute bits let a child running as
    // nobody pass through to its case folder without being able to list this one.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    std::error_code ec;
    defaultUserFile_ = readAll(fs::read_symlink("/proc/self/exe", ec).parent_path() / "userfunc.lua");
  }
  // A child leaves through _exit() or a signal and does not get here, so it cannot remove the
  // folder under the other cases.
  ~Driver() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Prepares the folder and forks; only the parent returns. A given case replaces the generated
  // one, and the index then just names the folder.
  Running start(uint64_t index, const Case* given = nullptr) {
    Running r;
    r.index = index;
    r.c = given ? *given : fuzz::makeCase(o_.seed, index, o_.skip);
    r.dir = root_ / ("c" + std::to_string(index));
    fs::create_directories(r.dir / "work");
    // The case's own files come first: the default below is added only if that name is still free.
    // symlink_status() counts even a dangling link as taken, so the default is not written through
    // a link.
    placeFiles(r.c, r.dir / "work");
    // The default user file, as the program would find it next to itself.
    if (!defaultUserFile_.empty() && !fs::exists(fs::symlink_status(r.dir / "work" / "userfunc.lua")))
      writeAll(r.dir / "work" / "userfunc.lua", defaultUserFile_);
    if (geteuid() == 0) giveToNobody(r.dir);
    r.limit = r.c.openEnded ? std::min(o_.openTimeout, o_.timeout) : o_.timeout;
    // Output still buffered at the fork would exist in both processes, and the child's own flush
    // would write it into the case's output file.
    std::fflush(nullptr);
    r.start = std::chrono::steady_clock::now();
    r.pid = fork();
    if (r.pid < 0) {
      std::perror("fuzz_vorl: fork");
      std::exit(2);
    }
    if (r.pid == 0) runChild(r.c, r.dir, root_ / "nobin", r.limit);
    return r;
  }

  // Polls a running case; true (and the outcome) once it has ended.
  bool poll(Running& r, Outcome& res) {
    int st = 0;
    // WNOHANG returns 0 while the child still runs; otherwise the child is reaped here and st says
    // how it ended.
    pid_t got = waitpid(r.pid, &st, WNOHANG);
    bool memory = false, time = false;
    if (got == 0) {
      long mb = residentMb(r.pid);
      r.peakMb = std::max(r.peakMb, mb);
      double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start).count();
      if (mb > o_.memoryMb) memory = true;
      // The child's own alarm prints where it was; this is the fallback.
      else if (age > r.limit + 10) time = true;
      else return false;
      // Both kills are needed: until the child has reached setpgid() its group does not exist, and
      // the first call finds nothing.
      kill(-r.pid, SIGKILL);
      kill(r.pid, SIGKILL);
      waitpid(r.pid, &st, 0);
    }
    // The group can outlive its reaped leader as long as a process started by the case is in it.
    // Killing it before judge() also stops further writes to the files.
    kill(-r.pid, SIGKILL);  // anything the case started
    res = judge(o_, r, st, memory, time);
    return true;
  }

  void finish(Running& r) {
    std::error_code ec;
    fs::remove_all(r.dir, ec);
  }

  const fs::path& root() const { return root_; }

 private:
  // The case folder and all in it (links themselves, never what they name).
  static void giveToNobody(const fs::path& dir) {
    if (lchown(dir.c_str(), kNobody, kNobody) != 0) return;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (lchown(it->path().c_str(), kNobody, kNobody) != 0) break;
  }

  // A reference, not a copy.
  const Options& o_;
  fs::path root_;
  // Read once and written into each case that brings no such file; empty when there is none beside
  // the driver.
  std::string defaultUserFile_;
};

// Returns 0 without a finding, 1 with one and 2 when the case could not be set up. With --run the
// index is 0.
int runOne(const Options& o) {
  Driver d(o);
  uint64_t index = o.runGiven ? 0 : static_cast<uint64_t>(o.only);
  if (o.printOnly) {
    Case c = fuzz::makeCase(o.seed, index, o.skip);
    std::printf("case %llu (seed %llu):\n", static_cast<unsigned long long>(index),
                static_cast<unsigned long long>(o.seed));
    describe(stdout, c);
    return 0;
  }
  Case given;
  given.argv = o.given;
  given.family = "given on the command line";
  Running r = d.start(index, o.runGiven ? &given : nullptr);
  Outcome res;
  while (!d.poll(r, res)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start).count();
  std::printf("case %llu (seed %llu):\n", static_cast<unsigned long long>(index), static_cast<unsigned long long>(o.seed));
  describe(stdout, r.c);
  std::printf("  --- standard output ---\n%s\n", fuzz::printable(readAll(r.dir / "stdout"), 20000, true).c_str());
  std::printf("  --- standard error ---\n%s\n", fuzz::printable(readAll(r.dir / "stderr"), 20000, true).c_str());
  std::printf("  ended after %.2f s, %ld MB at most; status %d%s\n", secs, r.peakMb, res.status,
              res.timedOut ? " (ran out of time)" : "");
  if (o.keep) {
    // Moved out of the driver's temporary folder, which goes at the end.
    fs::path kept = fs::temp_directory_path() / ("vorl-fuzz-case-" + std::to_string(getpid()));
    std::error_code ec;
    // Only the working folder moves. The captured output stays in the case folder, where
    // reportFinding() still reads it below.
    fs::rename(r.dir / "work", kept, ec);
    std::printf("  working folder kept: %s\n", ec ? ec.message().c_str() : kept.c_str());
  }
  if (res.setupFailed) {
    d.finish(r);
    return 2;
  }
  if (!res.finding.empty()) {
    reportFinding(o, r, res);
    d.finish(r);
    return 1;
  }
  std::printf("  no finding\n");
  d.finish(r);
  return 0;
}

// Keeps up to o.jobs cases running, polls them in turn and refills free places until the time or
// the count is used up. Cases already running at that point are still awaited.
int runMany(const Options& o) {
  Driver d(o);
  auto t0 = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
  std::vector<Running> running;
  uint64_t next = o.first, done = 0, openEnded = 0, timeOuts = 0, findings = 0;
  bool stop = false, setupError = false;
  while (true) {
    bool budgetLeft = (o.seconds <= 0 || elapsed() < o.seconds) && (o.cases == 0 || next - o.first < o.cases);
    // With neither limit set the loop would have no end, so no case is started.
    if (o.seconds <= 0 && o.cases == 0) budgetLeft = false;
    while (!stop && budgetLeft && static_cast<int>(running.size()) < o.jobs) {
      running.push_back(d.start(next++));
      // Checked again after each start, since starting takes time and uses up an index: --first
      // 100 --cases 5 runs 100 to 104.
      budgetLeft = (o.seconds <= 0 || elapsed() < o.seconds) && (o.cases == 0 || next - o.first < o.cases);
    }
    if (running.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // k moves on only past a case that still runs. Erasing a finished one shifts its successor
    // into place k, so advancing there would skip it.
    for (size_t k = 0; k < running.size();) {
      Outcome res;
      Running& r = running[k];
      if (!d.poll(r, res)) {
        ++k;
        continue;
      }
      if (res.setupFailed) {
        std::fprintf(stderr, "fuzz_vorl: case %llu could not be set up; stopping\n",
                     static_cast<unsigned long long>(r.index));
        setupError = stop = true;
      }
      ++done;
      if (r.c.openEnded) ++openEnded;
      if (res.timedOut) ++timeOuts;
      if (o.verbose) {
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start).count();
        std::string err = readAll(r.dir / "stderr");
        err = err.substr(0, err.find('\n'));
        std::printf("case %llu: %s, %.2f s, status %d%s %s%s%s\n", static_cast<unsigned long long>(r.index),
                    r.c.family.c_str(), secs, res.status, res.timedOut ? " (out of time)" : "",
                    fuzz::printable(commandLine(r.c), 160).c_str(), err.empty() ? "" : " -> ",
                    fuzz::printable(err, 100).c_str());
      }
      if (!res.finding.empty()) {
        ++findings;
        reportFinding(o, r, res);
        // The current pass over the running cases is still completed, so others that have ended by
        // now are judged and can add findings.
        if (!o.keepGoing) stop = true;
      }
      d.finish(r);
      running.erase(running.begin() + static_cast<long>(k));
    }
    if (stop) {
      // Cases cut off here are neither judged nor counted in done.
      for (Running& r : running) {
        kill(-r.pid, SIGKILL);
        kill(r.pid, SIGKILL);
        waitpid(r.pid, nullptr, 0);
        d.finish(r);
      }
      running.clear();
      break;
    }
  }
  std::printf("fuzz_vorl: seed %llu, %llu cases in %.1f s (%llu may run long, %llu reached their time limit), %llu finding%s\n",
              static_cast<unsigned long long>(o.seed), static_cast<unsigned long long>(done), elapsed(),
              static_cast<unsigned long long>(openEnded), static_cast<unsigned long long>(timeOuts),
              static_cast<unsigned long long>(findings), findings == 1 ? "" : "s");
  // A setup error outranks findings in the exit status.
  if (setupError) return 2;
  return findings ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseOptions(argc, argv, o)) {
    usage();
    return 2;
  }
  // A write to a closed pipe then fails with an error instead of ending the driver. Children
  // inherit the setting through fork().
  signal(SIGPIPE, SIG_IGN);
  return o.only >= 0 || o.runGiven ? runOne(o) : runMany(o);
}

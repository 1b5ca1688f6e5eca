/*
 * Runs a private Slurm cluster out of one temporary folder and gives tests a bounded way to run
 * commands against it. start() checks its preconditions, then brings up munged, slurmctld and
 * slurmd in that order, since each relies on the one before, and polls sinfo until the node is
 * idle. Each daemon's pid goes into pids_, which stop() walks backwards. SLURM_CONF in this
 * process's environment is what points client commands at this cluster, so it has to be set while
 * they run. A failing step leaves through fail(), which tears down whatever was already started.
 */
#include "tests/parallel/slurm_cluster.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/test_support.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A program on PATH (or in the system folders daemons live in).
std::string findProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin";
  size_t start = 0;
  // The last entry sets end to path.size(), so start becomes size + 1 and the loop ends. Empty
  // entries, as between the colons of "/a::/b", are skipped by end > start.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string p = path.substr(start, end - start) + "/" + name;
    if (end > start && access(p.c_str(), X_OK) == 0) return p;
    start = end + 1;
  }
  return {};
}

// A loopback port nobody listens on now.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  // sin_port stays 0 from the initialiser, so bind lets the kernel choose a port and getsockname
  // reads it back.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool waitFor(double seconds, const auto& cond) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // The condition is tested before the clock, so it runs at least once even with 0 seconds. A
    // slow condition is not interrupted and can overrun the limit by its own duration.
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Ends process pid: SIGTERM, up to `grace` seconds, then SIGKILL; reaped.
void endProcess(pid_t pid, double grace) {
  // kill() with 0 would signal this process's whole group, and with -1 every process it may
  // signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int st = 0;
  const bool ended = waitFor(grace, [&] { return waitpid(pid, &st, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& dir, double seconds) {
  CommandResult r;
  const std::string outPath = dir + "/.cmd-" + std::to_string(getpid()) + ".out";
  std::vector<char*> av;
  // The pointers refer into argv's own strings, so argv must stay unchanged until the spawn has
  // returned.
  for (const auto& w : argv) av.push_back(const_cast<char*>(w.c_str()));
  av.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added: stderr joins the output file only because descriptor 1 is
  // already open on it. The chdir comes last, so a relative dir gives the child the same output
  // path that is read back below.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int st = 0;
  if (waitFor(seconds, [&] { return waitpid(pid, &st, WNOHANG) == pid; })) {
    // A command ended by a signal also reports -1, as do a failed spawn and a timeout.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  } else {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
  r.out = readFile(outPath);
  std::remove(outPath.c_str());
  return r;
}

bool SlurmCluster::fail(const std::string& why, bool skip) {
  why_ = why;
  skipped_ = skip;
  // The logs have to be collected before stop(), which deletes the folder holding them.
  if (!skip) why_ += "\n" + logs();
  stop();
  return false;
}

pid_t SlurmCluster::spawnDaemon(const std::vector<std::string>& argv, const std::string& out) {
  std::vector<char*> av;
  for (const auto& w : argv) av.push_back(const_cast<char*>(w.c_str()));
  av.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, av[0], &fa, nullptr, av.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // Recorded at once, so that a later failure in start() still ends this daemon.
  if (pid > 0) pids_.push_back(pid);
  return pid;
}

std::string SlurmCluster::logs() const {
  std::string s;
  for (const char* f : {"munged.out", "slurmctld.out", "slurmd.out", "slurmctld.log", "slurmd.log"}) {
    const std::string text = dir_.empty() ? std::string() : readFile(dir_ + "/" + f);
    // At most the last 3000 bytes of each file are kept: a text of 5000 bytes is cut from offset
    // 2000, a shorter one is taken whole.
    if (!text.empty()) s += std::string("---- ") + f + "\n" + text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
  }
  return s;
}

bool SlurmCluster::start() {
  if (geteuid() != 0) return fail("a one-node Slurm needs root here (SlurmUser=root)", true);
  const std::string munged = findProgram("munged"), ctld = findProgram("slurmctld"), slurmd = findProgram("slurmd");
  for (const char* p : {"munged", "slurmctld", "slurmd", "srun", "sbatch", "sinfo", "scancel"})
    if (findProgram(p).empty())
      return fail(std::string(p) + " is not installed (scripts/setup.sh installs slurmctld, slurmd, slurm-client, munge)",
                  true);
  dir_ = makeTempDir("slurm");
  chmod(dir_.c_str(), 0755);
  for (const char* sub : {"state", "spool", "munge"}) fs::create_directories(dir_ + "/" + sub);
  chmod((dir_ + "/munge").c_str(), 0700);
  // munged: its own key and socket.
  const std::string key = dir_ + "/munge/munge.key", sock = dir_ + "/munge/munge.sock";
  {
    // Each start makes a fresh random key, and it must be on disk before munged starts, because
    // munged reads it then.
    std::ifstream rnd("/dev/urandom", std::ios::binary);
    std::string bytes(1024, '\0');
    rnd.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    writeFile(key, bytes);
    chmod(key.c_str(), 0400);
  }
  // -F keeps munged in the foreground, so the spawned pid is the daemon itself and can be waited
  // for and killed. The -D of the two Slurm daemons does the same.
  if (spawnDaemon({munged, "-F", "-f", "--key-file=" + key, "--socket=" + sock, "--pid-file=" + dir_ + "/munge/munged.pid",
                   "--log-file=" + dir_ + "/munge/munged.log", "--seed-file=" + dir_ + "/munge/munged.seed"},
                  dir_ + "/munged.out") <= 0)
    return fail("munged could not be started");
  if (!waitFor(10, [&] { return fs::exists(sock); })) return fail("munged made no socket within 10 s");

  char host[256] = {};
  // One byte less than the buffer keeps a final zero even if the name is cut off.
  gethostname(host, sizeof host - 1);
  std::string node = host;
  // "box.lan" becomes "box". The same short name must appear in SlurmctldHost, NodeName and
  // slurmd's -N.
  if (size_t dot = node.find('.'); dot != std::string::npos) node.erase(dot);
  if (node.empty()) node = "localhost";
  const long cpus = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  const int ctldPort = freePort(), dPort = freePort();
  // Each probe closes its socket before returning, so both calls may yield the same number.
  if (ctldPort <= 0 || dPort <= 0 || ctldPort == dPort) return fail("no free loopback ports");
  conf_ = dir_ + "/slurm.conf";
  std::string c;
  c += "ClusterName=vorltest\n";
  c += "SlurmctldHost=" + node + "(127.0.0.1)\n";
  c += "SlurmctldPort=" + std::to_string(ctldPort) + "\n";
  c += "SlurmdPort=" + std::to_string(dPort) + "\n";
  c += "AuthType=auth/munge\nCredType=cred/munge\n";
  // Points Slurm at the munged started above instead of a system-wide one.
  c += "AuthInfo=socket=" + sock + "\n";
  c += "SlurmUser=root\nSlurmdUser=root\n";
  c += "StateSaveLocation=" + dir_ + "/state\n";
  c += "SlurmdSpoolDir=" + dir_ + "/spool\n";
  c += "SlurmctldPidFile=" + dir_ + "/slurmctld.pid\n";
  c += "SlurmdPidFile=" + dir_ + "/slurmd.pid\n";
  c += "SlurmctldLogFile=" + dir_ + "/slurmctld.log\n";
  c += "SlurmdLogFile=" + dir_ + "/slurmd.log\n";
  // These plugin choices avoid any need for cgroups, an accounting database or an MPI library.
  c += "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n";
  c += "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n";
  c += "JobCompType=jobcomp/none\nSwitchType=switch/none\nMpiDefault=none\n";
  // CR_CPU hands out single CPUs, so several small jobs can share the one node.
  c += "SchedulerType=sched/backfill\nSelectType=select/cons_tres\nSelectTypeParameters=CR_CPU\n";
  c += "ReturnToService=2\nSlurmctldTimeout=30\nSlurmdTimeout=30\nMinJobAge=30\n";
  c += "NodeName=" + node + " NodeAddr=127.0.0.1 CPUs=" + std::to_string(cpus) + " State=UNKNOWN\n";
  c += "PartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP\n";
  writeFile(conf_, c);
  // Every client of this process (and the programs it starts) talks to
  // this cluster.
  setenv("SLURM_CONF", conf_.c_str(), 1);
  if (spawnDaemon({ctld, "-D", "-f", conf_}, dir_ + "/slurmctld.out") <= 0) return fail("slurmctld could not be started");
  if (spawnDaemon({slurmd, "-D", "-f", conf_, "-N", node}, dir_ + "/slurmd.out") <= 0)
    return fail("slurmd could not be started");
  std::string last;
  const bool idle = waitFor(40, [&] {
    for (pid_t p : pids_)
      if (waitpid(p, nullptr, WNOHANG) == p) return false;
    CommandResult r = runCommand({"sinfo", "-h", "-o", "%t"}, dir_, 10);
    last = r.out;
    // Only the start of the output is compared, because sinfo ends the state with a newline.
    return r.status == 0 && r.out.rfind("idle", 0) == 0;
  });
  if (!idle) return fail("the node did not become idle within 40 s (sinfo: " + last + ")");
  return true;
}

void SlurmCluster::stop() {
  // conf_ is set only shortly before SLURM_CONF, with no failure exit between them. Without this
  // test, scancel after an early failure could reach some other cluster.
  if (!pids_.empty() && !conf_.empty()) {
    // Jobs of this cluster that a failed test left behind.
    runCommand({"scancel", "--full", "--quiet", "--partition=debug"}, dir_, 10);
  }
  // Reverse order ends slurmd first and munged last, so authentication outlives the daemons that
  // use it.
  for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) endProcess(*it, 10);
  pids_.clear();
  if (!conf_.empty()) {
    const char* now = std::getenv("SLURM_CONF");
    // Unset only if it still names this cluster's file; a value set by someone else since then
    // stays.
    if (now && conf_ == now) unsetenv("SLURM_CONF");
  }
  if (!dir_.empty()) {
    std::error_code ec;
    // Removed only after the daemons have ended, since they write here. The error code keeps a
    // failed removal from throwing out of the destructor.
    fs::remove_all(dir_, ec);
  }
  // Clearing these makes a second stop(), such as the destructor's after fail(), do nothing. why_
  // and skipped_ are kept for the caller to read.
  dir_.clear();
  conf_.clear();
}

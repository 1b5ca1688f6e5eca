#pragma once
// A private X server for window tests: Xvfb on a free display number,
// started and stopped by pid; the program under test, run in the background;
// keys through xdotool; screenshots through ImageMagick's import.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace xtest {

inline pid_t spawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& outPath = "/dev/null", const std::string& errPath = "/dev/null",
                       const std::string& dir = "") {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool replaced = false;
    for (const auto& n : env)
      if (v.substr(0, v.find('=') + 1) == n.substr(0, n.find('=') + 1)) replaced = true;
    if (!replaced) envs.push_back(v);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> e;
  for (auto& s : envs) e.push_back(s.data());
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string cwd = std::filesystem::current_path().string();
  if (!dir.empty()) std::filesystem::current_path(dir);
  pid_t pid = -1;
  if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid = -1;
  if (!dir.empty()) std::filesystem::current_path(cwd);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits up to `seconds` for pid to end. True when it ended and is collected
// (status: its exit status, -1 when a signal ended it); false while it still
// runs.
inline bool waitEnded(pid_t pid, double seconds, int& status) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int st = 0;
  for (;;) {
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {
      status = r == pid && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Ends a process not yet collected and collects it.
inline void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int st = 0;
  if (!waitEnded(pid, 3, st)) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
}

// A process started in the background: stopped and collected when the scope
// ends, unless it has ended and been collected before.
struct Child {
  pid_t pid = -1;
  explicit Child(pid_t p) : pid(p) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(pid); }
  // Waits up to `seconds`: its exit status, or -1 (ended by a signal, or
  // still running).
  int wait(double seconds) {
    int st = -1;
    if (pid > 0 && waitEnded(pid, seconds, st)) pid = -1;
    return st;
  }
};

// Runs a command to its end (bounded); its status.
inline int run(const std::vector<std::string>& argv, const std::vector<std::string>& env, double seconds = 20,
               const std::string& outPath = "/dev/null") {
  Child c(spawnWith(argv, env, outPath));
  return c.pid < 0 ? -1 : c.wait(seconds);
}

struct Xvfb {
  pid_t pid = -1;
  std::string display;
  std::vector<std::string> env() const { return {"DISPLAY=" + display, "LIBGL_ALWAYS_SOFTWARE=1"}; }

  // The pid written in an X server's lock file, or -1.
  static pid_t lockHolder(const std::string& lock) {
    std::ifstream in(lock);
    long p = -1;
    return in >> p ? static_cast<pid_t>(p) : -1;
  }

  // Starts on the first free display number from 90 on; false when none starts.
  bool start() {
    for (int n = 90; n < 140; ++n) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      if (std::filesystem::exists(lock) || std::filesystem::exists(sock)) continue;
      display = ":" + std::to_string(n);
      pid = spawnWith({"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {});
      if (pid < 0) return false;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      bool ended = false;
      while (std::chrono::steady_clock::now() < until) {
        // The number is ours when the server that holds its lock is ours:
        // another test may start a server on the same number at once.
        if (std::filesystem::exists(sock) && lockHolder(lock) == pid) return true;
        int st = 0;
        if ((ended = waitEnded(pid, 0, st))) break;  // lost the race for this number
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!ended) stop(pid);
      pid = -1;
    }
    return false;
  }
  ~Xvfb() { stop(pid); }

  // Sends keys (xdotool names) to the window titled "Vorlgraf".
  bool keys(const std::vector<std::string>& names) const {
    std::vector<std::string> argv = {"xdotool", "search", "--sync", "--name", "^Vorlgraf$", "windowfocus", "--sync",
                                     "key", "--delay", "50"};
    argv.insert(argv.end(), names.begin(), names.end());
    return run(argv, env(), 15) == 0;
  }
  // A screenshot of the whole screen as a PNG file.
  bool shot(const std::string& path) const {
    return run({"import", "-window", "root", path}, env(), 20) == 0 && std::filesystem::exists(path);
  }
};

inline void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

}  // namespace xtest

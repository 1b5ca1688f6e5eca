#pragma once
// A private X server for window tests: Xvfb on a free display number,
// started and stopped by pid; the program under test, run in the background;
// keys through xdotool; screenshots through ImageMagick's import.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// Waits up to `seconds` for pid to end; its exit status, or -1 (still running
// or killed).
inline int waitFor(pid_t pid, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int st = 0;
  for (;;) {
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (waitFor(pid, 3) == -1) {
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
  }
}

// Runs a command to its end (bounded); its status.
inline int run(const std::vector<std::string>& argv, const std::vector<std::string>& env, double seconds = 20,
               const std::string& outPath = "/dev/null") {
  pid_t pid = spawnWith(argv, env, outPath);
  if (pid < 0) return -1;
  int st = waitFor(pid, seconds);
  if (st == -1) stop(pid);
  return st;
}

struct Xvfb {
  pid_t pid = -1;
  std::string display;
  std::vector<std::string> env() const { return {"DISPLAY=" + display, "LIBGL_ALWAYS_SOFTWARE=1"}; }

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
      while (std::chrono::steady_clock::now() < until) {
        if (std::filesystem::exists(sock)) return true;
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) break;  // lost the race for this number
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      stop(pid);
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

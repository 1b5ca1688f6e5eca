// Files written under a temporary name, and what a stop signal cleans up.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "host/runfiles.hpp"
#include "tests/test_support.hpp"

namespace fs = std::filesystem;

namespace {

bool writeText(const std::string& path, const std::string& text, bool ok = true) {
  return writeReplacing(path, [&](std::FILE* f) {
    std::fputs(text.c_str(), f);
    return ok;
  });
}

// Number of entries in dir.
int entries(const std::string& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Waits up to `seconds` for pid to end; its wait status, or -1 (then it is
// killed and reaped).
int waitBounded(pid_t pid, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int st = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, &st, WNOHANG) == pid) return st;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return -1;
}

bool alive(pid_t pid) { return kill(pid, 0) == 0; }

}  // namespace

// A complete write replaces the file; a write that fails, or a folder that
// holds the name as something else, leaves what was there byte for byte and
// no temporary file beside it. A symbolic link is written through.
TEST(RunFiles, WriteReplacesOnlyWhenComplete) {
  TempDir d("runfiles");
  const std::string a = d.path + "/a.png";
  writeFile(a, "old bytes");
  EXPECT_TRUE(writeText(a, "new bytes"));
  EXPECT_EQ(readFile(a), "new bytes");
  EXPECT_FALSE(writeText(a, "half", false));
  EXPECT_EQ(readFile(a), "new bytes");
  EXPECT_EQ(entries(d.path), 1);
  // The mode of an earlier file stays.
  chmod(a.c_str(), 0640);
  EXPECT_TRUE(writeText(a, "third"));
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Through a symbolic link: the link stays, its target gets the bytes.
  const std::string target = d.path + "/target.jpg", link = d.path + "/link.jpg";
  writeFile(target, "t");
  fs::create_symlink(target, link);
  EXPECT_TRUE(writeText(link, "through"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(target), "through");
  // A folder under the name cannot be replaced.
  fs::create_directory(d.path + "/dir.jpg");
  EXPECT_FALSE(writeText(d.path + "/dir.jpg", "x"));
  EXPECT_TRUE(fs::is_directory(d.path + "/dir.jpg"));
  EXPECT_EQ(entries(d.path), 4);
}

// A stop signal ends the children the process registered, removes its
// registered files (not those it forgot) and then ends the process by that
// signal.
TEST(RunFiles, StopSignalEndsChildrenAndRemovesFiles) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    TempDir d("runfiles-sig");
    const std::string file = d.path + "/args-1.txt", kept = d.path + "/kept.txt";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      // The run: a child of its own, a file to remove, a file to keep.
      pid_t child = fork();
      if (child == 0) {
        for (;;) pause();
      }
      stopWithRun(child);
      writeFile(file, "x");
      writeFile(kept, "y");
      removeOnStop(file);
      const int slot = removeOnStop(kept);
      forgetFile(slot);
      if (write(ready[1], &child, sizeof child) != sizeof child) _exit(3);
      for (;;) pause();
    }
    close(ready[1]);
    pid_t child = 0;
    ASSERT_EQ(read(ready[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    close(ready[0]);
    kill(run, sig);
    const int st = waitBounded(run, 10);
    ASSERT_NE(st, -1) << sig;
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << sig << " status " << st;
    // The grandchild is reaped by the system once it has ended.
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ended = !alive(child);
      if (!ended) {
        // A zombie counts as ended.
        std::string stat = readFile("/proc/" + std::to_string(child) + "/stat");
        const size_t close = stat.rfind(')');
        ended = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
      }
    }
    EXPECT_TRUE(ended) << sig;
    if (!ended) kill(child, SIGKILL);
    EXPECT_FALSE(fs::exists(file)) << sig;
    EXPECT_TRUE(fs::exists(kept)) << sig;
  }
}

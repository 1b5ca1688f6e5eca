// The vorl program as a process: help, end of input, missing PATH, canvas size.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/args.hpp"
#include "tests/test_support.hpp"

namespace {

// Ties the folder to the test's scope, so it is removed even when a failed ASSERT returns early.
struct Dir {
  std::string path = makeTempDir("proc");
  ~Dir() { std::filesystem::remove_all(path); }
};

// Runs vorl with an empty environment (no PATH) and stdin from /dev/null.
RunResult runWithoutPath(const std::string& dir) {
  RunResult r;
  std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
  std::vector<std::string> argv = {VORL_EXE, "5", "100", "30", "4"};
  // These pointers lead into the strings of argv, so argv must not change before the spawn. The
  // list has to end in a null pointer.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  char* envp[] = {nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto cwd = std::filesystem::current_path();
  // The child inherits the working folder at the moment of the spawn, so the test process moves
  // there briefly and goes back before anything can return.
  std::filesystem::current_path(dir);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, VORL_EXE, &fa, nullptr, cargv.data(), envp);
  std::filesystem::current_path(cwd);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int st = 0;
  for (int k = 0; k < 600; ++k) {  // at most a minute
    if (waitpid(pid, &st, WNOHANG) == pid) {
      // A child ended by a signal has no exit code, so status keeps its initial value.
      if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
      r.out = readFile(outPath);
      r.err = readFile(errPath);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  // Waits for the killed child so that it does not stay behind as a zombie. After a timeout,
  // status and both texts keep their initial values.
  waitpid(pid, &st, 0);
  return r;
}

}  // namespace

TEST(VorlProcess, HelpPrintsTheUsageLines) {
  Dir d;
  for (const char* h : {"-h", "/h"}) {
    RunResult r = runVorl(d.path, {h}, "", 60);
    EXPECT_EQ(r.status, 0) << h;
    EXPECT_EQ(r.out, std::string(kUsage) + "\n") << h;
  }
}

TEST(VorlProcess, InteractiveModeAtEndOfInputStops) {
  Dir d;
  RunResult r = runVorl(d.path, {}, "", 60);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, -1);  // ended by itself, not by the timeout
  EXPECT_NE(r.out.find("interactive mode."), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("end of input"), std::string::npos) << r.err;
}

TEST(VorlProcess, FailuresAtStartUpEndWithAMessage) {
  Dir d;
  // This run and the next come before userfunc.lua exists in the shared folder; afterwards its Lua
  // error could stop them first and hide the message they look for.
  RunResult r = runWithoutPath(d.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("PATH"), std::string::npos) << r.err;

  r = runVorl(d.path, {"scr99999999I1850", "100", "20", "4", "64"}, "", 60);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot be allocated"), std::string::npos) << r.err;

  // A user file with a syntax error in the working folder stops the run with Lua's message.
  writeFile(d.path + "/userfunc.lua", "x = = 1\n");
  r = runVorl(d.path, {"5", "100", "30", "4"}, "", 60);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("userfunc.lua:1:"), std::string::npos) << r.err;
  // Replaces the syntax error with a file that parses but fails when it runs, so loading and
  // running are both covered.
  writeFile(d.path + "/userfunc.lua", "error('broken on purpose')\n");
  r = runVorl(d.path, {"5", "100", "30", "4"}, "", 60);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("broken on purpose"), std::string::npos) << r.err;
}

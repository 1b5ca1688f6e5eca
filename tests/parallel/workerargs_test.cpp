#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "parallel/workerargs.hpp"
#include "tests/test_support.hpp"

using namespace vorl;
using Words = std::vector<std::string>;

extern char** environ;

namespace {

WorkerArgsInput baseInput(Words args) {
  WorkerArgsInput in;
  in.program = "/opt/vorl/vorl";
  in.sizeMethod = "SCR720P1900";
  in.diameter = "100";
  in.radius = "30";
  in.step = "2";
  in.pattern = "50+200";
  in.args = std::move(args);
  in.firstFurther = 6;
  in.cpuPos = 6;
  return in;
}

const Words kHostile = {"x; rm -rf /", "$(touch pwned)", "`touch pwned2`", "a b  c", "\"q'", "&&", "|cat", ""};

}  // namespace

TEST(WorkerArgs, LauncherSplitsOnBlanks) {
  struct Case {
    std::string text;
    Words words;
  } cases[] = {
      {"", {}}, {"nice", {"nice"}}, {"srun -N1 -n1", {"srun", "-N1", "-n1"}}, {"  env\t A=1  ", {"env", "A=1"}}};
  for (const auto& c : cases) EXPECT_EQ(splitLauncher(c.text), c.words) << c.text;
}

// Few arguments: everything on the command line, the "-cpu" argument left
// out, each hostile argument one word of its own, the quarter marker last.
TEST(WorkerArgs, ShortRunKeepsEveryArgumentOneWord) {
  Words args = {"1900", "100", "30", "2", "50", "-cpu4"};
  args.insert(args.end(), kHostile.begin(), kHostile.end());
  ASSERT_LT(args.size(), 15u);
  WorkerArgsInput in = baseInput(args);
  in.launcher = "srun -N1 -n1";
  in.shifted = true;
  in.xm = "-0.5";
  in.ym = "0.25";
  in.xm2 = "1";
  in.ym2 = "1.5";
  WorkerCommand cmd = buildWorkerCommand(in);
  EXPECT_FALSE(cmd.argsFile);
  Words want = {"srun", "-N1", "-n1", "/opt/vorl/vorl", "SCR720P1900", "100", "30", "2", "50+200",
                "-0.5", "0.25", "1", "1.5"};
  want.insert(want.end(), kHostile.begin(), kHostile.end());
  EXPECT_EQ(cmd.argv, want);
  Words w3 = workerArgv(cmd, 3);
  ASSERT_EQ(w3.size(), want.size() + 1);
  EXPECT_EQ(w3.back(), "-part3");
}

// A "randomfun" argument is replaced by the concrete choices; a file marker
// is dropped and, since the run read "args.txt", the workers are told to
// read it too.
TEST(WorkerArgs, RandomChoicesAndFileMarker) {
  WorkerArgsInput in = baseInput({"1900", "100", "30", "2", "50", "-randomfun", "-cpu4", "-gpu", "ARGSFROMFILE"});
  in.cpuPos = 7;
  in.randomChoices = {"-par1=3", "-par2=17"};
  in.argsCameFromFile = true;
  WorkerCommand cmd = buildWorkerCommand(in);
  EXPECT_FALSE(cmd.argsFile);
  Words want = {"/opt/vorl/vorl", "SCR720P1900", "100", "30", "2", "50+200",
                "-par1=3", "-par2=17", "-gpu", "-argsfromfile"};
  EXPECT_EQ(cmd.argv, want);
  // Without the file origin and with few arguments, no marker.
  in.argsCameFromFile = false;
  in.args.pop_back();
  want.pop_back();
  EXPECT_EQ(buildWorkerCommand(in).argv, want);
}

// Fifteen or more arguments: the values go to "args.txt" one a line, the
// command line keeps only the positional values and the marker.
TEST(WorkerArgs, LongRunWritesTheArgumentFile) {
  Words args = {"1900", "100", "30", "2", "50", "-cpu4", "-par1=9", "-randomfun", "argsfromfile", "$(x) y"};
  while (args.size() < 31) args.push_back("w" + std::to_string(args.size() + 1));
  WorkerArgsInput in = baseInput(args);
  in.parLines = {"-par1=3", "-par2=17", "-par3=", "-par4=4"};
  in.ss2 = "2";
  WorkerCommand cmd = buildWorkerCommand(in);
  ASSERT_TRUE(cmd.argsFile);
  EXPECT_EQ(cmd.argv, (Words{"/opt/vorl/vorl", "SCR720P1900", "100", "30", "2", "50+200", "-argsfromfile"}));
  std::string want = "SCR720P1900\n100\n30\n2\n50+200\n0\n0\n0\n0\n2\n-par1=3\n-par2=17\n-par3=\n-par4=4\n$(x) y\n";
  for (int i = 11; i <= 29; ++i) want += "w" + std::to_string(i) + "\n";
  want += "-argsfromfile\n";
  EXPECT_EQ(*cmd.argsFile, want);
  // The same run read from "args.txt": all on the command line, with the marker.
  in.argsCameFromFile = true;
  WorkerCommand again = buildWorkerCommand(in);
  EXPECT_FALSE(again.argsFile);
  EXPECT_EQ(again.argv.back(), "-argsfromfile");
  EXPECT_EQ(again.argv.size(), 6u + 1 /*-par1*/ + 1 /*$(x) y*/ + 21 /*w11..w31*/ + 1);
  // A line break cannot be a line of the file: everything on the command line.
  in.argsCameFromFile = false;
  in.args[10] = "two\nlines";
  WorkerCommand broken = buildWorkerCommand(in);
  EXPECT_FALSE(broken.argsFile);
  EXPECT_NE(std::find(broken.argv.begin(), broken.argv.end(), "two\nlines"), broken.argv.end());
  EXPECT_NE(broken.argv.back(), "-argsfromfile");
  // A file of the run's own is named by the marker; the file text is the same.
  in.args[10] = "w11";
  in.argsFileName = "args-4711.txt";
  WorkerCommand own = buildWorkerCommand(in);
  ASSERT_TRUE(own.argsFile);
  EXPECT_EQ(own.argv.back(), "-argsfromfile=args-4711.txt");
  EXPECT_EQ(*own.argsFile, want);
  // A run whose arguments came from "args.txt" keeps pointing its workers there.
  in.argsCameFromFile = true;
  EXPECT_EQ(buildWorkerCommand(in).argv.back(), "-argsfromfile");
}

// The quarter option carries the process id of the run that started the
// worker; reading it back gives the quarter's text and the id.
TEST(WorkerArgs, QuarterOptionNamesTheRun) {
  EXPECT_EQ(partWord(3), "-part3");
  EXPECT_EQ(partWord(2, 4711), "-part2@4711");
  struct Case {
    std::string rest, quarter;
    long parent;
  } cases[] = {
      {"2@4711", "2", 4711}, {"4", "4", 0},       {"3@", "3", 0},          {"1@x9", "1", 0},
      {"2@-5", "2", 0},      {"2@99999999999", "2", 0}, {"@12", "", 12},
  };
  for (const auto& c : cases) {
    long parent = -1;
    EXPECT_EQ(splitPartWord(c.rest, parent), c.quarter) << c.rest;
    EXPECT_EQ(parent, c.parent) << c.rest;
  }
}

// Started for real without a shell: a launcher prefix and a script as the
// program; the script gets every argument back unchanged and nothing hostile
// runs.
TEST(WorkerArgs, SpawnedWorkerGetsTheWordsUnchanged) {
  TempCwd cwd("split-spawn");
  const std::string script = (cwd.dir / "worker.sh").string();
  writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > out.txt\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  Words args = {"1900", "100", "30", "2", "50", "-cpu4"};
  args.insert(args.end(), kHostile.begin(), kHostile.end());
  WorkerArgsInput in = baseInput(args);
  in.program = script;
  in.launcher = "env VORL_TEST=1";
  Words argv = workerArgv(buildWorkerCommand(in), 2);
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ), 0);
  int status = -1;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "worker did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string want;
  for (size_t i = 3; i < argv.size(); ++i) want += argv[i] + "|";
  EXPECT_EQ(readFile("out.txt"), want);
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned2"));
}

// A shifted window with the file: the step rides on the command line as
// argument 10 and the file keeps lines 11 and 12 for the marker and the
// quarter option, so no value of the file is covered. Parameter choices and
// the seed that would push a short command line past 20 arguments move to
// the file.
TEST(WorkerArgs, FileKeepsEveryValueUnderTheCommandLine) {
  Words args = {"1900", "-0.5", "0.25", "1", "1.5", "-0.5", "0.25", "1", "1.5", "-cpu4"};
  while (args.size() < 16) args.push_back("w" + std::to_string(args.size() + 1));
  WorkerArgsInput in = baseInput(args);
  in.shifted = true;
  in.xm = "-0.5", in.ym = "0.25", in.xm2 = "1", in.ym2 = "1.5", in.ss2 = "3";
  in.firstFurther = 10;
  in.cpuPos = 10;
  in.parLines = {"-par1=3"};
  in.extra = {"-seed=5"};
  WorkerCommand cmd = buildWorkerCommand(in);
  ASSERT_TRUE(cmd.argsFile);
  Words argv = workerArgv(cmd, 4);
  // Worker positions: argv[0] is the program, so position k is argv[k].
  ASSERT_EQ(argv.size(), 13u);
  EXPECT_EQ(argv[10], "3");
  EXPECT_EQ(argv[11], "-argsfromfile");
  EXPECT_EQ(argv[12], "-part4");
  std::vector<std::string> lines;
  std::string l;
  for (char c : *cmd.argsFile) {
    if (c == '\n') {
      lines.push_back(l);
      l.clear();
    } else {
      l += c;
    }
  }
  ASSERT_GE(lines.size(), 14u);
  EXPECT_EQ(lines[9], "3");         // line 10: the step
  EXPECT_EQ(lines[12], "-par1=3");  // line 13: the parameters follow the kept lines
  EXPECT_EQ(lines[13], "w11");
  EXPECT_EQ(lines[lines.size() - 2], "-seed=5");

  WorkerArgsInput small = baseInput({"1900", "100", "30", "2", "50", "-cpu4", "a", "b", "c", "d", "e", "f", "g"});
  for (int n = 1; n <= 10; ++n) small.randomChoices.push_back("-par" + std::to_string(n) + "=1");
  small.extra = {"-seed=5"};
  WorkerCommand many = buildWorkerCommand(small);
  EXPECT_TRUE(many.argsFile);
  EXPECT_LE(workerArgv(many, 2).size(), 21u);
  small.randomChoices.resize(2);
  WorkerCommand few = buildWorkerCommand(small);
  EXPECT_FALSE(few.argsFile);
  EXPECT_EQ(few.argv.back(), "-seed=5");
}

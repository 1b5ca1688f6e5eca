#pragma once
// The command line of a worker process of a split image, as an argument
// vector for posix_spawn (no shell), and the "args.txt" text handed to workers
// when the run has many arguments.
#include <optional>
#include <string>
#include <vector>

namespace vorl {

struct WorkerArgsInput {
  std::string program;     // path of this program
  std::string launcher;    // "-c:" text, split on blanks; may be empty
  std::string sizeMethod;  // size-and-method word, e.g. "SCR720P1900"
  // Positional values as the worker reads them: diameter, radius, step and
  // colour pattern (with its ";shift" or "+maxiter" attached).
  std::string diameter, radius, step, pattern;
  bool shifted = false;    // window given: xm, ym, xm2, ym2 follow the pattern
  std::string xm = "0", ym = "0", xm2 = "0", ym2 = "0", ss2 = "0";
  // "-par<n>=<value>" lines of the file (par1, par2, par3, par4, then the set
  // ones of par5 .. par10).
  std::vector<std::string> parLines;
  // Concrete "-par<n>=<value>" words that replace a "randomfun" argument on
  // the command line.
  std::vector<std::string> randomChoices;
  // Options every worker gets after the run's own arguments (the seed).
  std::vector<std::string> extra;
  std::vector<std::string> args;  // the run's arguments, args[0] is argument 1
  int firstFurther = 6;           // first further argument passed on (1-based)
  int cpuPos = 6;                 // position of the "-cpu" argument, never passed on
  bool argsCameFromFile = false;  // the run's own arguments were read from "args.txt"
  // The file the workers read their arguments from when the run hands them
  // one ("args-<pid>.txt"); empty: "args.txt". The marker then names it.
  std::string argsFileName;
};

struct WorkerCommand {
  std::vector<std::string> argv;        // without the quarter marker
  std::optional<std::string> argsFile;  // text for "args.txt" when it is used
};

// Splits a launcher text on blanks and tabs into argument words.
std::vector<std::string> splitLauncher(const std::string& text);

// The worker command line and, with 15 or more command-line arguments that
// did not come from "args.txt", the file text; the argument vector then ends
// with "-argsfromfile" ("-argsfromfile=<argsFileName>" when a name is given). With a shifted window the command line also carries
// the fractal step as argument 10, and the file keeps lines 11 and 12 for
// the marker and the quarter option that the command line puts there, so
// that no value of the file is covered. Without the file the vector ends
// with "-argsfromfile" when the run's own arguments came from "args.txt", so
// that the workers read the same file. An argument holding a line break
// cannot be a line of the file, so then everything goes on the command line
// instead. Parameter choices not given as options are passed in place of a
// "randomfun" argument, or after the run's arguments when there is none.
WorkerCommand buildWorkerCommand(const WorkerArgsInput& in);

// The quarter option of the worker for quarter n: "-part<n>", and with the
// process id of the run that starts it "-part<n>@<parent>" (the worker ends
// when that run has ended).
std::string partWord(int n, long parent = 0);

// The argument vector of the worker for quarter n: the command plus its
// quarter option.
std::vector<std::string> workerArgv(const WorkerCommand& cmd, int n, long parent = 0);

// Splits a quarter option's rest (after "-part") at its "@": the quarter
// number's text before it, and the parent's process id after it (0 when not
// given or not a whole number).
std::string splitPartWord(const std::string& rest, long& parent);

}  // namespace vorl

/*
 * Builds the argument words for one worker by choosing between two carriers: everything on the
 * command line, or most of it in a text with one argument a line. buildWorkerCommand decides which
 * to try and calls buildWith, which may still fall back to the command line. The result holds no
 * quarter option, so one command serves several quarters once workerArgv has added each option at
 * the end. splitPartWord takes apart what partWord writes.
 */
#include "parallel/workerargs.hpp"

#include "cli/text.hpp"

#include <algorithm>
#include <cctype>

namespace vorl {

namespace {

using cli::has;
using cli::hasNoCase;

// A prefix test, so "-part<n>" words match as well as "-par<n>=" ones.
bool isParOption(const std::string& s) { return s.rfind("-par", 0) == 0; }

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

// Quotes have no meaning here: a path holding a blank becomes two words. Runs of blanks give no
// empty words.
std::vector<std::string> splitLauncher(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!w.empty()) words.push_back(std::move(w));
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) words.push_back(std::move(w));
  return words;
}

namespace {

// useFile is a request; the argsFile of the result tells whether the file was really used.
WorkerCommand buildWith(const WorkerArgsInput& in, bool useFile) {
  const int count = static_cast<int>(in.args.size());
  const int lastFurther = useFile ? std::min(count, 29) : count;
  // The file carries one argument a line: a line break inside one would split it.
  if (useFile) {
    std::vector<const std::string*> lines = {&in.sizeMethod, &in.diameter, &in.radius, &in.step, &in.pattern,
                                             &in.xm,         &in.ym,       &in.xm2,    &in.ym2,  &in.ss2};
    for (const auto& p : in.parLines) lines.push_back(&p);
    for (const auto& p : in.extra) lines.push_back(&p);
    for (int i = in.firstFurther; i <= lastFurther; ++i) lines.push_back(&in.args[i - 1]);
    for (const std::string* l : lines)
      if (hasLineBreak(*l)) useFile = false;
  }

  WorkerCommand cmd;
  std::vector<std::string>& v = cmd.argv;
  v = splitLauncher(in.launcher);
  v.push_back(in.program);
  for (const std::string* w : {&in.sizeMethod, &in.diameter, &in.radius, &in.step, &in.pattern})
    v.push_back(*w);
  if (in.shifted)
    for (const std::string* w : {&in.xm, &in.ym, &in.xm2, &in.ym2}) v.push_back(*w);

  std::string file;
  if (useFile) {
    for (const std::string* l : {&in.sizeMethod, &in.diameter, &in.radius, &in.step, &in.pattern, &in.xm, &in.ym,
                                 &in.xm2, &in.ym2, &in.ss2})
      file += *l + "\n";
    if (in.shifted) {
      // Arguments 10 to 12 of the command line: the step, the marker and
      // the quarter option.
      v.push_back(in.ss2);
      file += "-argsfromfile\n\n";
    }
    for (const auto& p : in.parLines) file += p + "\n";
  }
  bool randomPlaced = false;
  // The limit is worked out again because useFile may have been cleared above. In the file form,
  // arguments after the 29th are not passed on.
  for (int i = std::max(1, in.firstFurther); i <= (useFile ? std::min(count, 29) : count); ++i) {
    if (i == in.cpuPos) continue;
    const std::string& a = in.args[i - 1];
    if (has(a, "randomfun")) {
      // The choices take the place of the first "randomfun"; later ones are dropped. In the file
      // form parLines carries the parameters, which is also why "-par" words are left out below.
      if (!useFile && !randomPlaced) v.insert(v.end(), in.randomChoices.begin(), in.randomChoices.end());
      randomPlaced = true;
      continue;
    }
    if (hasNoCase(a, "ARGSFROMFILE")) continue;
    if (!useFile)
      v.push_back(a);
    else if (!isParOption(a))
      file += a + "\n";
  }
  if (!useFile && !randomPlaced) v.insert(v.end(), in.randomChoices.begin(), in.randomChoices.end());
  if (useFile) {
    for (const auto& e : in.extra) file += e + "\n";
    file += "-argsfromfile\n";
    v.push_back(in.argsFileName.empty() ? std::string("-argsfromfile") : "-argsfromfile=" + in.argsFileName);
    cmd.argsFile = std::move(file);
  } else {
    v.insert(v.end(), in.extra.begin(), in.extra.end());
    // The workers read the same "args.txt" as this run did.
    if (in.argsCameFromFile) v.push_back("-argsfromfile");
  }
  return cmd;
}

}  // namespace

WorkerCommand buildWorkerCommand(const WorkerArgsInput& in) {
  const int count = static_cast<int>(in.args.size());
  const bool fileAllowed = !in.argsCameFromFile;
  WorkerCommand cmd = buildWith(in, fileAllowed && count >= 15);
  if (cmd.argsFile || !fileAllowed) return cmd;
  // A worker reads arguments 1 to 20 of its command line: with the passed
  // choices and the quarter option more would be lost, so they go to the file.
  const size_t own = cmd.argv.size() - splitLauncher(in.launcher).size() - 1;
  if (own + 1 > 20) return buildWith(in, true);
  return cmd;
}

std::string partWord(int n, long parent) {
  std::string w = "-part" + std::to_string(n);
  if (parent > 0) w += "@" + std::to_string(parent);
  return w;
}

std::vector<std::string> workerArgv(const WorkerCommand& cmd, int n, long parent) {
  std::vector<std::string> v = cmd.argv;
  v.push_back(partWord(n, parent));
  return v;
}

std::string splitPartWord(const std::string& rest, long& parent) {
  parent = 0;
  size_t at = rest.find('@');
  if (at == std::string::npos) return rest;
  const std::string by = rest.substr(at + 1);
  // At most ten digits keeps stoll from overflowing, and the bound below fits a 32-bit long.
  // "3@4120" gives "3" and 4120; "3@12x" gives "3" and 0.
  if (!by.empty() && by.size() <= 10 && by.find_first_not_of("0123456789") == std::string::npos) {
    const long long p = std::stoll(by);
    if (p <= 0x7fffffffLL) parent = static_cast<long>(p);
  }
  return rest.substr(0, at);
}

}  // namespace vorl

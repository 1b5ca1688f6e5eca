#pragma once
// The command line: the merged argument list, the positional grammar and run
// modes, the option switches, and the per-image resolution of positions 1 to 4.
#include <optional>
#include <string>
#include <string_view>

#include "host/state.hpp"

// ---- argument access -------------------------------------------------------
// Entry n of the merged list `args` (1..40); nullopt when absent.
std::optional<std::string> argsAt(const DrawState& S, int n);
// Entry n of the raw process arguments `arg` (0 = program path); nullopt when absent.
std::optional<std::string> rawArg(const DrawState& S, int n);
// Whether the raw command line has a first argument.
bool hasFirstArg(const DrawState& S);

// ---- start-up passes -------------------------------------------------------
// Start-up argument pass: merged list ("args.txt"), "favorite.lst", mode-word
// position, canvas size, help, screen saver, loops, user formula, method
// number, colour pattern, diameter/radius loops, step divisor, animated-GIF
// viewer, rotation word, start-up line, window edges. Ends the program (via
// VorlExit) after the usage lines when the help switch is given.
void startupArgs(DrawState& S);
// The option pass over arguments 6 to 40 (runs right after startupArgs).
void optionPass(DrawState& S);
// After the method catalogue and the user file are loaded: resolves the
// formula numbers named by -fractalt and the "fun" form of -colorfill.
void optionCatalogueLookups(DrawState& S);

// The usage lines of the help switch (one text, lines joined by line ends).
extern const char* const kUsage;
// Thrown by the help switch: the program ends at once with status 0.
struct VorlExit {
  int status = 0;
};

// Window edge: "v", "v:d", "v:zoomin", "v:zoomin<n>" -> (base, increment).
// A zoomin form may set S.xmzi.
struct DigPar {
  double base = 0;
  double inc = 0;
};
DigPar SubDigPar(DrawState& S, const std::optional<std::string>& text);

// Function and operator names used by the parameter options.
extern const char* const mfns[28];  // 1..27, [0] unused
extern const char* const mfos[6];   // 1..5, [0] unused
constexpr int gFunN = 27;
double FunNameToNumber(std::string_view name, double index = 0);
std::optional<double> OpNameToNumber(std::string_view name);

// ---- per-image resolution of positions 1 to 4 ------------------------------
// The first half of VorlParBegin, to be called before every image. It runs
// the four steps below in this order; each may prompt on the console (end of
// input ends the run with a clear message).
void VorlParArgs(DrawState& S);
// t0[t] = t1; t1 += tloop; chooses the method t (loop, screen saver with
// favourites, number of argument 1, or the prompt).
void ParMethod(DrawState& S);
// The loop increment from argument 4 (s), fract for t, diameter x and r1.
void ParDiameter(DrawState& S);
// Radius y and l.
void ParRadius(DrawState& S);
// Step s (with the step divisor) and its prompt.
void ParStep(DrawState& S);

// The console prompts: each prints its prompt once and reads one line; the
// answer as a number, nullopt when it is none. End of input ends the run.
std::optional<double> askMethod(DrawState& S);    // "enter method from 1 to 2800 - "
std::optional<double> askDiameter(DrawState& S);  // "enter diameter from 45 to 250 - "
std::optional<double> askRadius(DrawState& S);    // "enter radius from 2 to <x-3> - "
std::optional<double> askStep(DrawState& S);      // "enter step from 2 to 20 - "

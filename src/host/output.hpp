#pragma once
// Console output and input of the program, and the error that ends a run.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// An error that ends the run: its message goes to standard error and the
// process exits with a failure status.
struct VorlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void vorlStop(const std::string& msg);
// An image that cannot be set up or drawn (a missing or failing method
// operation, a parameter that names no function, no saved image to
// recolour). It ends a single-image run like any error; looping runs and the
// screen saver report it and go on with their next image.
struct MethodError : VorlError {
  using VorlError::VorlError;
};
[[noreturn]] void methodStop(const std::string& msg);

// printf-style formatting into a string.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A number in its shortest form that reads back as the same double (whole
// numbers without a point, "nan").
std::string exactNum(double v);

void printText(std::string_view s);  // no line end (the log's printf)
void printLine(std::string_view s);  // with a line end (the log's print)
// Ends the log's current line when text was printed on it without a line end,
// so that the next output starts on a line of its own.
void endOpenLine();
// A message (an error or a library warning) on standard error, on a line of
// its own: the open log line is ended first, and the message gets exactly one
// line end.
void printMessage(std::string_view s);

// Where console lines come from: null (the default) is standard input; tests
// put a string stream here.
void setConsoleInput(std::istream* in);
// A number as the log prints it.
inline std::string numText(double v) { return fmt("%.14g", v); }

// One whole console line without its line end; nullopt at end of input.
std::optional<std::string> readLine();
// A console line that must be there: at end of input the run ends with a
// clear message instead of asking again forever.
std::string readLineOrStop();
// The line as a number (nullopt when it is not one), as scanf("%i") does.
std::optional<double> toNumber(std::string_view s);

// Random whole numbers, uniform from 1 to n (n < 1 gives 1); one generator for
// the whole program, seeded by vorlSeed (the start-up seeds it with the time).
double vorlRandom(double n);
void vorlSeed(double seed);
// The run's seed: given on the command line (-seed=<n>) for a reproducible
// run, otherwise drawn once from the clock (microseconds), so that images made
// within the same second still differ. Every reseed of the run (at start-up,
// before each image) takes the next seed of a sequence that depends on the
// run's seed alone.
void vorlSetRunSeed(uint64_t seed);
uint64_t vorlRunSeed();
void vorlReseed();
// The image's own sequence: every image reseeds from the run's seed and the
// image's number alone (1 for the first image of the run), so that its
// drawing does not depend on what was drawn before it: part 1 (which starts
// the next image) before the method and sizes are chosen, part 2 once they
// are known. vorlSetImageKey(k) makes the next image number k (a recipe
// drawn again).
void vorlImageStream(int part);
uint64_t vorlImageKey();
void vorlSetImageKey(uint64_t next);
// A seed from the clock (microseconds, below 10^12).
uint64_t clockSeed();
// The current time in whole seconds.
double vorlTime();

/*
 * Writes the log and messages, reads console answers and supplies random numbers. The printing
 * functions and readLine share one flag for an unfinished log line, so that a message or the next
 * output starts on a fresh line. All random draws come from one generator; the seeding functions
 * replace its state with values mixed from the run's seed and a counter, so the order of calls
 * decides which numbers a draw gets.
 */
#include "host/output.hpp"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iostream>
#include <random>

#include <unistd.h>

#include "host/textfile.hpp"

void vorlStop(const std::string& msg) { throw VorlError(msg); }
void methodStop(const std::string& msg) { throw MethodError(msg); }

std::string exactNum(double v) {
  if (std::isnan(v)) return "nan";
  // The bound keeps the cast in range; larger whole numbers and infinities go on to to_chars. 3.0
  // gives "3", 0.5 gives "0.5".
  if (v == std::floor(v) && std::fabs(v) < 1e15) return fmt("%lld", static_cast<long long>(v));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string fmt(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  // The measuring pass uses up ap, so the writing pass needs its own copy.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string s(n > 0 ? n : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), n + 1, format, ap2);
  va_end(ap2);
  return s;
}

namespace {
// True while the log's current line has text but no line end yet.
bool lineOpen = false;
}  // namespace

void printText(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
  // Empty text leaves the flag as it was, since the log's line has not changed.
  if (!s.empty()) lineOpen = s.back() != '\n';
}

void printLine(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  lineOpen = false;
}

void endOpenLine() {
  if (lineOpen) std::fputc('\n', stdout);
  std::fflush(stdout);
  lineOpen = false;
}

void printMessage(std::string_view s) {
  endOpenLine();
  std::string line(s);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

namespace {
std::istream* consoleIn = nullptr;
}

void setConsoleInput(std::istream* in) { consoleIn = in; }

std::optional<std::string> readLine() {
  std::fflush(stdout);
  std::string line;
  bool got = readTextLine(consoleIn ? *consoleIn : std::cin, line, "standard input");
  // A terminal echoes the answer with its line end; input from a pipe or a
  // file does not, so the question's line is ended here and the next output
  // starts on a line of its own.
  if (!consoleIn && isatty(STDIN_FILENO))
    lineOpen = false;
  else
    endOpenLine();
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string readLineOrStop() {
  auto l = readLine();
  if (!l) vorlStop("end of input: the console gave no answer, the run stops");
  return *l;
}

std::optional<double> toNumber(std::string_view s) {
  std::string t(s);
  size_t b = t.find_first_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  size_t e = t.find_last_not_of(" \t");
  t = t.substr(b, e - b + 1);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(t.c_str(), &end);
  // Text left after the number refuses the whole line, so "12px" is no number; neither are "inf",
  // "nan" or "1e999". "0x10" gives 16.
  if (end == t.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {
std::mt19937_64& rng() {
  static std::mt19937_64 g(static_cast<uint64_t>(std::time(nullptr)));
  return g;
}
}  // namespace

double vorlRandom(double n) {
  // Written as a negation so that NaN gives 1 too.
  if (!(n >= 1)) return 1;
  // The fraction is dropped, so 6.9 draws from 1 to 6. The cap stays below 2^53, where a double
  // still holds every whole number exactly.
  uint64_t top = n > 9e15 ? static_cast<uint64_t>(9e15) : static_cast<uint64_t>(n);
  std::uniform_int_distribution<uint64_t> d(1, top);
  return static_cast<double>(d(rng()));
}

void vorlSeed(double seed) {
  uint64_t bits = 0;
  static_assert(sizeof bits == sizeof seed);
  // The bit pattern is the seed, so fractional seeds such as 0.25 and 0.5 stay distinct.
  std::memcpy(&bits, &seed, sizeof bits);
  rng().seed(bits);
}

namespace {
uint64_t runSeed = 0;
uint64_t reseeds = 0;
bool runSeedSet = false;

uint64_t splitmix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}
}  // namespace

uint64_t clockSeed() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Microseconds, kept below 10^12 so that the number stays short to type.
  uint64_t us = static_cast<uint64_t>(ts.tv_sec) * 1000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 1000;
  return us % 1000000000000ULL;
}

void vorlSetRunSeed(uint64_t seed) {
  runSeed = seed;
  runSeedSet = true;
  // Restarting the count makes the same seed give the same sequence of reseeds again.
  reseeds = 0;
  rng().seed(splitmix(runSeed));
}

uint64_t vorlRunSeed() {
  if (!runSeedSet) vorlSetRunSeed(clockSeed());
  return runSeed;
}

void vorlReseed() {
  uint64_t base = vorlRunSeed();
  rng().seed(splitmix(base ^ splitmix(++reseeds)));
}

namespace {
uint64_t imageKey = 0;
}  // namespace

void vorlImageStream(int part) {
  // Only part 1 moves to the next image; part 2 reuses that number, so it has to follow its own
  // part 1.
  if (part == 1) ++imageKey;
  rng().seed(splitmix(splitmix(vorlRunSeed() + 0x5eed * static_cast<uint64_t>(part)) ^ splitmix(imageKey)));
}

uint64_t vorlImageKey() { return imageKey; }

// Part 1 adds one before use, so 5 is stored as 4; 0 acts like 1.
void vorlSetImageKey(uint64_t next) { imageKey = next > 0 ? next - 1 : 0; }

double vorlTime() { return static_cast<double>(std::time(nullptr)); }

#include "host/output.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iostream>
#include <random>

void vorlStop(const std::string& msg) { throw VorlError(msg); }

std::string fmt(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string s(n > 0 ? n : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), n + 1, format, ap2);
  va_end(ap2);
  return s;
}

void printText(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

void printLine(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

namespace {
std::istream* consoleIn = nullptr;
}

void setConsoleInput(std::istream* in) { consoleIn = in; }

std::optional<std::string> readLine() {
  std::string line;
  if (!std::getline(consoleIn ? *consoleIn : std::cin, line)) return std::nullopt;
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
  if (!(n >= 1)) return 1;
  uint64_t top = n > 9e15 ? static_cast<uint64_t>(9e15) : static_cast<uint64_t>(n);
  std::uniform_int_distribution<uint64_t> d(1, top);
  return static_cast<double>(d(rng()));
}

void vorlSeed(double seed) {
  uint64_t bits = 0;
  static_assert(sizeof bits == sizeof seed);
  std::memcpy(&bits, &seed, sizeof bits);
  rng().seed(bits);
}

double vorlTime() { return static_cast<double>(std::time(nullptr)); }

#pragma once
// Cases of the random-input driver: an argument vector and the files of the
// working folder, made from a seed and a case number alone, so that every case
// can be made again exactly.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

// xoshiro256** seeded through splitmix64: fast, and the same on every machine.
class Rng {
 public:
  explicit Rng(uint64_t seed);
  uint64_t next();
  // Uniform in 0..n-1 (n > 0).
  uint64_t below(uint64_t n) { return n ? next() % n : 0; }
  // Uniform in lo..hi.
  long long range(long long lo, long long hi) { return lo + static_cast<long long>(below(hi - lo + 1)); }
  // True with probability percent / 100.
  bool chance(int percent) { return static_cast<int>(below(100)) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }

 private:
  uint64_t s_[4];
};

// A file placed in the working folder before the run.
struct CaseFile {
  enum class Kind { regular, symlink, directory };
  std::string name;  // relative to the working folder
  std::string data;  // contents, or the link target
  Kind kind = Kind::regular;
};

struct Case {
  std::vector<std::string> argv;  // the arguments after the program name
  std::vector<CaseFile> files;
  std::string input;  // console lines (answers to the prompts); none: end of input at once
  bool windowsPath = false;  // PATH without ":/": the program takes the Windows convention
  std::vector<std::pair<std::string, std::string>> env;  // further environment settings
  // The run may go on for long by design (loops, screen saver, big canvases or
  // iteration limits): running out of time is no finding then.
  bool openEnded = false;
  std::string family;  // what kind of case this is, for the report
};

// Kinds of input that can be left out (--skip), for faults that are known
// and being mended, so that the driver can look past them.
//   lua-index     huge or odd table indices in userfunc.lua
//   image-size    image headers with rewritten (huge) sizes
//   endless-file  input names that are endless streams (/dev/zero, /dev/urandom)
//                 and palette files with endless lines
//   stderr-newline  (a check, not an input) every standard-error message ends its line
using SkipSet = std::set<std::string>;
bool knownSkipClass(const std::string& name);

// Case number `index` of the run with `seed`.
Case makeCase(uint64_t seed, uint64_t index, const SkipSet& skip);

// Whether a finished argument vector (with its args.txt, when the program
// reads it) may run for long by design; see Case::openEnded.
bool mayRunLong(const Case& c);
// The same, with the reason (null: the run is short).
const char* longRunReason(const Case& c);

// ---- images (fuzz_images.cpp) ---------------------------------------------
// A small valid image as PNG or JPEG bytes.
std::string makeImage(Rng& r, bool jpeg);
// An image file's bytes, damaged in one of several ways: flipped bytes, cut
// short, another type, or (unless skipped) rewritten header sizes.
std::string damageImage(Rng& r, std::string bytes, const SkipSet& skip);
// A PNG or JPEG whose header claims the given size (the pixel data stays small).
std::string withHeaderSize(std::string bytes, uint32_t width, uint32_t height);

// Shell-quoted text (for printed reproducers).
std::string shellQuote(const std::string& s);
// Text with control characters and bytes above 126 written as escapes (line
// ends kept as they are when keepLines).
std::string printable(const std::string& s, size_t maxLen, bool keepLines = false);

}  // namespace fuzz

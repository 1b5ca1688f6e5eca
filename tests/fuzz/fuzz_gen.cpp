// The case generator: argument vectors from the command-line grammar (valid,
// near-valid and random), and the files the program reads, valid or damaged.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_case.hpp"

namespace fuzz {

// Each of the four words takes the next step of the seed and mixes it; the products wrap modulo
// 2^64. The mixing can be undone, so four different inputs give four different words and at most
// one of them is 0. That matters because next() would return 0 for ever from an all-zero state.
Rng::Rng(uint64_t seed) {
  for (uint64_t& s : s_) {
    seed += 0x9E3779B97F4A7C15ull;
    uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    s = z ^ (z >> 31);
  }
}

uint64_t Rng::next() {
  auto rotl = [](uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  // The result is taken from s_[1] before anything changes, and t keeps the old s_[1] as well. The
  // lines after it build on each other's new values, so their order is part of the sequence: with
  // another order the same seed and case number would stand for another case.
  uint64_t result = rotl(s_[1] * 5, 7) * 9;
  uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

// Gen::skipping() looks up "lua-index" and "endless-file" by these exact texts. A name changed
// here alone would still be accepted but leave nothing out.
bool knownSkipClass(const std::string& name) {
  return name == "lua-index" || name == "image-size" || name == "endless-file" || name == "stderr-newline";
}

std::string shellQuote(const std::string& s) {
  // Text made up of these characters alone goes out bare. An empty argument needs the quotes, or
  // it would vanish from the printed command and shift the ones after it. In the quoted form it's
  // turns into 'it'\''s'.
  if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.:=+/,%@") ==
                        std::string::npos)
    return s;
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// maxLen counts input bytes, and one of them can grow to four characters: 0xc3 becomes \xc3. A
// backslash is doubled so that text holding \x41 cannot be confused with an escape. When the text
// is cut, the tail gives its full length. keepLines spares the newline only; a carriage return
// still shows as \x0d.
std::string printable(const std::string& s, size_t maxLen, bool keepLines) {
  std::string out;
  for (size_t i = 0; i < s.size() && i < maxLen; ++i) {
    // Where char is signed, a byte above 127 would be negative, and c >> 4 would index before the
    // hex digits.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += keepLines ? "\n" : "\\n";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (s.size() > maxLen) out += "... (" + std::to_string(s.size()) + " bytes)";
  return out;
}

namespace {

using Strings = std::vector<std::string>;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
bool has(const std::string& s, const std::string& k) { return s.find(k) != std::string::npos; }
std::string num(long long v) { return std::to_string(v); }

// ---- vocabulary ----------------------------------------------------------------

const Strings kOddNumbers = {
    "0",   "-0",  "1",   "-1",  "2",   "3",   "44",   "45",  "250",  "251",  "255",  "256",  "257",
    "1000", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967296", "9223372036854775807",
    "9223372036854775808", "-9223372036854775809", "1e15", "1e16", "1e19", "1e300", "1e308", "1e309",
    "-1e308", "1e-300", "4.9e-324", "0.5", "0.1", "1e-9", "nan", "NaN", "-nan", "inf", "-inf", "infinity",
    "0x10", "0x7fffffff", "0x1p70", "1e", "e5", ".", "-", "+", "+5", "5.", " 7", "7 ", "1,5", "007", "1e+400"};

// The 27 function names and the operator names of the parameter options.
const Strings kFunNames = {"sin", "sinh", "asin", "asinh", "cos", "cosh", "acos", "acosh", "tan",
                           "tanh", "atan", "atanh", "cotan", "cotanh", "sqr", "sqrt", "log", "exp",
                           "abs", "cabs", "conj", "flip", "ident", "recip", "cube", "root3", "log10"};
const Strings kOpNames = {"+", "-", "*", "/", "^", "add", "sub", "mul", "div", "pow"};

// Names that are endless streams or other non-files.
const Strings kEndlessNames = {"/dev/zero", "/dev/urandom", "/dev/full"};
const Strings kOddNames = {"/dev/null", "/proc/self/status", ".", "/", "images",
                           "nonexistent/x.png", "-", "--", "", " ", "x.jpg", "x.png", "a b.png",
                           "\xc3\xa9.png", "/nonexistent/a.jpg"};

// A name that reaches a shell creates the file "pwned" (redirections need no
// program, and none can be found on the children's path); the driver looks for it.
const Strings kShell = {"; >pwned", "$(>pwned)", "`>pwned`", "| >pwned", "& >pwned", "\n>pwned",
                        "a b", "\"q\"", "'", "|", "&", ">out",
                        "<in", "\\", "*", "?", "~", "${PATH}", "%s%s%s%n", "%n", "%%", "\t", "\n", "\r",
                        "\xc3\xa9", "\xff\xfe", "\xe2\x80\xae", "a;b", "x$y", "--help", "-h"};

// Absolute paths may only be the harmless names above: a generated name must
// never let the program write outside its temporary working folder.
std::string makeSafe(std::string s) {
  static const Strings allowed = {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/full", "/proc/self/status",
                                  "/nonexistent/", "/h", "/H"};
  for (size_t p = 0; p < s.size(); ++p) {
    if (s[p] != '/') continue;
    char prev = p ? s[p - 1] : ' ';
    // Tells a slash inside a relative name from one that starts a path. In images/x.jpg the slash
    // follows a letter and stays, as does the one in the step 2/3; in file:/etc/x it follows a
    // colon, so the text becomes file:_etc/x. Bytes from 128 up count as part of a name, which
    // keeps UTF-8 names whole.
    bool startsPath = !(std::isalnum(static_cast<unsigned char>(prev)) || prev == '.' || prev == '_' ||
                        prev == '-' || prev == '/' || static_cast<unsigned char>(prev) >= 128);
    if (!startsPath) continue;
    bool ok = s.size() == p + 1;  // "/" alone cannot be written to
    for (const std::string& a : allowed)
      if (s.compare(p, a.size(), a) == 0) ok = true;
    if (!ok) s[p] = '_';
  }
  // Each round breaks the first pair, so ".." becomes "._" and "..." becomes "._."; the search
  // starts over until no pair is left.
  for (size_t p; (p = s.find("..")) != std::string::npos;) s[p + 1] = '_';
  // An argument reaches a process as a C string, which ends at its first zero byte; mutateBytes()
  // can make one by flipping a bit.
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  // Options that start other programs stay out of every case.
  for (const char* k : {"-cpu", "-c:", "-gpu", "-thr"})
    for (size_t p; (p = s.find(k)) != std::string::npos;) s[p + 1] = '_';
  return s;
}

// The choices of a case are drawn from r in turn. Adding, dropping or moving one draw shifts the
// ones after it, so an old seed and case number then describe another case. r and skip are
// references and must outlive the Gen.
struct Gen {
  Rng& r;
  const SkipSet& skip;
  Case c;
  int imageCount = 0;

  bool skipping(const char* k) const { return skip.count(k) > 0; }

  std::string oddNumber() { return r.pick(kOddNumbers); }
  std::string randomBytes(size_t maxLen) {
    std::string s(static_cast<size_t>(r.range(1, static_cast<long long>(maxLen))), ' ');
    for (char& ch : s) ch = static_cast<char>(r.range(1, 255));
    return s;
  }
  std::string longText() {
    // At most 100000 bytes: a longer argument could not be passed to a real process.
    size_t n = static_cast<size_t>(r.chance(70) ? r.range(200, 5000) : r.range(5000, 100000));
    switch (r.below(4)) {
      case 0: return std::string(n, '9');
      case 1: return std::string(n, 'a');
      case 2: {
        std::string s;
        while (s.size() < n) s += "loop:;+";
        return s;
      }
      default: return std::string(n, '/');
    }
  }
  // Returned unscreened: the text may name absolute paths, hold line ends or run to many thousands
  // of bytes. make() passes the arguments and the names of regular files through makeSafe() at the
  // end, so a new use that becomes a path elsewhere needs its own call, as the environment
  // settings have.
  std::string hostile() {
    switch (r.below(5)) {
      case 0: return r.pick(kShell);
      case 1: return r.chance(80) ? r.pick(kOddNames) : pickEndlessName();
      case 2: return randomBytes(40);
      case 3: return r.pick(kShell) + r.pick(kShell) + r.pick(kShell);
      default: return longText();
    }
  }
  // With the skip on, no number is drawn here, so the rest of such a case differs from the same
  // case made without it.
  std::string pickEndlessName() { return skipping("endless-file") ? "/dev/null" : r.pick(kEndlessNames); }

  // A number in a position, mostly in range, sometimes odd.
  std::string numberIn(long long lo, long long hi) {
    if (r.chance(80)) return num(r.range(lo, hi));
    return oddNumber();
  }

  // ---- files ------------------------------------------------------------------

  void addFile(const std::string& name, const std::string& data) {
    // Keeps one entry per name: pal1.txt asked for twice in one command holds the later contents,
    // and both options then name that file.
    for (auto& f : c.files)
      if (f.name == name) {
        f = {name, data, CaseFile::Kind::regular};
        return;
      }
    c.files.push_back({name, data, CaseFile::Kind::regular});
  }
  void addSpecial(const std::string& name) {
    // An ordinary file of this name is taken out first, so the folder or link replaces it. The
    // link targets come from fixed lists, which is needed because make() looks at the names of
    // regular files and not at targets.
    c.files.erase(std::remove_if(c.files.begin(), c.files.end(), [&](const CaseFile& f) { return f.name == name; }),
                  c.files.end());
    if (r.chance(40)) {
      c.files.push_back({name, "", CaseFile::Kind::directory});
    } else {
      std::string target = r.chance(50) ? pickEndlessName() : r.pick(Strings{"/dev/null", "/nonexistent/x", "."});
      c.files.push_back({name, target, CaseFile::Kind::symlink});
    }
  }

  // An image file for an option, valid or damaged; returns its name.
  std::string imageFile(bool jpeg) {
    std::string name = "i" + num(++imageCount) + (jpeg ? ".jpg" : ".png");
    if (r.chance(10)) name = "img" + num(imageCount) + (r.chance(50) ? ".JPG" : ".gif");
    if (r.chance(12)) {  // a name that is hard to quote
      // The option text and the file's own name go through makeSafe() separately. These names hold
      // no slash and no double dot, which it might rewrite; an addition that does could leave the
      // option pointing at a file that is not there.
      static const Strings odd = {" a b", "x;y", "$(>pwned)", "`>pwned`", "'q'", "\"d\"", "-x", "\xc3\xa9",
                                  "x\\y", "%s%n", "a\nb", "*", "--", "x:y=z", std::string(200, 'n')};
      name = r.pick(odd) + num(imageCount) + (jpeg ? ".jpg" : ".png");
    }
    // In 15 of 100 cases the bytes are of the other image type than the one asked for. Damage
    // comes after that, and the last step may throw all of it away for an empty or random file.
    std::string data = makeImage(r, r.chance(85) ? jpeg : !jpeg);
    if (r.chance(55)) data = damageImage(r, data, skip);
    if (r.chance(5)) data = r.chance(50) ? "" : randomBytes(200);
    addFile(name, data);
    return name;
  }
  // The name an option gives for an image: mostly a file of the case.
  std::string imageName(bool jpeg) {
    if (r.chance(85)) return imageFile(jpeg);
    return r.chance(70) ? r.pick(kOddNames) : hostile();
  }

  std::string paletteFile() {
    std::string s;
    if (r.chance(80)) s += "<flame name=\"x\" version=\"2\">\n";
    int n = static_cast<int>(r.chance(80) ? r.range(0, 300) : r.range(300, 5000));
    for (int i = 0; i < n; ++i) {
      int idx = r.chance(95) ? i : static_cast<int>(r.range(-5, 100000));
      std::string rgb = num(r.range(0, 255)) + " " + num(r.range(0, 255)) + " " + num(r.range(0, 255));
      if (r.chance(3)) rgb = oddNumber() + " " + oddNumber() + " " + oddNumber();
      if (r.chance(2)) rgb = std::string(static_cast<size_t>(r.range(20, 100000)), '9') + " 1 2";
      std::string line = "   <color index=\"" + num(idx) + "\" rgb=\"" + rgb + "\"/>";
      if (r.chance(2)) line = "\t<color  index=\"" + num(idx) + "\"\trgb=\"" + rgb + "\" >";
      // The cut may leave nothing of the entry. The line end is added afterwards, so the next
      // entry still starts on its own line.
      if (r.chance(1)) line.resize(r.below(line.size()));
      s += line + (r.chance(3) ? "\r\n" : "\n");
    }
    if (r.chance(80)) s += "</flame>\n";
    if (r.chance(15)) {  // a very long line, with or without an end
      // Mostly 10 thousand to 3 million characters, now and then 4 to 6 million. Half of the time
      // it begins as a colour entry whose rgb text is not closed. It goes to the end or to a
      // random point, which may lie in the middle of another entry.
      std::string longLine(static_cast<size_t>(r.chance(90) ? r.range(10000, 3000000) : r.range(4000000, 6000000)),
                           r.chance(50) ? '7' : ' ');
      if (r.chance(50)) longLine = "<color index=\"" + num(n) + "\" rgb=\"" + longLine;
      s.insert(r.chance(50) ? s.size() : r.below(s.size() + 1), longLine + (r.chance(50) ? "\n" : ""));
    }
    if (r.chance(15)) s = mutateBytes(s);
    return s;
  }

  std::string favourites() {
    std::string s;
    int n = static_cast<int>(r.chance(85) ? r.range(0, 12) : r.range(12, 20000));
    for (int i = 0; i < n; ++i) {
      std::string m = r.chance(90) ? num(r.range(1, 2800)) : oddNumber();
      std::string d = r.chance(90) ? num(r.range(45, 250)) : oddNumber();
      std::string rr = r.chance(90) ? num(r.range(2, 40)) : oddNumber();
      // Three numbers make an entry, but the separators vary: a line end may follow the first
      // number and a tab the third. So entries need not match lines.
      s += m + (r.chance(80) ? " " : "\n") + d + " " + rr + (r.chance(90) ? "\n" : "\t");
    }
    if (r.chance(10)) s += hostile();
    if (r.chance(10)) s = mutateBytes(s);
    return s;
  }

  std::string luaIndex() {
    static const Strings small = {"1", "2", "3", "0", "5", "1812", "1850", "2700", "1.5", "4", "27", "100"};
    static const Strings refused = {"-1", "\"x\"", "true", "nil"};
    if (r.chance(5)) return r.pick(refused);
    static const Strings huge = {"1e9",  "2^31",     "2^31-1", "2^32", "2^53",  "1e300", "-1e300",
                                 "0/0",  "1/0",      "-1/0",   "1e15", "65536", "2^40"};
    // The skip is tested first, so with it on no draw is made for this step. Otherwise 15 in 100
    // of the indices that got past the refused kinds are huge, about 14 in 100 overall.
    if (!skipping("lua-index") && r.chance(15)) return r.pick(huge);
    return r.pick(small);
  }

  std::string luaBody() {
    static const Strings bodies = {
        "cz = c_add(c_mul(c_sin(cz), cz), cc)",
        "cz = c_add(c_mul(cz, cz), cc)",
        "cz = c_pow(cz, p1)",
        "error(\"step failed\")",
        "return \"a text\"",
        "return nil",
        "return {}",
        "return 0/0",
        "return 1e308",
        "cz = \"text\"",
        "cz = {r = 1}",
        "cz = nil",
        "cz = {r = 0/0, i = 1/0}",
        "local function f(n) if n > 50 then error(\"deep\") end return f(n + 1) + 1 end return f(1)",
        "colorf = -1",
        "colorf = 1e300",
        "io.write(\"no line end\")",
        "print(\"step\")",
        "return abssis[1](), yord[1]()",
        "return abssis[2801]()",
        "return mfi[1]()",
        "printf(\"%d\", 1/0)",
        "AbsOrdFromZ(cz)",
        "AbsOrdFromZ(\"x\")",
        "return bail_test()",
        "fractPar()",
        "return FunOfFun[1][2]()",
        "t = 0/0",
        "x = nil",
        "cc = {r = \"a\", i = 2}",
    };
    std::string b = r.pick(bodies);
    // The do ... end block is needed because Lua allows return only as the last statement of a
    // block. Without it "return nil cz = nil" would not parse, and a syntax error stops the whole
    // user file, not just this function.
    if (r.chance(30)) b = "do " + b + " end " + r.pick(bodies);
    return b;
  }

  std::string userFile() {
    static const Strings tables = {"UserFractal", "UserFractalInit", "abssis", "yord", "mfi", "sfi",
                                   "mfl", "mfo", "mfop", "mfiInit", "FunOfFun[1]", "FunOfFun[27]"};
    std::string s = "-- generated\n";
    int n = static_cast<int>(r.range(0, 6));
    for (int i = 0; i < n; ++i) {
      switch (r.below(8)) {
        case 0:
        case 1:
        case 2: s += r.pick(tables) + "[" + luaIndex() + "] = function() " + luaBody() + " end\n"; break;
        case 3:
          s += r.pick(tables) + "[" + luaIndex() + "] = " + (r.chance(80) ? "nil" : r.pick(Strings{"1", "\"f\"", "{}"})) + "\n";
          break;
        case 4:  // a plain table of the user's in place of the bound one
          s += r.pick(tables) + " = { [" + luaIndex() + "] = function() " + luaBody() + " end }\n";
          break;
        case 5:
          s += r.pick(Strings{"p1", "k3", "cz", "cc", "UsrFunN", "bailm", "colorR"}) + " = " +
               (r.chance(85) ? r.pick(Strings{"0", "-1", "2", "0/0", "1/0", "nil", "1e300", "2^31", "-0.5"})
                             : r.pick(Strings{"\"text\"", "{}", "{r = 1, i = 2}"})) + "\n";
          break;
        // The entry "return 5" parses only as the last statement of the file. With another
        // statement after it Lua refuses the whole text, so this one entry yields both kinds of
        // file.
        case 6: s += r.pick(Strings{"printf(\"x\")", "print(arg[1])", "printf(\"%s\", currentdir())",
                                     "local f = fopen(\"out.txt\", \"w\") fprintf(f, \"%d\", 1) fclose(f)",
                                     "scanf(\"%i\")", "return 5", "print(cmf[2700])", "print(#arg)",
                                     "local function f(n) return f(n + 1) + 1 end pcall(f, 1)"}) + "\n";
          if (r.chance(10)) s += r.pick(Strings{"error(\"in the user file\")", "local x = nil + 1"}) + "\n";
          break;
        default: s += "for k = 1, 3 do UserFractal[k] = function() " + luaBody() + " end end\n"; break;
      }
    }
    if (r.chance(4)) s += hostile() + "\n";  // syntax error
    if (r.chance(4)) s = mutateBytes(s);
    return s;
  }

  // ---- text mutations -----------------------------------------------------------

  std::string mutateBytes(std::string s) {
    int n = static_cast<int>(r.range(1, 6));
    for (int k = 0; k < n; ++k) {
      // Taken anew in each round, since the length changes. It may equal the size, which lets an
      // insertion land at the end; the changes that touch a byte at this place test for that
      // first. An earlier round may have cut the text to nothing, and plain insertions still work
      // then.
      size_t at = s.empty() ? 0 : r.below(s.size() + 1);
      switch (r.below(6)) {
        case 0:
          // Flips a single bit, so 'a' (0x61) can become 'A' (0x41) or the byte 0xe1.
          if (at < s.size()) s[at] ^= static_cast<char>(1 << r.below(8));
          break;
        case 1:
          if (at < s.size()) s.erase(at, static_cast<size_t>(r.range(1, 8)));
          break;
        case 2: s.insert(at, std::string(1, static_cast<char>(r.range(1, 255)))); break;
        case 3: s.insert(at, r.pick(Strings{":", ";", "+", "/", "=", "loop", "I", "-", "e", "9", " ", "\n", "\r", "\t"})); break;
        case 4:
          if (at < s.size()) s.resize(at);
          break;
        default:
          if (!s.empty()) {
            size_t from = r.below(s.size());
            s.insert(at, s.substr(from, static_cast<size_t>(r.range(1, 16))));
          }
          break;
      }
    }
    return s;
  }

  // ---- argument positions -----------------------------------------------------------

  long long curveMethod() {
    // Curves are 1 to 1808 and 1820 to 1823 here; fractalMethod() draws from the rest up to 2800.
    // longRunReason() sorts by the same bounds, and the console answers rely on this list holding
    // curves, so they must change together.
    static const std::vector<long long> picks = {1, 2, 3, 4, 5, 7, 10, 50, 100, 500, 1000, 1500, 1700,
                                                 1712, 1713, 1797, 1798, 1800, 1808, 1820, 1821, 1822, 1823};
    return r.chance(50) ? r.pick(picks) : r.range(1, 1808);
  }
  long long fractalMethod() {
    static const std::vector<long long> picks = {1809, 1810, 1811, 1812, 1813, 1815, 1819, 1824, 1825, 1850,
                                                 1900, 2000, 2100, 2500, 2600, 2700, 2701, 2717, 2799, 2800};
    return r.chance(50) ? r.pick(picks) : r.range(1824, 2800);
  }

  std::string scrPrefix() { return r.pick(Strings{"scr", "SCR", "Scr"}); }
  std::string smallSize() { return num(r.pick(std::vector<long long>{8, 12, 16, 24, 32, 48, 64, 80, 96, 128})); }

  // Position 1 for a drawing case: a small canvas with a method.
  std::string firstArg(bool fractal, long long method) {
    std::string m = num(method);
    // Method 2700 also has a word form, so scr64Iuser3 can stand where scr64I2700 would;
    // longRunReason() counts both as 2700.
    if (fractal && method == 2700 && r.chance(40)) m = "user" + num(r.range(0, 4));
    if (!fractal && r.chance(30)) return m;  // curves: the default canvas is cheap enough
    return scrPrefix() + smallSize() + (r.chance(80) ? "I" : "i") + m;
  }

  // Colour pattern (position 5).
  // Fractals: a plain number is both the row count and the iteration limit,
  // which keeps an image cheap; the other forms draw 1100 rows.
  std::string colourPattern(bool fractal) {
    long long p = fractal ? r.pick(std::vector<long long>{2, 4, 8, 12, 16, 24, 32}) : r.range(1, 30);
    if (fractal && r.chance(70)) return num(p);
    // Curves draw from 9 shares and fractals from 12, and the surplus falls to the default. A
    // plain number so comes up in 2 of 9 cases for a curve and in 5 of 12 for a fractal, the
    // latter on top of the 70 in 100 settled above.
    switch (r.below(fractal ? 12 : 9)) {
      case 0: return num(p) + ":" + num(r.range(1, 300));
      case 1: return num(p) + ":toimage" + (r.chance(50) ? num(r.range(0, 6)) : "");
      case 2: return num(p) + ";" + (r.chance(50) ? numberIn(0, 300) : r.pick(Strings{"loop", "-loop", "x", ""}));
      case 3: return ";" + numberIn(0, 40);
      case 4: return num(p) + ":" + r.pick(Strings{"", "x", "256", "toimage1"});
      case 5: return r.pick(Strings{"rot35", "rot", "theme", "compare", "rotx"});
      case 6: return num(p) + "+" + num(r.range(1, 500)) + (r.chance(30) ? "loop" : "");
      default: return num(p);
    }
  }

  std::string windowEdge() {
    switch (r.below(6)) {
      case 0: return "-2";
      case 1: return num(r.range(-3, 2)) + "." + num(r.range(0, 99));
      case 2: return "-1.5:0." + num(r.range(0, 9));
      case 3: return num(r.range(-2, 1)) + ":zoomin" + (r.chance(50) ? numberIn(0, 40) : "");
      case 4: return oddNumber() + (r.chance(50) ? ":" + oddNumber() : "");
      default: return r.pick(Strings{"x", "v", ":", "1:", ":1", "zoomin", "1:zoomin0"});
    }
  }

  // One option switch of positions 6 to 40.
  std::string option(bool fractal) {
    auto parValue = [&]() -> std::string {
      switch (r.below(6)) {
        case 0: return r.pick(kFunNames);
        case 1: return r.pick(kOpNames);
        case 2: return num(r.range(-3, 30));
        case 3: return oddNumber();
        case 4: return r.pick(Strings{"random", "loop", "0.25loop", "-1loop", "0loop", "x", ""});
        default: return r.chance(50) ? hostile() : r.pick(kFunNames) + "loop";
      }
    };
    // Cases 0 to 23 are written out and 24 to 27 fall to the default, which so has 4 of the 28
    // shares. A new case 24 takes one of these unless the 28 grows with it.
    switch (r.below(28)) {
      case 0:
      case 1: {
        std::string n = r.chance(90) ? num(r.range(1, 10)) : r.pick(Strings{"0", "11", "99", "-1", ""});
        return "-par" + n + r.pick(Strings{"=", ":", ""}) + parValue();
      }
      case 2: return "-bailm" + std::string(r.chance(50) ? "=" : "") + numberIn(1, 1000);
      case 3: return r.pick(Strings{"-fract=mandel", "-fract=julia", "-fract=julc=z", "-fract1", "-fract=2", "-fract3",
                                    "-fractoutput", "-fractmirror", "-fractparameters", "-fractBskip", "-fract"});
      case 4: return r.pick(Strings{"-fractalt", "-fractalt2", "-fractaltinit"}) + (r.chance(50) ? "=" : "") +
                     numberIn(0, 60);
      case 5: return r.pick(Strings{"-fractmorph", "-fractmorf"}) + (r.chance(50) ? "=" : "") + numberIn(0, 100);
      case 6: return "-fracttest=" + r.pick(Strings{"real", "imag", "or", "and", "manh", "manr", "mod", "x", "3", "-1", "1e300"}) +
                     (r.chance(30) ? "loop" : "");
      case 7: return r.pick(Strings{"-srcwide", "-srcfull", "-src", "-earlybailoff", "-earlybailno", "-earlybail"});
      case 8: return "-colorsort" + r.pick(Strings{"", "red", "green", "blue"}) + r.pick(Strings{"", "reverse", "revers"});
      case 9: {
        switch (r.below(4)) {
          case 0: return "-colorfill";
          case 1: return "-colorfill=" + numberIn(0, 300);
          case 2: return "-colorfill=fun" + (r.chance(70) ? num(r.range(1, 2800)) : oddNumber());
          default: return "-colorfill:" + imageName(r.chance(50));
        }
      }
      case 10: {
        std::string s = "-colorshade";
        for (const char* w : {"red", "green", "blue", "x", "y", "z", "base", "basep", "cloud", "sum"})
          if (r.chance(25)) s += w;
        return s + (r.chance(50) ? numberIn(0, 100) : "");
      }
      case 11: {
        std::string n = r.chance(60) ? num(r.range(0, 300)) : (r.chance(50) ? "" : oddNumber());
        return "-color" + n + "texture" + r.pick(Strings{"=", ":", ""}) + imageName(r.chance(50));
      }
      case 12: return std::string(r.chance(50) ? "-" : "") + "source" + (r.chance(70) ? num(r.range(0, 9)) : "") + ":" +
                      imageName(r.chance(50));
      case 13: return r.pick(Strings{"-funrandom", "-funcycle", "-funname", "-funrandomname", "-fun"});
      case 14: return r.pick(Strings{"-animgif", "-formulaname", "-formulasimpl", "-outtext", "-out", "debug"});
      case 15: return "-skiplong" + r.pick(Strings{"", "=", ":"}) + (r.chance(70) ? numberIn(0, 20) : "");
      case 16: return r.pick(Strings{"-csfile:", "-cefile:"}) + imageName(true);
      case 17: return std::string(r.chance(50) ? "-" : "") + "cifile:" + paletteName();
      case 18: return "-imgrot" + numberIn(-360, 360);
      case 19: return windowEdge();
      case 20: return hostile();
      case 21: return "-par" + num(r.range(1, 10)) + "=" + parValue() + (r.chance(50) ? "loop" : "");
      case 22: return r.pick(Strings{"-colorfill=-par2", "-fract=mandel-par1=sin", "-colorsort-fill", "-par1-par2"});
      case 23: return "-seed=" + (r.chance(70) ? num(r.range(0, 1000000)) : oddNumber());
      default: return r.chance(50) ? r.pick(Strings{"nosave", "reuse", "random", "x", "file", "dir", "spin"})
                                   : "-cl:" + r.pick(Strings{"sin(z)*z+c", "z*z+c", "(z)", "z=(z)^", "sin((z)"});
    }
  }

  // A palette file for cifile:, usually a file of the case.
  std::string paletteName() {
    if (r.chance(80)) {
      std::string name = "pal" + num(r.range(1, 3)) + r.pick(Strings{".flam3", ".txt", ""});
      addFile(name, paletteFile());
      return name;
    }
    return r.chance(85) ? r.pick(kOddNames) : pickEndlessName();
  }

  // "cfile:<image>" and up to three further arguments.
  Strings cfileWords() {
    Strings w = {std::string(r.chance(50) ? "-" : "") + "cfile:" + imageName(true)};
    if (r.chance(70)) w.push_back(r.chance(30) ? "all" : numberIn(-2, 400));
    if (r.chance(60))
      w.push_back(r.chance(70) ? r.pick(Strings{"sort", "reverse", "red", "green", "blue", "sum", "export"})
                               : numberIn(-8, 40));
    if (r.chance(50)) {
      // w[2] exists and can be "export" only if both optional words before were added. The fourth
      // word is then a file that gets written; otherwise it is a brightness word or a number. When
      // an earlier word is left out, the later ones move up a place.
      if (w.size() == 3 && w[2] == "export")
        w.push_back(r.pick(Strings{"out.jpg", "images/x.jpg", "/dev/null", "/dev/full", "nodir/x.jpg", ""}));  // written
      else
        w.push_back(r.chance(50) ? r.pick(Strings{"bright", "light", "lighter", "dark"}) : numberIn(-500, 500));
    }
    return w;
  }

  // ---- whole argument vectors ---------------------------------------------------------

  // A valid drawing request on a small canvas, with a few options.
  Strings validArgs() {
    bool fractal = r.chance(55);
    long long m = fractal ? fractalMethod() : curveMethod();
    Strings a = {firstArg(fractal, m)};
    long long d = r.range(45, 250);
    a.push_back(num(d));
    // The radius stays at least 3 below the diameter and at most 60: d = 45 gives 2 to 42, and d =
    // 250 gives 2 to 60.
    a.push_back(num(r.range(2, std::max<long long>(2, std::min<long long>(d - 3, 60)))));
    a.push_back(r.chance(85) ? num(r.range(2, 20)) : r.pick(Strings{"1/10", "2/2", "4/1", "20/4"}));
    a.push_back(colourPattern(fractal));
    // Position 6: "x" keeps the viewer off; window edges or a sixth-position word.
    switch (r.below(5)) {
      case 0:
        for (int k = 0; k < 4; ++k) a.push_back(windowEdge());
        break;
      case 1: a.push_back(r.pick(Strings{"nosave", "reuse", "recolor", "debug", "-imgrot90", "random"})); break;
      case 2: {
        a.push_back("x");
        break;
      }
      default: a.push_back("x"); break;
    }
    // The word "recolor" stands at position 6 and its picture or colour word must follow at
    // position 7, so this has to come before the options are appended.
    if (a.back() == "recolor" && r.chance(70))
      a.push_back(r.chance(60) ? "file:" + imageFile(false) : r.pick(Strings{"RED10", "green-5", "BLUE300", "red", "file:"}));
    int opts = static_cast<int>(r.range(0, 4));
    for (int k = 0; k < opts; ++k) {
      if (r.chance(15)) {
        for (auto& w : cfileWords()) a.push_back(w);
      } else {
        a.push_back(option(fractal));
      }
    }
    if (r.chance(8)) {  // the mode word "file" and an output name
      if (a.size() == 5) a.push_back("x");
      // Index 5 is position 6. The mode word goes there and the output name to position 7, so the
      // word that stood at 6 moves to 8.
      a.insert(a.begin() + 5, "file");
      a.insert(a.begin() + 6, r.pick(Strings{"out.jpg", "images/o.jpg", "o", "/dev/null", "nodir/o.jpg", "o.png",
                                             "o; >pwned.jpg", "$(>pwned).jpg", "-o.jpg", "o p.jpg", "\"o\".jpg"}));
    }
    if (r.chance(10)) a.push_back("debug");
    return a;
  }

  // A valid request changed in a few places.
  Strings nearValidArgs() {
    Strings a = validArgs();
    int n = static_cast<int>(r.range(1, 3));
    for (int k = 0; k < n; ++k) {
      // The list is not empty in any round: a word is erased only when there are two or more, and
      // cutting to at + 1 leaves at least one. The draw here and the write to a[0] rely on it.
      size_t at = r.below(a.size());
      switch (r.below(9)) {
        case 0: a[at] = oddNumber(); break;
        case 1: a[at] = hostile(); break;
        case 2: a[at] = mutateBytes(a[at]); break;
        case 3:
          if (a.size() > 1) a.erase(a.begin() + at);
          break;
        case 4: a.insert(a.begin() + at, a[r.below(a.size())]); break;
        case 5: a[at] = upper(a[at]); break;
        case 6: a[at] += r.pick(Strings{":", ";", "+", "/", "loop", "m", "rev", "I", "e9", ":zoomin"}); break;
        case 7: a.resize(at + 1); break;
        default: {  // an odd first argument
          a[0] = r.pick(Strings{"scr", "SCR", "scrI2717", "scr1920I", "scrI", "scr0I1850", "scr-5I1850",
                                "scr16385I1850", "scr1e9I1850", "scrnanI1850", "scr64I", "scr64Ix", "scr64I0",
                                "scr64I2801", "scr64I-1", "scr64Iuser", "scr64Iuser1e300", "scr64Iuser-1",
                                "-h", "/H", "-help", "user2", "scr720p1850", "scr64.5I1850", "scr.I5",
                                "0", "2801", "-5", "1e300", "nan"});
          break;
        }
      }
    }
    return a;
  }

  // Tokens of the grammar strung together at random.
  Strings randomArgs() {
    // Zero words are possible, which leads to the console prompts; make() adds answers more often
    // for such a case.
    Strings a;
    int n = static_cast<int>(r.range(0, 14));
    for (int k = 0; k < n; ++k) {
      switch (r.below(6)) {
        case 0: a.push_back(oddNumber()); break;
        case 1: a.push_back(hostile()); break;
        case 2: a.push_back(option(r.chance(50))); break;
        case 3: a.push_back(colourPattern(r.chance(50))); break;
        case 4: a.push_back(windowEdge()); break;
        default: a.push_back(num(r.range(-10, 3000))); break;
      }
    }
    return a;
  }

  // Runs that go on by design: loops, the screen saver, random diameters.
  Strings longModeArgs() {
    // validArgs() gives at least six words, so positions 1 to 5 can be overwritten or cut without
    // a size check.
    Strings a = validArgs();
    switch (r.below(6)) {
      case 0: a[0] = scrPrefix() + smallSize() + "Iloop" + r.pick(Strings{"", "2790", "-3", "1812", "0", "-1e300", "1e300"}); break;
      case 1: a[0] = scrPrefix() + smallSize() + "Iscreen" + (r.chance(50) ? num(r.range(1, 2800)) : ""); break;
      case 2: a[1] = r.pick(Strings{"loop50", "loop50m", "loop50rev", "random", "loop", "loopm", "loop1e300"}); break;
      case 3: a[2] = r.pick(Strings{"loop5", "loop5m", "random", "loop", "loop-1"}); break;
      case 4: a[0] = r.pick(Strings{"screen", "loop", "loop-5"}); break;
      default: {
        a.resize(5);
        a[4] = r.pick(Strings{"animgif", "gl", "slide", "64", "animgif"});
        a.push_back(r.pick(Strings{"spin", "qt", "dir", "x", "file"}));
        if (a.back() == "dir" || a.back() == "file") a.push_back(r.pick(Strings{"o", "images", "nodir", "/dev/null"}));
        break;
      }
    }
    return a;
  }

  std::string argsFileText(const Strings& lines) {
    std::string s;
    for (const auto& l : lines) s += l + (r.chance(10) ? "\r\n" : "\n");
    if (r.chance(20) && !s.empty()) s.pop_back();
    if (r.chance(15)) s = mutateBytes(s);
    return s;
  }

  void make() {
    // Shares of 100: 40 valid, 30 near-valid, 10 random, 14 from args.txt and 6 long modes.
    int family = static_cast<int>(r.below(100));
    Strings a;
    if (family < 40) {
      c.family = "valid";
      a = validArgs();
    } else if (family < 70) {
      c.family = "near-valid";
      a = nearValidArgs();
    } else if (family < 80) {
      c.family = "random";
      a = randomArgs();
    } else if (family < 94) {
      // Arguments from args.txt: no command line at all, or a marker at the end.
      c.family = "args.txt";
      Strings lines = r.chance(70) ? validArgs() : nearValidArgs();
      if (r.chance(60)) {
        // Keeps 0 to 5 leading words on the command line and puts the marker after them. The file
        // still holds the complete list, so that line k is argument k. One extra word may follow
        // the marker, which matches the two places where longRunReason() looks for it: last and
        // last but one.
        size_t keep = r.below(std::min<size_t>(lines.size(), 6));
        a.assign(lines.begin(), lines.begin() + static_cast<long>(keep));
        a.push_back(r.pick(Strings{"-argsfromfile", "ARGSFROMFILE", "-ArgsFromFile"}));
        if (r.chance(30)) a.push_back(r.pick(Strings{"debug", "x"}));
        // Options past the command line come from the file.
        for (int k = static_cast<int>(lines.size()); k < 12; ++k)
          lines.push_back(r.chance(70) ? option(true) : std::string());
      }
      if (r.chance(8))
        addSpecial("args.txt");
      else
        addFile("args.txt", argsFileText(lines));
    } else {
      c.family = "long-mode";
      a = longModeArgs();
    }
    // The files every start reads, when present.
    if (r.chance(25)) addFile("esheep.flam3", paletteFile());
    if (r.chance(15)) addFile("pallet.jpg", r.chance(50) ? makeImage(r, true) : damageImage(r, makeImage(r, true), skip));
    if (r.chance(20)) addFile("favorite.lst", favourites());
    if (r.chance(25)) addFile("userfunc.lua", userFile());
    // Comes after the ordinary files so that addSpecial() can replace one made just above.
    if (r.chance(3)) addSpecial(r.pick(Strings{"favorite.lst", "userfunc.lua", "esheep.flam3", "pallet.jpg", "images"}));
    if (r.chance(5)) a.push_back(longText());
    // Answers to the console prompts (method, diameter, radius, step, again?):
    // methods are curves, steps at least 2, so that answering keeps a run short.
    if (r.chance(a.empty() ? 60 : 12)) {
      int lines = static_cast<int>(r.range(1, 8));
      for (int k = 0; k < lines; ++k) {
        switch (r.below(7)) {
          case 0: c.input += num(curveMethod()); break;
          case 1: c.input += num(r.range(45, 250)); break;
          case 2: c.input += num(r.range(2, 40)); break;
          case 3: c.input += num(r.range(2, 20)); break;
          case 4: c.input += r.pick(Strings{"n", "y", "q", "", " ", "N", "yes"}); break;
          case 5: c.input += r.pick(Strings{"0", "-1", "2801", "44", "251", "1e300", "nan", "1e-9", "21", "x"}); break;
          default: {
            std::string h = hostile();
            // An answer is one line, so line ends inside a hostile text are taken out. The newline
            // is added below, and where it is left off the next answer joins this one.
            h.erase(std::remove(h.begin(), h.end(), '\n'), h.end());
            c.input += h;
            break;
          }
        }
        c.input += r.chance(95) ? "\n" : "";
      }
    }
    // Done when every branch has added its words, and before makeCase() calls longRunReason(),
    // which so judges the arguments in their final form.
    for (auto& s : a) s = makeSafe(s);
    for (auto& f : c.files)
      if (f.kind == CaseFile::Kind::regular) f.name = makeSafe(f.name);
    c.argv = a;
    c.windowsPath = r.chance(10);
    // The Windows convention looks for viewer programs under these folders.
    if (c.windowsPath && r.chance(50)) {
      // Hostile values go through makeSafe() here because the loops above cover arguments and file
      // names only.
      c.env.push_back({"ProgramFiles", makeSafe(r.chance(50) ? std::string("C:\\Program Files") : hostile())});
      c.env.push_back({"SystemRoot", makeSafe(r.chance(50) ? std::string("C:\\Windows") : hostile())});
    }
  }
};

// ---- the long-run test ---------------------------------------------------------

std::optional<double> number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod also reads hex, inf and nan, so "nan" comes back as a value and not as nullopt. Only
  // blanks may follow the number: "5 " is 5, while "5x" and "2/3" are no number.
  double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return std::nullopt;
  return v;
}

// Every number written in a text (runs of digits, dots and exponents).
std::vector<double> numbersIn(const std::string& s) {
  std::vector<double> out;
  const char* p = s.c_str();
  while (*p) {
    // Signs are passed over, so "-5" gives 5, and "16:200" gives 16 and 200. An exponent belongs
    // to its number: "1e9" is a single value.
    if (std::isdigit(static_cast<unsigned char>(*p)) || ((*p == '.') && std::isdigit(static_cast<unsigned char>(p[1])))) {
      char* end = nullptr;
      double v = std::strtod(p, &end);
      out.push_back(v);
      p = end > p ? end : p + 1;
    } else {
      ++p;
    }
  }
  return out;
}

}  // namespace

Case makeCase(uint64_t seed, uint64_t index, const SkipSet& skip) {
  // The + 1 keeps case 0 from multiplying to zero, which would leave its seed part unmixed. The
  // generator depends on these two numbers alone, so a case can be made without making the ones
  // before it.
  Rng r(seed * 0x100000001B3ull ^ (index + 1) * 0x9E3779B97F4A7C15ull);
  Gen g{r, skip, {}};
  g.make();
  if (const char* why = longRunReason(g.c)) {
    g.c.openEnded = true;
    g.c.family += ", may run long (" + std::string(why) + ")";
  }
  return g.c;
}

// Rebuilds the argument list, reads canvas and method from position 1, then estimates the points
// of one image and looks for words that prolong the work. The reasons are string literals, so the
// pointer stays valid. Null also covers runs that end at a prompt before drawing.
const char* longRunReason(const Case& c) {
  const Strings& raw = c.argv;
  const size_t n = raw.size();
  // No first argument and no console answers: the method prompt meets the
  // end of input before any drawing.
  if (n == 0 && c.input.empty()) return nullptr;
  // The merged list as the program builds it.
  std::vector<std::optional<std::string>> args(41);
  auto marker = [&](size_t k) { return upper(raw[k]).find("ARGSFROMFILE") != std::string::npos; };
  if (n == 0 || marker(n - 1) || (n >= 2 && marker(n - 2))) {
    for (const auto& f : c.files) {
      if (f.name != "args.txt") continue;
      if (f.kind != CaseFile::Kind::regular) return "args.txt is no plain file";
      size_t p = 0;
      // Line k fills position k, from 1 to 40. An empty line sets an empty string and so differs
      // from a missing one: at position 4 the first leads to step 4, while the second leaves the
      // step at 5.
      for (int k = 1; k <= 40 && p < f.data.size(); ++k) {
        size_t e = f.data.find('\n', p);
        if (e == std::string::npos) e = f.data.size();
        std::string line = f.data.substr(p, e - p);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        args[k] = line;
        p = e + 1;
      }
    }
  }
  // The command line wins over the file for its first 20 words, and the marker word itself also
  // lands at its position.
  for (size_t k = 1; k <= 20 && k <= n; ++k) args[k] = raw[k - 1];
  auto at = [&](int k) { return args[k] ? *args[k] : std::string(); };
  // rawAt() reads the command line alone and at() the merged list. A loop word at position 2 that
  // stands only in args.txt is therefore not seen through rawAt().
  auto rawAt = [&](size_t k) { return k <= n ? raw[k - 1] : std::string(); };

  // Position 1: loops and the screen saver go on; the canvas and the method.
  std::string p1 = upper(at(1));
  if (has(p1, "LOOP") || has(p1, "EEN")) return "method loop or screen saver";
  double canvas = 890;
  bool sized = false;
  std::string rest = p1;
  if (has(p1, "SCR")) {
    sized = true;
    canvas = 1024;
    rest.clear();
    for (size_t p = 0; p < p1.size();) {
      if (p1.compare(p, 3, "SCR") == 0) {
        p += 3;
      } else {
        rest += p1[p++];
      }
    }
    if (has(rest, "720P") || has(rest, "1080P") || has(rest, "1500P")) return "big canvas";
    size_t i = rest.find('I');
    if (i != std::string::npos) {
      size_t from = i;
      while (from > 0 && (std::isdigit(static_cast<unsigned char>(rest[from - 1])) || rest[from - 1] == '.')) --from;
      if (from > 0 && from < i && (rest[from - 1] == '-' || rest[from - 1] == '+')) --from;
      if (auto v = number(rest.substr(from, i - from)); v && i + 1 < rest.size()) canvas = std::floor(*v);
      rest.erase(from, i + 1 - from);
    }
  }
  double method = 0;
  if (has(rest, "USER")) {
    method = 2700;
  } else if (auto v = number(rest)) {
    method = *v;
  } else {
    method = 0;
  }
  if (n == 0) method = 0;  // interactive: the method comes from the console
  // Without a method the prompt asks for one: the run ends there, or (with
  // console answers, which name curves only) draws a curve.
  if (!(method >= 1 && method <= 2800)) {
    // A method of nan also gets here, since the negated test above is true for it. Method 1 then
    // stands for whichever curve the answers name.
    if (c.input.empty()) return nullptr;
    method = 1;
  }
  const bool fractal = method >= 1809 && !(method >= 1820 && method <= 1823);
  if (sized && canvas > 2048) return "big canvas";

  // Positions 2 and 3: parameter loops.
  for (int k = 2; k <= 3; ++k) {
    std::string u = upper(rawAt(static_cast<size_t>(k)));
    if (has(u, "LOOP") || has(u, "RANDOM")) return "parameter loop";
  }
  // The work of one image: rows (rings) of points, 2 * columns / step points
  // each, and for fractals up to the iteration limit per point.
  double step = 5;
  if (args[4]) {
    std::string s4 = *args[4];
    size_t slash = s4.find('/');
    // Of a fraction only the part before the slash counts: "2/3" gives 2, while "x/3" falls back
    // to 2 and a plain "x" to 4.
    auto v = number(s4.substr(0, slash));
    step = v ? *v : (slash != std::string::npos ? 2 : 4);
  }
  if (!(step >= 1e-8 && step <= 20)) return nullptr;  // the step prompt ends the run
  if (fractal && args[10])  // a separate step for fractals
    if (auto v = number(*args[10])) step = *v;
  double columns = 628, rows = 1100;
  if (auto v = number(rawAt(5))) rows = *v;
  // These lines come after the one that reads position 5 and override its row count for the three
  // widths listed. At other sizes the 628 columns stay, so scr64I1850 with pattern 16 is reckoned
  // as 16 rows of 628.
  if (canvas == 1024) columns = 800, rows = 1100;
  if (canvas == 1440) columns = 1100, rows = 1100;
  if (canvas == 2048) columns = 1400, rows = 1500;
  double points = std::max(rows, 1.0) * 2 * columns / step;
  if (fractal) {
    std::vector<double> numbers = numbersIn(at(5));
    // 64 stands in when the pattern holds no number, as in "rot"; max_element of an empty list has
    // nothing to point to.
    double limit = numbers.empty() ? 64 : *std::max_element(numbers.begin(), numbers.end());
    // With step 10, pattern 16 gives 16 * 2 * 628 / 10, about 2010 points, times 16 about 32000:
    // short. Pattern 16:200 is no plain number, so 1100 rows give 138160 points, times 200 about
    // 27.6 million: long. The test is negated so that an infinite or nan estimate, as from a step
    // of 0 at position 10, counts as long too.
    if (!(points * std::max(limit, 1.0) <= 1.5e6)) return "many points and iterations";
  } else if (!(points <= 4e6)) {
    return "many points";
  }
  std::string raw5 = rawAt(5);
  if (raw5 == "animgif" || raw5 == "gl" || has(at(5), "slide") || has(at(5), "compare") || has(at(6), "compare"))
    return "animation or window";
  for (int k = 5; k <= 20; ++k)
    if (has(at(k), "gl") || has(at(k), "GL")) return "window";
  // Positions 6 to 40: options that grow the work.
  for (int k = 6; k <= 40; ++k) {
    std::string a = at(k);
    if (has(a, "-cl") || has(a, "-part")) return "OpenCL or split run";
    // The numbers are read whatever the form, so -bailm=1000 and -bailm1000 count alike; a value
    // above a million makes the run long.
    if (has(a, "-bailm"))
      for (double v : numbersIn(a))
        if (!(v <= 1e6)) return "big bail-out value";
  }
  return nullptr;
}

bool mayRunLong(const Case& c) { return longRunReason(c) != nullptr; }

}  // namespace fuzz

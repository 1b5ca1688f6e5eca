/*
 * Reads one line byte by byte straight from the stream buffer, checking its length before each
 * byte is stored.
 */
#include "host/textfile.hpp"

#include <streambuf>

#include "host/output.hpp"

bool readTextLine(std::istream& in, std::string& line, const std::string& fileName, std::size_t maxLen) {
  line.clear();
  // true keeps leading blanks and empty lines, which the sentry would otherwise skip.
  std::istream::sentry ok(in, true);
  if (!ok) return false;
  std::streambuf* sb = in.rdbuf();
  using Traits = std::streambuf::traits_type;
  bool any = false;
  for (;;) {
    const int c = sb->sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      // A last line without '\n' still returns true; the next call then fails.
      in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
      return any;
    }
    any = true;
    if (c == '\n') return true;
    if (line.size() >= maxLen)
      vorlStop(fmt("%s: a line is longer than %zu bytes; this is not a text file the program can read",
                   fileName.c_str(), maxLen));
    line.push_back(static_cast<char>(c));
  }
}

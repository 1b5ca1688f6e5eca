#pragma once
// Reading the text part files of a split image written in text-output mode:
// two heading lines, then one line per row, each a run of records
// "<count>,<real>,<imaginary> " (one per column), and a last line "PNG".
#include <charconv>
#include <istream>
#include <string>
#include <string_view>

#include "host/inputfile.hpp"

namespace vorl {

struct PartRecord {
  double count = 0, re = 0, im = 0;
  bool complete = false;  // all three numbers were present
  std::string_view text;  // the record as written, without its blank
};

// One field as a number: "inf" and "-inf" stand for +-999999999; anything
// unreadable counts as 0.
inline double partField(std::string_view f) {
  if (f == "inf") return 999999999;
  if (f == "-inf") return -999999999;
  if (!f.empty() && f.front() == '+') f.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(f.data(), f.data() + f.size(), v);
  return r.ec == std::errc() ? v : 0;
}

// Walks the records of one row line, calling on(const PartRecord&) for each
// record ended by a blank, in column order; returns how many there were.
template <class F>
int walkPartRow(std::string_view line, F&& on) {
  int n = 0;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) break;  // an unfinished record at the end
    if (end == start) {  // a stray blank
      ++start;
      continue;
    }
    PartRecord r;
    r.text = line.substr(start, end - start);
    std::string_view rest = r.text;
    double* slots[3] = {&r.count, &r.re, &r.im};
    int fields = 0;
    while (fields < 3) {
      size_t c = rest.find(',');
      *slots[fields++] = partField(rest.substr(0, c));
      if (c == std::string_view::npos) break;
      rest.remove_prefix(c + 1);
    }
    r.complete = fields == 3;
    on(r);
    ++n;
    start = end + 1;
  }
  return n;
}

// Reads rows firstRow .. lastRow of a text part file, calling
// on(row, column, record) with columns from firstCol on. False when the file
// is not read; why (when given) then says so: "can't open <path>", or
// "<path>: not a plain file" (a pipe, a device or a folder is not opened).
template <class F>
bool readPartText(const std::string& path, int firstRow, int lastRow, int firstCol, F&& on,
                  std::string* why = nullptr) {
  InputText file(path);
  std::istream& in = file.in;
  if (!in) {
    if (why) *why = file.err.empty() ? "can't open " + path : file.err;
    return false;
  }
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) {
  }
  for (int row = firstRow; row <= lastRow && std::getline(in, line); ++row) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int col = firstCol;
    walkPartRow(line, [&](const PartRecord& r) { on(row, col++, r); });
  }
  return true;
}

}  // namespace vorl

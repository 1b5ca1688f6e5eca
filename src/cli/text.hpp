#pragma once
// Small text helpers of the command-line parser.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "host/output.hpp"

namespace cli {

inline std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
inline std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
inline bool has(std::string_view s, std::string_view key) { return s.find(key) != std::string_view::npos; }
inline bool hasNoCase(std::string_view s, std::string_view key) {
  return has(upper(std::string(s)), upper(std::string(key)));
}
// Removes every occurrence of key.
inline std::string removeAll(std::string s, std::string_view key) {
  if (key.empty()) return s;
  size_t p = 0;
  while ((p = s.find(key, p)) != std::string::npos) s.erase(p, key.size());
  return s;
}
// Removes every occurrence of any one character followed by tail (a pattern
// ".exe" where the dot matches any character).
inline std::string removeAnyCharThen(std::string s, std::string_view tail) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (i + 1 + tail.size() <= s.size() && s.compare(i + 1, tail.size(), tail) == 0) {
      i += 1 + tail.size();
      continue;
    }
    out += s[i++];
  }
  return out;
}
// Replaces every occurrence of any one character followed by tail with repl.
inline std::string replaceAnyCharThen(const std::string& s, std::string_view tail, std::string_view repl) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (i + 1 + tail.size() <= s.size() && s.compare(i + 1, tail.size(), tail) == 0) {
      out += repl;
      i += 1 + tail.size();
      continue;
    }
    out += s[i++];
  }
  return out;
}
// The number right after the first `word` in text ("spin3draw" gives 3);
// nullopt when there is none.
inline std::optional<double> numberAfter(const std::string& text, std::string_view word) {
  size_t p = text.find(word);
  if (p == std::string::npos) return std::nullopt;
  size_t b = p + word.size(), e = b;
  while (e < text.size() && (std::isdigit(static_cast<unsigned char>(text[e])) || text[e] == '.' ||
                             (e == b && text[e] == '-')))
    ++e;
  return toNumber(text.substr(b, e - b));
}
inline std::string before(const std::string& s, std::string_view sep) {
  size_t p = s.find(sep);
  return p == std::string::npos ? s : s.substr(0, p);
}
inline std::string after(const std::string& s, std::string_view sep) {
  size_t p = s.find(sep);
  return p == std::string::npos ? std::string() : s.substr(p + sep.size());
}
inline std::optional<double> num(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return toNumber(*s);
}
// The number as a C int for "%i" formats.
inline long long whole(double v) { return static_cast<long long>(v); }

}  // namespace cli

#pragma once
#include <cstdint>
// A true/false field that may also be absent (absent reads as false).
struct Flag {
  int8_t v = -1;  // -1 absent, 0 false, 1 true
  constexpr Flag() = default;
  constexpr Flag(bool b) : v(b ? 1 : 0) {}
  constexpr explicit operator bool() const { return v == 1; }
  constexpr bool absent() const { return v < 0; }
  constexpr void clear() { v = -1; }
  static constexpr Flag none() { return Flag(); }
};

#pragma once
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>
// A numbered table of operations. An entry is a native function pointer, or a
// Lua function put there by the user file (its registry reference in `lua`),
// or absent. Callers test presence with has().
template <class Fn>
struct OpTable {
  // Entry numbers run from 0 to kMaxIndex: far above every number the program
  // uses (methods to 2800, colour schemes to 400), low enough that a table can
  // stay a plain vector however its entries are numbered.
  static constexpr int kMaxIndex = 100000;
  // True for a whole number from 0 to kMaxIndex: a number a table can hold
  // an entry at. Test a number from outside (the user file) with this before
  // turning it into an int.
  static bool validIndex(double v) { return v >= 0 && v <= kMaxIndex && v == std::floor(v); }

  std::vector<Fn> fn;
  std::vector<int> lua;  // Lua registry reference, 0 = none

  void resize(int n) {
    checkIndex(n);
    fn.assign(n + 1, nullptr);
    lua.assign(n + 1, 0);
  }
  int size() const { return static_cast<int>(fn.size()); }
  bool inRange(int n) const { return n >= 0 && n < size(); }
  bool has(int n) const { return inRange(n) && (fn[n] != nullptr || lua[n] != 0); }
  Fn native(int n) const { return inRange(n) ? fn[n] : nullptr; }
  // Stores f at n, growing the table up to n when needed.
  void set(int n, Fn f) {
    if (n < 0 || n >= size()) {
      checkIndex(n);
      fn.resize(n + 1, nullptr);
      lua.resize(n + 1, 0);
    }
    fn[n] = f;
  }

 private:
  static void checkIndex(int n) {
    if (n < 0 || n > kMaxIndex)
      throw std::out_of_range("operation number " + std::to_string(n) + " is outside 0 to " +
                              std::to_string(kMaxIndex));
  }
};

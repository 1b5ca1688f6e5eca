#pragma once
#include <vector>
// A numbered table of operations. An entry is a native function pointer, or a
// Lua function put there by the user file (its registry reference in `lua`),
// or absent. Callers test presence with has().
template <class Fn>
struct OpTable {
  std::vector<Fn> fn;
  std::vector<int> lua;  // Lua registry reference, 0 = none

  void resize(int n) {
    fn.assign(n + 1, nullptr);
    lua.assign(n + 1, 0);
  }
  int size() const { return static_cast<int>(fn.size()); }
  bool inRange(int n) const { return n >= 0 && n < size(); }
  bool has(int n) const { return inRange(n) && (fn[n] != nullptr || lua[n] != 0); }
  Fn native(int n) const { return inRange(n) ? fn[n] : nullptr; }
  void set(int n, Fn f) {
    if (n >= size()) {
      fn.resize(n + 1, nullptr);
      lua.resize(n + 1, 0);
    }
    fn[n] = f;
  }
};

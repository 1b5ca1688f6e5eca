#pragma once
// The operations of a compiled command-line formula (the host step of
// gpu/formula_eval.cpp and the row in lanes of gpu/formula_lanes.cpp).
#include <cstddef>
#include <cstdint>

#include "host/state.hpp"

namespace formula {

// Slots of the inputs; the formula's variables, numbers and intermediate
// values follow.
enum : uint16_t { sZ = 0, sC, sCc, sP1, sP2, sZp1, kInputs };
// Slots the lanes take at most.
constexpr size_t kMaxLaneSlots = 160;

// Operation codes: 1-27 the library function of that number, 31-35 the
// operators 1-5 (add ... pow), then the operations on slots.
enum : uint8_t {
  kOperator = 30,
  kVfun = 40, kPartR, kPartI, kAdd, kSub, kMul, kDiv, kPow, kNeg, kCopy, kSetR, kSetI
};

// One operation on single values: the result for operands u, v and the
// target's value d before (read by kSetR, kSetI).
Cx apply(const DrawState::FormulaIns& k, const Cx& u, const Cx& v, const Cx& d);

}  // namespace formula

// The next n pixels of a row as n calls of the formula driver would give
// them (counts to cnt), the compiled formula run over several pixels at once
// in lanes; the state after the last pixel as the last call leaves it. False,
// nothing changed: the settings or the formula are left to the single-pixel
// driver (an escape test other than 0, shading that keeps more than the
// count, a step that is not the compiled one, NaN among the inputs).
bool formulaRowLanes(DrawState& S, int n, double* cnt);

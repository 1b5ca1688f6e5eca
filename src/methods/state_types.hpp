#pragma once
// Types this subsystem keeps in the drawing state.
#include <cstdint>
#include <optional>

#include "host/cx.hpp"

// mfs: a real-valued unary function by function number (1-27); some give a
// complex value (asin, acos, acosh, atanh outside their real domains, sqrt of
// a negative number, flip).
using MfsFn = Cx (*)(double);
// mo: a real binary operator by operator number (1 add, 2 sub, 3 mul, 4 div, 5 pow).
using MoFn = double (*)(double, double);

// Sine and cosine of one angle field (i or j), kept for the other formula of
// the same point. key holds the bits of the angle they belong to (bits, not
// ==: sin(-0) and sin(0) differ in sign). have: 1 sine valid, 2 cosine valid.
// used: which of the two the formulas asked for at this angle; when the last
// angle needed both, the next one computes both in one sincos call.
// The start values are those of angle 0.
struct TrigMemo {
  std::uint64_t key = 0;
  double s = 0, c = 1;
  unsigned char have = 3, used = 0;
};

// The parameter choices of formulas 250-253 (methods 1711, 1712) resolved to
// function and operator numbers. One plan per formula pair: the x formulas
// read fpar1, fpar2, fpar5, fpar6 and operator fpar3, the y formulas fpar7,
// fpar8, fpar9, fpar10 and operator fpar4. `fast` when every function and
// operator the plan calls is the catalogue's built-in entry; the entries are
// checked again at every point, the parameters compared with `par`.
// A built-in function of the parameter-chosen formulas on an angle, with the
// memo of the angle's field.
using GeoFn = double (*)(TrigMemo&, double);
struct GeoPlan {
  std::optional<double> par[5];  // first fn, second fn, first fn, second fn, operator
  bool made = false;
  bool fast = false;
  unsigned char kind[2] = {0, 0};  // per value: 0 gives 0, 1 first function only, 2 both and the operator
  unsigned char fn[4] = {0, 0, 0, 0};  // function numbers (0: none)
  unsigned char op = 0;                // operator number (0: none)
  GeoFn call[4] = {nullptr, nullptr, nullptr, nullptr};  // the functions of fn
};

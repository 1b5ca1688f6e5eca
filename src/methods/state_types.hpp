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
// the same point. ks and kc hold the bits of the angles s and c belong to
// (bits, not ==: sin(-0) and sin(0) differ in sign). When sine and cosine of
// one angle were both asked for, a new angle gets both from one sincos call
// (`both`); `pending` (1 sine, 2 cosine) marks the half of such a pair not
// asked for yet: still pending at the next new angle, pairs stop.
// The start values are those of angle 0.
struct TrigMemo {
  std::uint64_t ks = 0, kc = 0;
  double s = 0, c = 1;
  unsigned char both = 0, pending = 0;
};

// The parameter choices of formulas 250-253 (methods 1711, 1712) resolved to
// function and operator numbers. One plan per formula pair: the x formulas
// read fpar1, fpar2, fpar5, fpar6 and operator fpar3, the y formulas fpar7,
// fpar8, fpar9, fpar10 and operator fpar4. At every point the parameters are
// compared byte for byte with the copies the plan was made from (a difference
// in unused bytes only makes the plan again), and the table entries the plan
// stands for must still be the built-in ones.
struct GeoPlan {
  // The parameters' bytes; at the start bytes no parameter has (a presence
  // flag of 0xff), so that the first point makes the plan.
  alignas(16) unsigned char par[5][16] = {
      {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
      {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
      {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
      {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
      {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
  bool fast = false;  // every function and operator it names is built in
  unsigned char kind[2] = {0, 0};  // per value: 0 gives 0, 1 first function only, 2 both and the operator
  unsigned char fn[4] = {1, 1, 1, 1};  // function numbers in use (an unused slot repeats one)
  unsigned char op = 1;                // operator number (1 when none is used)
  unsigned char top = 1;               // highest of fn
  // How slot k is computed: 1 sin, 5 cos, 13 cos/sin through the angle memo,
  // 0 by call[k].
  unsigned char memo[4] = {0, 0, 0, 0};
  double (*call[4])(double) = {nullptr, nullptr, nullptr, nullptr};
};

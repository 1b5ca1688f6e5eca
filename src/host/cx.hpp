#pragma once
// A complex value of the method catalogue: either a plain real number or a
// pair (r, i). A pair with i == 0 is still a pair; several functions treat the
// two kinds differently, so the kind travels with the value.
struct Cx {
  double r = 0;
  double i = 0;
  bool pair = false;

  static constexpr Cx real(double v) { return Cx{v, 0, false}; }
  static constexpr Cx cplx(double re, double im) { return Cx{re, im, true}; }
};

#pragma once
// Types this subsystem keeps in the drawing state.
#include "host/cx.hpp"

// mfs: a real-valued unary function by function number (1-27); some give a
// complex value (asin, acos, acosh, atanh outside their real domains, sqrt of
// a negative number, flip).
using MfsFn = Cx (*)(double);
// mo: a real binary operator by operator number (1 add, 2 sub, 3 mul, 4 div, 5 pow).
using MoFn = double (*)(double, double);

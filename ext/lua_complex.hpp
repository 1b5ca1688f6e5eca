#pragma once
// The complex library (methods/vorlfun.hpp) as Lua globals for userfunc.lua:
// c_add ... c_log10, cabs, conj, flip, loghypot, sqrthypot, acosh, asinh,
// atanh. Arguments and results are plain numbers or tables {r=, i=}.
#include "host/state.hpp"

// Registers the functions in S.L; call once after luaStart(S), before the user
// file runs. Calling it again does no harm.
void luaBindComplex(DrawState& S);

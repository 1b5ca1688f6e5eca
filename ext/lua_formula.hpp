#pragma once
// Lua side of the formula compiler: compiling program text produced from a
// formula (fcreate) and the global FractFunCLu(z, c) of a command-line formula.
#include <string>

#include "host/state.hpp"

// Compiles "return " followed by fs as Lua program text and runs it once; its
// result is left on top of the Lua stack of S.L. A text that does not compile
// (or fails when run) stops the image (methodStop) with Lua's message.
void fcreate(DrawState& S, const std::string& fs);

// FractFunCLu = fcreate(fs): the host step of a command-line formula as a Lua
// global. It takes the iterate z and the constant c (plain numbers or
// {r=, i=} pairs), returns the next z and sets abs, ord through AbsOrdFromZ.
void setFractFunCLu(DrawState& S, const std::string& fs);

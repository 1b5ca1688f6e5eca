#pragma once
// Lua side of the fractal catalogue: the tables sfi, mfl, mfo, mfop, mfiInit,
// UserFractal, UserFractalInit and FunOfFun as globals of the user file,
// AbsOrdFromZ, bail_test, EarlyBailout and fractPar as functions, and the
// calls of Lua steps from the drivers.
#include <optional>
#include <string>

#include "host/state.hpp"

// Binds the fractal tables and functions as Lua globals. Call once after
// luaStart (and after the catalogue is loaded), before the user file runs.
void luaBindFractal(DrawState& S);

// After the user file ran: entries of UserFractal / UserFractalInit that the
// file put into a plain Lua table of its own (UserFractal = {...}) are taken
// into the tables, and the globals are bound again.
void luaAdoptFractalTables(DrawState& S);

// Calls the Lua function with registry reference ref, no arguments, results
// ignored. False (and the error dropped) when it raised an error.
bool luaCallStep(DrawState& S, int ref);

// Formula step that calls the Lua global FractFunCLu(z, c) and takes its result
// as the new z: 0 ok, 1 failed (err holds Lua's message), 2 returned a text.
int luaFormulaStep(DrawState& S, Cx& z, const Cx& c, std::string& err);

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

// Calls entry n of tab, a Lua function (tab.lua[n] != 0), with no arguments;
// results ignored. False when it raised an error: then, unless a failure is
// already waiting for the image pass, stepFail is set and stepErr holds
// "<table>[<n>]: <Lua's message>".
bool luaCallStep(DrawState& S, const OpTable<Op>& tab, int n);

// Formula step that calls the Lua global FractFunCLu(z, c) and takes its result
// as the new z: 0 ok, 1 failed (err holds Lua's message), 2 returned a text.
// Without a FractFunCLu the message also says where the formula comes from.
int luaFormulaStep(DrawState& S, Cx& z, const Cx& c, std::string& err);

// What the formula driver lacks when there is no step function: a formula
// given with -cl: (or, with one given, its compiled step FractFunCLu).
std::string formulaMissingText(DrawState& S);

#pragma once
// Glue between the drawing state and the embedded Lua (LuaJIT) that runs the
// user file. Every registered state field is a global of the same name; the
// numbered tables of operations are globals indexed by number.
#include <string>

#include <lua.hpp>

#include "host/state.hpp"

// Creates S.L with the standard libraries and binds the state's fields as
// globals. Safe to call twice (the second call does nothing).
void luaStart(DrawState& S);
void luaStop(DrawState& S);

// The drawing state bound to an interpreter.
DrawState& luaOwner(lua_State* L);

// Runs a chunk; false with Lua's message in err on a syntax or run-time error.
bool luaRunFile(DrawState& S, const std::string& path, std::string& err);
bool luaRunString(DrawState& S, const std::string& code, std::string& err,
                  const char* chunkname = "=userfunc");

// Makes a table of number-returning operations visible to Lua as global
// `name`: reading an entry gives a callable (or nil), assigning a function
// replaces the entry, assigning nil makes it absent.
void luaBindOpTable(DrawState& S, const char* name, OpTable<Op>* tab);

// Complex values on the Lua side: a plain number or a table {r=, i=}.
void luaPushCx(lua_State* L, const Cx& v);
bool luaToCx(lua_State* L, int idx, Cx& out);

// Protected call of entry n of a table.
enum class OpResult { ok, failed, text };
// ok: out holds the number. failed: err holds the error text (also for an
// absent entry). text: the operation returned a text, which is in err.
OpResult callOp(DrawState& S, const OpTable<Op>& tab, int n, double& out, std::string& err);

// Pushes the value of a state field by name (nil when absent or unknown).
void luaPushField(lua_State* L, DrawState& S, const FieldRef& f);
// Stores the Lua value at idx into a field. False when the kinds do not fit.
bool luaSetField(lua_State* L, DrawState& S, const FieldRef& f, int idx);

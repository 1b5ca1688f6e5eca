#pragma once
// Fast path for user steps under LuaJIT: the complex functions c_add, c_mul,
// c_sin, ... as Lua functions on FFI values (the arithmetic ones in Lua, the
// others calling the C++ functions of methods/vorlfun.hpp directly), and the
// number and complex fields of the drawing state read and written through
// pointers instead of C metamethods. Results are those of the C++ functions,
// bit for bit; a pair comes back as a cdata with fields r and i.
#include <lua.hpp>

#include "host/state.hpp"

// Installs the fast functions over the C ones and the fast field access on the
// globals table. Call after luaBindComplex's C functions are registered;
// calling it again does nothing.
void luaBindFfi(DrawState& S);
// Whether luaBindFfi has run on L.
bool luaFfiBound(lua_State* L);

/*
 * Gives user steps complex functions and state fields through LuaJIT's FFI instead of the Lua C
 * API. luaBindFfi collects raw addresses of C++ functions and of fields of S in five tables and
 * hands them to the Lua chunk kPrelude. That chunk casts them to typed pointers, defines the
 * global functions and wraps the __index and __newindex that luaStart put on the globals. A mark
 * in the registry, set last, tells that all this is done. The addresses stay in use, so S must not
 * move while its Lua state is open.
 */
#include "ext/lua_ffi.hpp"

#include <cstddef>
#include <cstring>
#include <optional>

#include "ext/lua_glue.hpp"
#include "host/output.hpp"
#include "methods/vorlfun.hpp"

namespace {

// The Lua side sees a state value as `struct { double r, i; bool pair; }`.
static_assert(sizeof(Cx) == 24 && offsetof(Cx, r) == 0 && offsetof(Cx, i) == 8 && offsetof(Cx, pair) == 16);
// The FFI declares pair and has as one-byte bools, so the C++ bool must have that size too.
static_assert(sizeof(bool) == 1);

// The C++ functions as the FFI calls them: the argument as its parts, the
// result written to out.
using Unary = void (*)(double, double, int, Cx*);
using Binary = void (*)(double, double, int, double, double, int, Cx*);

// Fn takes and returns Cx by value; here the parts travel as scalars and the result goes through
// out, so no struct is passed by value across the FFI. Any non-zero pair counts as a pair.
template <Cx (*Fn)(Cx)>
void unary(double r, double i, int pair, Cx* out) {
  *out = Fn(Cx{r, i, pair != 0});
}

template <Cx (*Fn)(Cx, Cx)>
void binary(double ur, double ui, int up, double vr, double vi, int vp, Cx* out) {
  *out = Fn(Cx{ur, ui, up != 0}, Cx{vr, vi, vp != 0});
}

// Exactly one of un and bin is set in each entry; luaBindFfi tells by it which table the pointer
// goes to, and so which signature Lua casts it to.
struct Entry {
  const char* name;
  Unary un;
  Binary bin;
};

// The functions left to C++ (add, sub, mul, div, pow2/sqr, conj, flip and
// ident are written in Lua below with the same formulas).
const Entry kEntries[] = {
    {"c_pow", nullptr, binary<c_pow>},  {"c_cube", unary<c_cube>, nullptr},
    {"c_recip", unary<c_recip>, nullptr}, {"c_sqrt", unary<c_sqrt>, nullptr},
    {"c_exp", unary<c_exp>, nullptr},   {"c_log", unary<c_log>, nullptr},
    {"c_log10", unary<c_log10>, nullptr}, {"c_sin", unary<c_sin>, nullptr},
    {"c_cos", unary<c_cos>, nullptr},   {"c_sinh", unary<c_sinh>, nullptr},
    {"c_cosh", unary<c_cosh>, nullptr}, {"c_tan", unary<c_tan>, nullptr},
    {"c_tanh", unary<c_tanh>, nullptr}, {"c_asin", unary<c_asin>, nullptr},
    {"c_acos", unary<c_acos>, nullptr}, {"c_asinh", unary<c_asinh>, nullptr},
    {"c_acosh", unary<c_acosh>, nullptr}, {"c_atan", unary<c_atan>, nullptr},
    {"c_atanh", unary<c_atanh>, nullptr}, {"c_abs", unary<c_abs>, nullptr},
    {"c_cabs", unary<c_cabs>, nullptr}, {"c_cotan", unary<c_cotan>, nullptr},
    {"c_cotanh", unary<c_cotanh>, nullptr}, {"c_root3", unary<c_root3>, nullptr},
};

// std::optional<double> as the Lua side reads it: the value, then the flag.
struct OptionalLayout {
  // Must agree with vorl_onum in the Lua chunk, which reads and writes optional fields by these
  // offsets.
  double v;
  bool has;
};

// Whether std::optional<double> is laid out as OptionalLayout here.
bool optionalLayoutFits() {
  // The standard does not fix the layout of std::optional, so it is probed: equal size first, then
  // the bytes of a filled optional (1.5 and a set flag), then the flag of an emptied one. If any
  // check fails, optional fields are left to the C metamethods.
  if (sizeof(std::optional<double>) != sizeof(OptionalLayout)) return false;
  std::optional<double> o = 1.5;
  OptionalLayout seen;
  std::memcpy(&seen, &o, sizeof seen);
  if (seen.v != 1.5 || !seen.has) return false;
  o.reset();
  std::memcpy(&seen, &o, sizeof seen);
  return !seen.has;
}

// Registry key of the mark that binding is complete. In the chunk below, the wrappers of C++
// functions share one result struct: a call fills it, and result() copies it into a number or a
// new table before another call can overwrite it.
const char* kKey = "vorl.ffi";

// Arguments: the C++ functions {name = pointer, ...} (unary), the same for the
// binary ones, and the fields {name = pointer} of kinds CX, NUM and ONUM.
const char* kPrelude = R"lua(
local unfns, binfns, cxfields, numfields, onumfields = ...
local ffi = require("ffi")
ffi.cdef[[
typedef struct { double r, i; bool pair; } vorl_cx;
typedef struct { double v; bool has; } vorl_onum;
typedef void (*vorl_un)(double, double, int, vorl_cx*);
typedef void (*vorl_bin)(double, double, int, double, double, int, vorl_cx*);
]]
local type, tonumber, error, cast = type, tonumber, error, ffi.cast

-- A pair is a table {r=, i=}, as user files expect; LuaJIT sinks the ones
-- that do not outlive a step.
local function cxpair(r, i) return {r = r, i = i} end
local out = ffi.new("vorl_cx[1]")

local function bad(n, name)
  error("bad argument #" .. n .. " to '" .. name .. "' (number or complex {r=, i=} expected)", 0)
end

-- A value as its parts r, i, pair: a number is plain, a table {r=, i=} a pair.
local function parts(v, n, name)
  if type(v) == "number" then return v, 0, false end
  if type(v) == "table" then
    local r, i = tonumber(v.r), tonumber(v.i)
    if r and i then return r, i, true end
  end
  bad(n, name)
end

local function result()
  local o = out[0]
  if o.pair then return cxpair(o.r, o.i) end
  return o.r
end

for name, p in pairs(unfns) do
  local f = cast("vorl_un", p)
  _G[name] = function(z)
    local r, i, q = parts(z, 1, name)
    f(r, i, q and 1 or 0, out)
    return result()
  end
end
for name, p in pairs(binfns) do
  local f = cast("vorl_bin", p)
  _G[name] = function(u, v)
    local ur, ui, up = parts(u, 1, name)
    local vr, vi, vp = parts(v, 2, name)
    f(ur, ui, up and 1 or 0, vr, vi, vp and 1 or 0, out)
    return result()
  end
end

function c_add(u, v)
  local ur, ui, up = parts(u, 1, "c_add")
  local vr, vi, vp = parts(v, 2, "c_add")
  if not up and not vp then return ur + vr end
  if not up then return cxpair(ur + vr, vi) end
  if not vp then return cxpair(ur + vr, ui) end
  return cxpair(ur + vr, ui + vi)
end

function c_sub(u, v)
  local ur, ui, up = parts(u, 1, "c_sub")
  local vr, vi, vp = parts(v, 2, "c_sub")
  if not up and not vp then return ur - vr end
  if not up then return cxpair(ur - vr, -vi) end
  if not vp then return cxpair(ur - vr, ui) end
  return cxpair(ur - vr, ui - vi)
end

function c_mul(u, v)
  local ur, ui, up = parts(u, 1, "c_mul")
  local vr, vi, vp = parts(v, 2, "c_mul")
  if not up and not vp then return ur * vr end
  if not up then return cxpair(ur * vr, ur * vi) end
  if not vp then return cxpair(ur * vr, ui * vr) end
  return cxpair(ur * vr - ui * vi, ur * vi + ui * vr)
end

function c_div(u, v)
  local ur, ui, up = parts(u, 1, "c_div")
  local vr, vi, vp = parts(v, 2, "c_div")
  if not up and not vp then return ur / vr end
  if not vp then return cxpair(ur / vr, ui / vr) end
  local c2 = vr * vr + vi * vi
  if not up then return cxpair(ur * vr / c2, -ur * vi / c2) end
  return cxpair((ur * vr + ui * vi) / c2, (ui * vr - ur * vi) / c2)
end

local function pow2(name)
  return function(z)
    local r, i, p = parts(z, 1, name)
    if not p or i == 0 then return r * r end
    if r == 0 then return cxpair(-(i * i), 0) end
    return cxpair(r * r - i * i, 2 * r * i)
  end
end
c_pow2, c_sqr = pow2("c_pow2"), pow2("c_sqr")

local function conj(name)
  return function(z)
    local r, i, p = parts(z, 1, name)
    if not p then return r end
    return cxpair(r, -i)
  end
end
_G.conj, c_conj = conj("conj"), conj("c_conj")

local function flip(name)
  return function(z)
    local r, i, p = parts(z, 1, name)
    if not p then return cxpair(0, r) end
    return cxpair(i, r)
  end
end
_G.flip, c_flip = flip("flip"), flip("c_flip")

function c_ident(z)
  local r, i, p = parts(z, 1, "c_ident")
  if not p then return r end
  return cxpair(r, i)
end

-- The state's number and complex fields as globals, through pointers; every
-- other name (and every value the fast path does not store) goes to the C
-- metamethods as before.
local cx, num, onum = {}, {}, {}
for name, p in pairs(cxfields) do cx[name] = cast("vorl_cx*", p) end
for name, p in pairs(numfields) do num[name] = cast("double*", p) end
for name, p in pairs(onumfields) do onum[name] = cast("vorl_onum*", p) end

local mt = getmetatable(_G)
local cindex, cnewindex = mt.__index, mt.__newindex
mt.__index = function(t, k)
  local p = cx[k]
  if p then
    if p.pair then return cxpair(p.r, p.i) end
    return p.r
  end
  p = num[k]
  if p then return p[0] end
  p = onum[k]
  if p then
    if p.has then return p.v end
    return nil
  end
  return cindex(t, k)
end
mt.__newindex = function(t, k, v)
  local p = cx[k]
  if p then
    if type(v) == "number" then
      p.r, p.i, p.pair = v, 0, false
      return
    end
    if type(v) == "table" then
      local r, i = tonumber(v.r), tonumber(v.i)
      if r and i then
        p.r, p.i, p.pair = r, i, true
        return
      end
    end
    return cnewindex(t, k, v)
  end
  p = num[k]
  if p then
    if type(v) == "number" then p[0] = v return end
    return cnewindex(t, k, v)
  end
  p = onum[k]
  if p and type(v) == "number" then
    p.v, p.has = v, true
    return
  end
  return cnewindex(t, k, v)
end
)lua";

}  // namespace

bool luaFfiBound(lua_State* L) {
  // A key never set reads as nil, which lua_toboolean turns into false.
  lua_getfield(L, LUA_REGISTRYINDEX, kKey);
  const bool done = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return done;
}

// The field access installed here has a fast path for plain cases and passes the rest to the C
// metamethods. A number v stored in a complex field becomes r = v, i = 0, pair = false and so
// reads back as a plain number. Nil stored in an optional field takes the slow way to luaSetField,
// which empties it.
void luaBindFfi(DrawState& S) {
  luaStart(S);
  lua_State* L = S.L;
  if (luaFfiBound(L)) return;
  // The compiled chunk stays on the stack beneath the five tables pushed next, which become its
  // arguments in that order.
  if (luaL_loadbuffer(L, kPrelude, std::char_traits<char>::length(kPrelude), "=complex")) {
    vorlStop(lua_tostring(L, -1));
  }
  // The unary table first, then the binary one, as the chunk names them: unfns, binfns.
  lua_newtable(L);
  lua_newtable(L);
  for (const Entry& e : kEntries) {
    lua_pushlightuserdata(L, e.un ? reinterpret_cast<void*>(e.un) : reinterpret_cast<void*>(e.bin));
    // The pointer just pushed lies on top, so the binary table is now at -2 and the unary one at
    // -3.
    lua_setfield(L, e.un ? -3 : -2, e.name);
  }
  const bool onumOk = optionalLayoutFits();
  // Tables for the complex, number and optional fields, at -3, -2 and -1 once all three are
  // pushed.
  lua_newtable(L);
  lua_newtable(L);
  lua_newtable(L);
  for (const FieldRef& f : stateFields()) {
    // Zero marks a kind without a fast path: flags and strings, and optional numbers when the
    // layout probe failed. Such fields are in none of the tables, so the chunk sends them to the C
    // metamethods.
    int t = 0;
    if (f.kind == FieldKind::CX) t = -3;
    else if (f.kind == FieldKind::NUM) t = -2;
    else if (f.kind == FieldKind::ONUM && onumOk) t = -1;
    if (!t) continue;
    lua_pushlightuserdata(L, f.addr(S));
    // One deeper than t because the address is on top: a complex field goes to -4, a plain number
    // to -3.
    lua_setfield(L, t - 1, f.name);
  }
  // Runs the chunk with the five tables. Its arithmetic functions branch on which operands are
  // pairs: c_mul of 2 and {r=3, i=4} gives {r=6, i=8}, and c_div of {r=4, i=2} by {r=1, i=1} has
  // c2 = 2 and gives {r=3, i=-1}. c_pow2 of {r=3, i=0} returns the plain number 9, but of {r=0,
  // i=2} the pair {r=-4, i=0}.
  if (lua_pcall(L, 5, 0, 0)) {
    vorlStop(lua_tostring(L, -1));
  }
  // Set only after the chunk has run, since luaBindComplex skips its own work too once it sees
  // this mark.
  lua_pushboolean(L, 1);
  lua_setfield(L, LUA_REGISTRYINDEX, kKey);
}

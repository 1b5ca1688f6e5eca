/*
 * Makes the complex functions callable from Lua as plain C functions. Each wrapper reads its
 * arguments from the Lua stack, calls the library function fixed by its template parameter and
 * pushes the result. luaBindComplex writes the wrappers into the globals and then lets luaBindFfi
 * replace those it has faster versions of; cabs, loghypot, sqrthypot, acosh, asinh and atanh stay
 * as bound here.
 */
#include "ext/lua_complex.hpp"

#include "ext/lua_ffi.hpp"
#include "ext/lua_glue.hpp"
#include "methods/vorlfun.hpp"

namespace {

Cx argCx(lua_State* L, int idx) {
  Cx z;
  // luaL_argerror does not return, so z is handed back only when luaToCx has filled it.
  if (!luaToCx(L, idx, z)) luaL_argerror(L, idx, "number or complex {r=, i=} expected");
  return z;
}

template <Cx (*Fn)(Cx)>
int unary(lua_State* L) {
  luaPushCx(L, Fn(argCx(L, 1)));
  return 1;
}

template <Cx (*Fn)(Cx, Cx)>
int binary(lua_State* L) {
  // u is converted before v, so with two bad arguments the error names argument 1.
  Cx u = argCx(L, 1), v = argCx(L, 2);
  luaPushCx(L, Fn(u, v));
  return 1;
}

// Real arguments only: luaL_checknumber raises an error for a {r=, i=} table.
template <double (*Fn)(double)>
int real1(lua_State* L) {
  lua_pushnumber(L, Fn(luaL_checknumber(L, 1)));
  return 1;
}

template <double (*Fn)(double, double)>
int real2(lua_State* L) {
  lua_pushnumber(L, Fn(luaL_checknumber(L, 1), luaL_checknumber(L, 2)));
  return 1;
}

int lcabs(lua_State* L) {
  lua_pushnumber(L, cabs(argCx(L, 1)));
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"c_add", binary<c_add>},       {"c_sub", binary<c_sub>},       {"c_mul", binary<c_mul>},
    {"c_div", binary<c_div>},       {"c_pow", binary<c_pow>},       {"c_pow2", unary<c_pow2>},
    {"c_sqr", unary<c_sqr>},        {"c_cube", unary<c_cube>},      {"c_recip", unary<c_recip>},
    {"c_sqrt", unary<c_sqrt>},      {"c_exp", unary<c_exp>},        {"c_log", unary<c_log>},
    {"c_log10", unary<c_log10>},    {"c_sin", unary<c_sin>},        {"c_cos", unary<c_cos>},
    {"c_sinh", unary<c_sinh>},      {"c_cosh", unary<c_cosh>},      {"c_tan", unary<c_tan>},
    {"c_tanh", unary<c_tanh>},      {"c_asin", unary<c_asin>},      {"c_acos", unary<c_acos>},
    {"c_asinh", unary<c_asinh>},    {"c_acosh", unary<c_acosh>},    {"c_atan", unary<c_atan>},
    {"c_atanh", unary<c_atanh>},    {"c_abs", unary<c_abs>},        {"c_cabs", unary<c_cabs>},
    {"c_conj", unary<c_conj>},      {"conj", unary<conj>},          {"c_flip", unary<c_flip>},
    {"flip", unary<flip>},          {"c_ident", unary<c_ident>},    {"c_cotan", unary<c_cotan>},
    {"c_cotanh", unary<c_cotanh>},  {"c_root3", unary<c_root3>},    {"cabs", lcabs},
    {"loghypot", real2<loghypot>},  {"sqrthypot", real2<sqrthypot>}, {"acosh", real1<r_acosh>},
    {"asinh", real1<r_asinh>},      {"atanh", real1<r_atanh>},      {nullptr, nullptr},
};

}  // namespace

void luaBindComplex(DrawState& S) {
  luaStart(S);
  lua_State* L = S.L;
  // A second pass would put the C functions back over the fast ones, and luaBindFfi would then
  // return early and leave them there.
  if (luaFfiBound(L)) return;
  for (const luaL_Reg* r = kFunctions; r->name; ++r) {
    lua_pushstring(L, r->name);
    lua_pushcfunction(L, r->func);
    // A raw store, so the globals' __newindex is not asked whether the name is a state field.
    lua_rawset(L, LUA_GLOBALSINDEX);
  }
  luaBindFfi(S);
}

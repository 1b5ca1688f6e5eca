/*
 * Runs formula text as a Lua expression and can keep its value as the global FractFunCLu.
 */
#include "ext/lua_formula.hpp"

#include "ext/lua_glue.hpp"
#include "host/output.hpp"

void fcreate(DrawState& S, const std::string& fs) {
  luaStart(S);
  lua_State* L = S.L;
  const std::string code = "return " + fs;
  if (luaL_loadbuffer(L, code.data(), code.size(), "=formula") || lua_pcall(L, 0, 1, 0)) {
    std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
    // The message is copied first; once popped, Lua may free it.
    lua_pop(L, 1);
    methodStop("the formula does not compile on the host: " + msg);
  }
}

void setFractFunCLu(DrawState& S, const std::string& fs) {
  fcreate(S, fs);
  lua_State* L = S.L;
  lua_pushstring(L, "FractFunCLu");
  // lua_rawset wants the key below the value.
  lua_insert(L, -2);
  lua_rawset(L, LUA_GLOBALSINDEX);
}

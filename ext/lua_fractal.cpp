/*
 * Publishes the fractal tables of the state to Lua and runs the steps that Lua code puts into
 * them. luaBindFractal binds proxies, so a store in Lua lands in the OpTable of S;
 * luaAdoptFractalTables later does the same for plain tables that the user file assigned over
 * them. During the iteration luaCallStep and luaFormulaStep call the Lua functions. A failing
 * table step is kept in S.stepFail and S.stepErr, whereas the formula step reports to its caller
 * through err.
 */
#include "ext/lua_fractal.hpp"

#include <string>

#include "ext/lua_glue.hpp"
#include "host/output.hpp"
#include "methods/fractal.hpp"

namespace {

// The member pointer lets one static list serve whatever DrawState is passed in; binding, adoption
// and error messages all go through it.
struct NamedTable {
  const char* name;
  OpTable<Op> DrawState::*tab;
};
const NamedTable kTables[] = {
    {"sfi", &DrawState::sfi},           {"mfl", &DrawState::mfl},
    {"mfo", &DrawState::mfo},           {"mfop", &DrawState::mfop},
    {"mfiInit", &DrawState::mfiInit},   {"UserFractal", &DrawState::UserFractal},
    {"UserFractalInit", &DrawState::UserFractalInit},
};

int luaAbsOrdFromZ(lua_State* L) {
  Cx z;
  if (!luaToCx(L, 1, z)) return luaL_error(L, "AbsOrdFromZ needs a number or a pair");
  AbsOrdFromZ(luaOwner(L), z);
  return 0;
}

int luaBailTest(lua_State* L) {
  std::optional<double> v = bail_test(luaOwner(L));
  // With no value from bail_test the Lua function returns nothing, which an assignment sees as
  // nil.
  if (!v) return 0;
  lua_pushnumber(L, *v);
  return 1;
}

int luaEarlyBailout(lua_State* L) {
  lua_pushboolean(L, EarlyBailout(luaOwner(L)));
  return 1;
}

int luaFractPar(lua_State* L) {
  fractPar(luaOwner(L));
  return 0;
}

// Takes the value from the top of the stack. The insert moves the name below it, and the raw store
// bypasses the lookup of state fields.
void setGlobal(lua_State* L, const char* name) {
  lua_pushstring(L, name);
  lua_insert(L, -2);
  lua_rawset(L, LUA_GLOBALSINDEX);
}

// True when the value at idx is one of the table proxies of the glue.
bool isProxy(lua_State* L, int idx) {
  // Without a metatable nothing was pushed, so there is nothing to pop here.
  if (!lua_getmetatable(L, idx)) return false;
  lua_getfield(L, -1, "__tab");
  bool proxy = lua_touserdata(L, -1) != nullptr;
  lua_pop(L, 2);
  return proxy;
}

}  // namespace

void luaBindFractal(DrawState& S) {
  luaStart(S);
  lua_State* L = S.L;
  for (const NamedTable& t : kTables) luaBindOpTable(S, t.name, &(S.*t.tab));

  // FunOfFun[m] is a table of its own for every first function m.
  if (S.FunOfFun.size() < 28) S.FunOfFun.resize(28);
  // The proxies bound below hold the addresses of the elements of FunOfFun, so it must have its
  // full size before this loop. Index 0 gets no proxy: with 28 elements m runs from 1 to 27.
  lua_newtable(L);
  for (int m = 1; m < static_cast<int>(S.FunOfFun.size()); ++m) {
    // luaBindOpTable can only leave its proxy in a global, so a temporary one is used: bind, read
    // it back raw, move it to slot m. It is removed after the loop.
    luaBindOpTable(S, "__vorl_fof", &S.FunOfFun[m]);
    lua_pushstring(L, "__vorl_fof");
    lua_rawget(L, LUA_GLOBALSINDEX);
    lua_rawseti(L, -2, m);
  }
  lua_pushstring(L, "__vorl_fof");
  lua_pushnil(L);
  lua_rawset(L, LUA_GLOBALSINDEX);
  setGlobal(L, "FunOfFun");

  // The formula texts, for reading.
  lua_newtable(L);
  // Lua gets copies of the texts; a store into this table does not reach S.cmf. Empty texts are
  // left out and read as nil.
  for (int t = 0; t < static_cast<int>(S.cmf.size()); ++t) {
    if (S.cmf[t].empty()) continue;
    lua_pushlstring(L, S.cmf[t].data(), S.cmf[t].size());
    lua_rawseti(L, -2, t);
  }
  setGlobal(L, "cmf");

  lua_pushcfunction(L, luaAbsOrdFromZ);
  setGlobal(L, "AbsOrdFromZ");
  lua_pushcfunction(L, luaBailTest);
  setGlobal(L, "bail_test");
  lua_pushcfunction(L, luaEarlyBailout);
  setGlobal(L, "EarlyBailout");
  lua_pushcfunction(L, luaFractPar);
  setGlobal(L, "fractPar");

  // A formula step chosen earlier is kept.
  if (!S.formulaStep) S.formulaStep = luaFormulaStep;
}

void luaAdoptFractalTables(DrawState& S) {
  lua_State* L = S.L;
  if (!L) return;
  for (const NamedTable& nt : kTables) {
    lua_pushstring(L, nt.name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    // Stores through a proxy have already reached the state, so only a plain table needs copying.
    if (!lua_istable(L, -1) || isProxy(L, -1)) {
      lua_pop(L, 1);
      continue;
    }
    // A plain table of the user's: take its numbered functions.
    OpTable<Op>& tab = S.*nt.tab;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      // The key's type is tested, not its convertibility, so a text key such as "3" is skipped, as
      // are values that are no functions.
      if (lua_type(L, -2) == LUA_TNUMBER && lua_isfunction(L, -1)) {
        const double v = lua_tonumber(L, -2);
        if (!OpTable<Op>::validIndex(v))
          vorlStop(fmt("%s[%.17g]: an operation number must be a whole number from 0 to %d", nt.name, v,
                       OpTable<Op>::kMaxIndex));
        const int n = static_cast<int>(v);
        {
          // Grows the table so that the accesses to lua[n] and fn[n] below are within it.
          if (n >= tab.size()) tab.set(n, nullptr);
          // Releases the function held so far, which the registry would otherwise keep alive.
          if (tab.lua[n]) luaL_unref(L, LUA_REGISTRYINDEX, tab.lua[n]);
          tab.fn[n] = nullptr;
          // luaL_ref pops what it stores, while the loop still has to pop the value itself, hence
          // the copy.
          lua_pushvalue(L, -1);
          tab.lua[n] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
      }
      // Drops the value but leaves the key, from which lua_next goes on.
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    // Puts a proxy in place of the user's table, so that later stores through the global reach the
    // state again.
    luaBindOpTable(S, nt.name, &tab);
  }
}

namespace {

// The name of a table of the state, for messages: "UserFractal[3]".
std::string entryName(DrawState& S, const OpTable<Op>& tab, int n) {
  // Finds the table by its address, as an OpTable carries no name here: entry 3 of S.mfl gives
  // "mfl[3]". A table found nowhere is called "step".
  const std::string num = "[" + std::to_string(n) + "]";
  for (const NamedTable& t : kTables)
    if (&(S.*t.tab) == &tab) return t.name + num;
  if (&tab == &S.mfi) return "mfi" + num;
  if (&tab == &S.abssis) return "abssis" + num;
  if (&tab == &S.yord) return "yord" + num;
  for (size_t m = 0; m < S.FunOfFun.size(); ++m)
    if (&S.FunOfFun[m] == &tab) return "FunOfFun[" + std::to_string(m) + "]" + num;
  return "step" + num;
}

// Keeps the first step failure for the image pass (out of the iteration's way).
[[gnu::noinline, gnu::cold]] void stepFailed(DrawState& S, const OpTable<Op>& tab, int n, const char* msg) {
  // A failure already waiting is not overwritten, so the message names the first step that went
  // wrong.
  if (bool(S.stepFail)) return;
  S.stepErr = entryName(S, tab, n) + ": " + (msg ? msg : "error");
  S.stepFail = true;
}

}  // namespace

bool luaCallStep(DrawState& S, const OpTable<Op>& tab, int n) {
  lua_State* L = S.L;
  // Without a Lua state the call fails but records nothing in stepErr.
  if (!L) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, tab.lua[n]);
  if (lua_pcall(L, 0, 0, 0)) {
    stepFailed(S, tab, n, lua_tostring(L, -1));
    lua_pop(L, 1);
    return false;
  }
  return true;
}

std::string formulaMissingText(DrawState& S) {
  if (S.cmfu && !S.cmfu->empty())
    return "the formula given with -cl: has no compiled step FractFunCLu";
  return "method 2800 needs a formula given with -cl:<formula>";
}

// z is both the argument and the result. It changes only when the call returns a number or a pair,
// because luaToCx leaves its target alone on failure.
int luaFormulaStep(DrawState& S, Cx& z, const Cx& c, std::string& err) {
  lua_State* L = S.L;
  if (!L) {
    err = "attempt to call a nil value ; " + formulaMissingText(S);
    return 1;
  }
  lua_pushstring(L, "FractFunCLu");
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    err = "attempt to call global 'FractFunCLu' (a nil value) ; " + formulaMissingText(S);
    return 1;
  }
  luaPushCx(L, z);
  luaPushCx(L, c);
  if (lua_pcall(L, 2, 1, 0)) {
    err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
    lua_pop(L, 1);
    return 1;
  }
  int r = 0;
  // Text is tested by type before conversion, so even a returned "2" counts as text and gives 2,
  // not a new z.
  if (lua_type(L, -1) == LUA_TSTRING) {
    err = lua_tostring(L, -1);
    r = 2;
  } else if (!luaToCx(L, -1, z)) {
    err = std::string("returned ") + luaL_typename(L, -1);
    r = 1;
  }
  lua_pop(L, 1);
  return r;
}

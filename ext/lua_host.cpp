/*
 * Puts console, clock and timing helpers into the Lua interpreter held in S.L and loads the user
 * file there. Each entry point that takes the state begins with luaStart, so whichever runs first
 * creates the interpreter and the rest reuse it. The module path must be extended before the user
 * file is required, because require reads package.path at the time of the call. A failure while
 * binding stops the run, whereas a failing user file is reported back to the caller.
 */
#include <string>

#include "ext/lua_glue.hpp"
#include "ext/userfile.hpp"
#include "host/output.hpp"
#include "host/startup.hpp"

namespace {

// scanf(format, current): one whole console line; a number for "%i", "%f",
// "%d" and "%l" (nothing when the line is no number), else the line itself.
int luaScanf(lua_State* L) {
  // A missing or nil format counts as "%s", so the line comes back as text.
  std::string format = luaL_optstring(L, 1, "%s");
  auto line = readLine();
  if (!line) return luaL_error(L, "end of input: no answer on the console");
  if (format == "%i" || format == "%f" || format == "%d" || format == "%l") {
    auto v = toNumber(*line);
    if (!v) return 0;
    lua_pushnumber(L, *v);
    return 1;
  }
  lua_pushlstring(L, line->data(), line->size());
  return 1;
}

int luaGettime(lua_State* L) {
  lua_pushnumber(L, gettime());
  return 1;
}

int luaCurrentdir(lua_State* L) {
  lua_pushstring(L, currentdir());
  return 1;
}

int luaTimeInFunctionB(lua_State* L) {
  TimeInFunctionB(luaOwner(L));
  return 0;
}

int luaTimeInFunction(lua_State* L) {
  lua_pushnumber(L, TimeInFunction(luaL_optnumber(L, 1, 0)));
  return 1;
}

int luaTimeInCode(lua_State* L) {
  TimeInCode(luaOwner(L));
  return 0;
}

const char* kHostLua = R"lua(
function printf(format, ...) io.write(string.format(format, ...)) end
function fopen(name, mode) return io.open(name, mode) end
function fprintf(stream, format, ...) stream:write(string.format(format, ...)) end
function fclose(stream) stream:close() end
)lua";

}  // namespace

void luaBindHost(DrawState& S) {
  luaStart(S);
  lua_State* L = S.L;
  const luaL_Reg fns[] = {{"scanf", luaScanf},
                          {"gettime", luaGettime},
                          {"currentdir", luaCurrentdir},
                          {"TimeInFunctionB", luaTimeInFunctionB},
                          {"TimeInFunction", luaTimeInFunction},
                          {"TimeInCode", luaTimeInCode}};
  for (const luaL_Reg& r : fns) {
    lua_pushcfunction(L, r.func);
    lua_setfield(L, LUA_GLOBALSINDEX, r.name);
  }
  // Entry 0 lies outside Lua's array part, hence the one extra hash slot; with three arguments the
  // program name is arg[0] and the others are arg[1] and arg[2].
  lua_createtable(L, static_cast<int>(S.arg.size()), 1);
  for (size_t n = 0; n < S.arg.size(); ++n) {
    lua_pushlstring(L, S.arg[n].data(), S.arg[n].size());
    lua_rawseti(L, -2, static_cast<int>(n));
  }
  lua_setfield(L, LUA_GLOBALSINDEX, "arg");
  std::string err;
  if (!luaRunString(S, kHostLua, err, "=host")) vorlStop(err);
}

void luaPrependModulePath(DrawState& S, const std::string& patterns) {
  luaStart(S);
  lua_State* L = S.L;
  lua_getfield(L, LUA_GLOBALSINDEX, "package");
  lua_getfield(L, -1, "path");
  // Patterns are joined as they stand, so they must end in ";". The text is copied before the pop,
  // as Lua's pointer is only guaranteed while the value is on the stack.
  std::string path = patterns + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "");
  lua_pop(L, 1);
  lua_pushlstring(L, path.data(), path.size());
  lua_setfield(L, -2, "path");
  lua_pop(L, 1);
}

bool luaRequireUserFile(DrawState& S, std::string& err) {
  luaStart(S);
  lua_State* L = S.L;
  lua_getfield(L, LUA_GLOBALSINDEX, "require");
  lua_pushstring(L, "userfunc");
  // No results are kept, so success leaves the stack level; failure leaves one error value, popped
  // after its text is copied.
  if (lua_pcall(L, 1, 0, 0)) {
    err = lua_isstring(L, -1) ? lua_tostring(L, -1) : "error in userfunc.lua";
    lua_pop(L, 1);
    return false;
  }
  return true;
}

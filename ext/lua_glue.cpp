/*
 * Ties a DrawState to its Lua state. luaStart creates the state, stores the address of S in the
 * registry and gives the globals a metatable, so that a name Lua does not hold itself is looked up
 * among the state's fields; C functions called from Lua get back to S through luaOwner. Operation
 * tables appear as empty proxies whose metatable points to the OpTable, and Lua functions stored
 * there are kept as registry references that callOp calls. Files and modules are loaded through
 * openInputFile. S and the bound tables must stay at their addresses while the Lua state is open.
 */
#include "ext/lua_glue.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/inputfile.hpp"

namespace {

const char* kOwnerKey = "vorl.state";

// Lua calls this only for a global it does not find in the table itself, so a raw global hides a
// state field of the same name.
int globalIndex(lua_State* L) {
  // (t, key)
  if (lua_type(L, 2) == LUA_TSTRING) {
    if (const FieldRef* f = findField(lua_tostring(L, 2))) {
      luaPushField(L, luaOwner(L), *f);
      return 1;
    }
  }
  lua_pushnil(L);
  return 1;
}

int globalNewIndex(lua_State* L) {
  if (lua_type(L, 2) == LUA_TSTRING) {
    if (const FieldRef* f = findField(lua_tostring(L, 2))) {
      // The new value is at stack index 3, after the table and the key.
      if (!luaSetField(L, luaOwner(L), *f, 3))
        return luaL_error(L, "cannot store a %s in field %s", luaL_typename(L, 3), f->name);
      return 0;
    }
  }
  // An ordinary store would call this function again without end; the raw one creates the global,
  // and later stores to it no longer come here.
  lua_rawset(L, 1);
  return 0;
}

// Calls a native operation from Lua: upvalue 1 the table, upvalue 2 the index.
int callNative(lua_State* L) {
  // The closure holds the table and the number, not the operation, so it runs whatever native
  // operation is in that entry at the time of the call.
  auto* tab = static_cast<OpTable<Op>*>(lua_touserdata(L, lua_upvalueindex(1)));
  int n = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  DrawState& S = luaOwner(L);
  Op fn = tab->native(n);
  if (!fn) return luaL_error(L, "operation %d is missing", n);
  // An operation reports failure through S.opfail and not through its return value, so an old
  // message must be gone before the call.
  S.opfail = nullptr;
  double v = fn(S);
  if (S.opfail) {
    const char* msg = S.opfail;
    // Cleared before the error is raised, or the next operation would seem to have failed too.
    S.opfail = nullptr;
    return luaL_error(L, "%s", msg);
  }
  lua_pushnumber(L, v);
  return 1;
}

OpTable<Op>* proxyTable(lua_State* L) {
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, "__tab");
  auto* tab = static_cast<OpTable<Op>*>(lua_touserdata(L, -1));
  // Pops the metatable and the pointer; the pointer itself stays valid, as Lua does not own the
  // table.
  lua_pop(L, 2);
  return tab;
}

// The entry number of key 2 of a proxy, or -1 when the key is no number a
// table can hold (not a number, negative, not whole, or too large).
int entryNumber(lua_State* L) {
  // lua_isnumber also accepts text that reads as a number, so the keys 3 and "3" mean the same
  // entry.
  if (!lua_isnumber(L, 2)) return -1;
  const double v = lua_tonumber(L, 2);
  return OpTable<Op>::validIndex(v) ? static_cast<int>(v) : -1;
}

// Pushes the message for a key of a proxy (key 2) that no table can hold,
// naming the table and the key.
void pushBadEntryMessage(lua_State* L) {
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, "__name");
  std::string msg = lua_isstring(L, -1) ? lua_tostring(L, -1) : "operation table";
  lua_pop(L, 2);
  if (lua_type(L, 2) == LUA_TNUMBER) {
    const double v = lua_tonumber(L, 2);
    char buf[64];
    // Only a NaN differs from itself; it gets a fixed text. A key of 2.5 in sfi starts the message
    // with "sfi[2.5]".
    std::snprintf(buf, sizeof buf, v == v ? "[%.17g]" : "[nan]", v);
    msg += buf;
  } else if (lua_type(L, 2) == LUA_TSTRING) {
    msg += std::string("[\"") + lua_tostring(L, 2) + "\"]";
  } else {
    msg += std::string("[") + luaL_typename(L, 2) + "]";
  }
  msg += ": an operation number must be a whole number from 0 to " + std::to_string(OpTable<Op>::kMaxIndex);
  lua_pushlstring(L, msg.data(), msg.size());
}

// Raises that message as a Lua error at the line of the Lua code that stored
// (no C++ object is alive across the error).
int badEntryNumber(lua_State* L) {
  luaL_where(L, 1);
  pushBadEntryMessage(L);
  lua_concat(L, 2);
  return lua_error(L);
}

// A Lua function takes precedence over a native operation in the same entry. A native one is
// wrapped in a new closure at every read, so two reads of the same entry do not compare equal in
// Lua.
int opIndex(lua_State* L) {
  OpTable<Op>* tab = proxyTable(L);
  const int n = entryNumber(L);
  if (!tab->inRange(n)) {
    lua_pushnil(L);
  } else if (tab->lua[n]) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, tab->lua[n]);
  } else if (tab->fn[n]) {
    lua_pushlightuserdata(L, tab);
    lua_pushinteger(L, n);
    lua_pushcclosure(L, callNative, 2);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int opNewIndex(lua_State* L) {
  OpTable<Op>* tab = proxyTable(L);
  const int n = entryNumber(L);
  if (n < 0) return badEntryNumber(L);
  // Grows the table first, since lua[n] and fn[n] are used directly below.
  if (n >= tab->size()) tab->set(n, nullptr);
  // The old reference is given back, or the registry would keep the replaced function from being
  // collected. Zero means that the entry has no Lua function.
  if (tab->lua[n]) {
    luaL_unref(L, LUA_REGISTRYINDEX, tab->lua[n]);
    tab->lua[n] = 0;
  }
  if (lua_isnil(L, 3)) {
    // Storing nil empties the entry altogether: the native operation goes as well as the Lua
    // function.
    tab->fn[n] = nullptr;
    return 0;
  }
  if (!lua_isfunction(L, 3)) return luaL_error(L, "only a function can be stored in an operation table");
  lua_pushvalue(L, 3);
  tab->lua[n] = luaL_ref(L, LUA_REGISTRYINDEX);
  return 0;
}

// Lua source read from an open file, a block at a time.
struct FileChunk {
  // lua_load reads from buf until it asks for the next block, so the struct lives in loadFileChunk
  // for the whole load.
  std::FILE* f;
  char buf[4096];
};

const char* readFileChunk(lua_State*, void* ud, size_t* size) {
  auto* c = static_cast<FileChunk*>(ud);
  if (std::feof(c->f)) return nullptr;
  *size = std::fread(c->buf, 1, sizeof c->buf, c->f);
  // A block of no bytes ends the source. A read error looks the same from here, which is why
  // loadFileChunk asks ferror afterwards.
  return *size > 0 ? c->buf : nullptr;
}

// Loads the chunk of the open file f (named path) as luaL_loadfile does: the
// compiled chunk, or the message, on the stack, and Lua's status. Closes f.
int loadFileChunk(lua_State* L, std::FILE* f, const std::string& path) {
  FileChunk c{f, {}};
  // The "@" tells Lua that the name is a file name, so messages show it as path and line.
  const std::string chunkname = "@" + path;
  int status = lua_load(L, readFileChunk, &c, chunkname.c_str());
  // A file cut short by a read error may still compile; whatever lua_load left, chunk or message,
  // is replaced by one message.
  if (std::ferror(f)) {
    lua_pop(L, 1);
    const std::string msg = "cannot read " + path;
    lua_pushlstring(L, msg.data(), msg.size());
    status = LUA_ERRFILE;
  }
  std::fclose(f);
  return status;
}

// The same for a file by name; only a plain file is opened.
int loadInputChunk(lua_State* L, const std::string& path) {
  std::string err;
  std::FILE* f = openInputFile(path, err);
  if (!f) {
    // Saved at once, because building the strings may change errno.
    const int e = errno;
    if (err.empty()) err = "cannot open " + path + ": " + std::strerror(e);
    lua_pushlstring(L, err.data(), err.size());
    return LUA_ERRFILE;
  }
  return loadFileChunk(L, f, path);
}

// The searcher of Lua modules along package.path (in place of the library's
// own, which opens each candidate with a plain fopen and so waits for ever on
// a named pipe): a candidate that is no plain file is passed over as a
// missing one, and named as such when no module is found.
int searchLuaFile(lua_State* L) {
  // Follows the protocol of package.loaders: a function is returned as the loader, a string tells
  // require where the search was in vain, and an error stops require.
  const char* name = luaL_checkstring(L, 1);
  lua_getfield(L, LUA_GLOBALSINDEX, "package");
  lua_getfield(L, -1, "path");
  if (!lua_isstring(L, -1)) return luaL_error(L, "'package.path' must be a string");
  bool failed = false;
  {
    // No C++ object is alive when the error below is raised.
    const std::string templates = lua_tostring(L, -1);
    std::string mod = name;
    // Dots become directory separators: for "a.b" the template "./?.lua" yields "./a/b.lua".
    std::replace(mod.begin(), mod.end(), '.', '/');
    std::string tried;
    bool found = false;
    for (size_t from = 0; !found && from < templates.size();) {
      size_t to = templates.find(';', from);
      // The last template has no ';' after it; from then becomes one more than the size, which
      // ends the loop.
      if (to == std::string::npos) to = templates.size();
      std::string file = templates.substr(from, to - from);
      from = to + 1;
      // Skips empty templates, as ";;" in the path would produce.
      if (file.empty()) continue;
      for (size_t q; (q = file.find('?')) != std::string::npos;) file.replace(q, 1, mod);
      std::string err;
      std::FILE* f = openInputFile(file, err);
      if (!f) {
        // An empty err stands for a plain missing file; otherwise the reason from openInputFile is
        // listed. Both start on a new line, since require joins the texts of its searchers.
        tried += err.empty() ? "\n\tno file '" + file + "'" : "\n\t" + err;
        continue;
      }
      // The first file that opens decides, even when it fails to compile: the search ends and the
      // error is reported, with no later template tried.
      found = true;
      if (loadFileChunk(L, f, file) != 0) {
        const std::string msg = "error loading module '" + std::string(name) + "' from file '" + file + "':\n\t" +
                                (lua_isstring(L, -1) ? lua_tostring(L, -1) : "");
        lua_pop(L, 1);
        lua_pushlstring(L, msg.data(), msg.size());
        failed = true;
      }
    }
    if (!found) lua_pushlstring(L, tried.data(), tried.size());
  }
  if (failed) return lua_error(L);
  return 1;
}

}  // namespace

// The pointer is not checked, so L must come from luaStart, which sets the key before any function
// using it can run.
DrawState& luaOwner(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kOwnerKey);
  auto* S = static_cast<DrawState*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return *S;
}

void luaStart(DrawState& S) {
  // Lets every entry point call luaStart first at no cost; an existing Lua state is kept.
  if (S.L) return;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_getfield(L, LUA_GLOBALSINDEX, "package");
  lua_getfield(L, -1, "loaders");
  lua_pushcfunction(L, searchLuaFile);
  // Slot 2 of package.loaders holds the library's searcher for Lua files; slot 1, for preloaded
  // modules, stays in front of it.
  lua_rawseti(L, -2, 2);
  lua_pop(L, 2);
  lua_pushlightuserdata(L, &S);
  lua_setfield(L, LUA_REGISTRYINDEX, kOwnerKey);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  lua_newtable(L);
  lua_pushcfunction(L, globalIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, globalNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  // Must be set before the tables are bound: luaBindOpTable calls luaStart, which would otherwise
  // create Lua states without end.
  S.L = L;
  luaBindOpTable(S, "abssis", &S.abssis);
  luaBindOpTable(S, "yord", &S.yord);
  luaBindOpTable(S, "mfi", &S.mfi);
}

void luaStop(DrawState& S) {
  if (S.L) lua_close(S.L);
  // The null pointer makes a second luaStop harmless and lets luaStart open a new state.
  S.L = nullptr;
}

bool luaRunFile(DrawState& S, const std::string& path, std::string& err) {
  luaStart(S);
  // Loading and running both leave one message on the stack when they fail, so a single branch
  // handles either. err is written only then.
  if (loadInputChunk(S.L, path) || lua_pcall(S.L, 0, 0, 0)) {
    err = lua_tostring(S.L, -1) ? lua_tostring(S.L, -1) : "error in " + path;
    lua_pop(S.L, 1);
    return false;
  }
  return true;
}

bool luaRunString(DrawState& S, const std::string& code, std::string& err, const char* chunkname) {
  luaStart(S);
  if (luaL_loadbuffer(S.L, code.data(), code.size(), chunkname) || lua_pcall(S.L, 0, 0, 0)) {
    err = lua_tostring(S.L, -1) ? lua_tostring(S.L, -1) : "error";
    lua_pop(S.L, 1);
    return false;
  }
  return true;
}

// Binding a name again replaces the global by a new proxy for the given table; the entries live in
// tab and are not touched. The name is also kept as __name for messages about bad keys.
void luaBindOpTable(DrawState& S, const char* name, OpTable<Op>* tab) {
  luaStart(S);
  lua_State* L = S.L;
  lua_newtable(L);        // the proxy stays empty; all access goes through its metatable
  lua_newtable(L);
  lua_pushlightuserdata(L, tab);
  lua_setfield(L, -2, "__tab");
  lua_pushstring(L, name);
  lua_setfield(L, -2, "__name");
  lua_pushcfunction(L, opIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, opNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, -2);
  lua_pushstring(L, name);
  lua_insert(L, -2);
  lua_rawset(L, LUA_GLOBALSINDEX);
}

void luaPushCx(lua_State* L, const Cx& v) {
  // The pair flag decides, not the value of i: a pair with i = 0 still becomes a table.
  if (!v.pair) {
    lua_pushnumber(L, v.r);
    return;
  }
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, v.r);
  lua_setfield(L, -2, "r");
  lua_pushnumber(L, v.i);
  lua_setfield(L, -2, "i");
}

bool luaToCx(lua_State* L, int idx, Cx& out) {
  // Only a true number is taken here, not numeric text; the fields r and i of a table may be
  // numeric text, as lua_isnumber allows it.
  if (lua_type(L, idx) == LUA_TNUMBER) {
    out = Cx::real(lua_tonumber(L, idx));
    return true;
  }
  if (!lua_istable(L, idx)) return false;
  lua_getfield(L, idx, "r");
  // The value of r just pushed shifts relative indexes: a table at -1 is now at -2.
  lua_getfield(L, idx < 0 ? idx - 1 : idx, "i");
  bool ok = lua_isnumber(L, -2) && lua_isnumber(L, -1);
  if (ok) out = Cx::cplx(lua_tonumber(L, -2), lua_tonumber(L, -1));
  lua_pop(L, 2);
  return ok;
}

// Tells three outcomes apart: ok with the number in out, text with the returned string in err,
// failed with a message in err. The Lua function of an entry is preferred to the native one.
OpResult callOp(DrawState& S, const OpTable<Op>& tab, int n, double& out, std::string& err) {
  if (!tab.has(n)) {
    err = "nothing is defined under number " + std::to_string(n);
    return OpResult::failed;
  }
  if (!tab.lua[n]) {
    // As in callNative, S.opfail alone tells failure, so it is cleared before the call and again
    // after it is read.
    S.opfail = nullptr;
    out = tab.fn[n](S);
    if (S.opfail) {
      err = S.opfail;
      S.opfail = nullptr;
      return OpResult::failed;
    }
    return OpResult::ok;
  }
  lua_State* L = S.L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, tab.lua[n]);
  if (lua_pcall(L, 0, 1, 0)) {
    err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
    lua_pop(L, 1);
    return OpResult::failed;
  }
  OpResult r = OpResult::ok;
  // The type is tested first, so a returned "12" is text and not the number 12.
  if (lua_type(L, -1) == LUA_TNUMBER) {
    out = lua_tonumber(L, -1);
  } else if (lua_type(L, -1) == LUA_TSTRING) {
    err = lua_tostring(L, -1);
    r = OpResult::text;
  } else {
    err = std::string("returned ") + luaL_typename(L, -1);
    r = OpResult::failed;
  }
  lua_pop(L, 1);
  return r;
}

void luaPushField(lua_State* L, DrawState& S, const FieldRef& f) {
  void* p = f.addr(S);
  switch (f.kind) {
    case FieldKind::NUM: lua_pushnumber(L, *static_cast<double*>(p)); break;
    case FieldKind::ONUM: {
      auto& o = *static_cast<std::optional<double>*>(p);
      // An optional without a value reads as nil in Lua, just like an unknown global.
      if (o) lua_pushnumber(L, *o); else lua_pushnil(L);
      break;
    }
    case FieldKind::FLAG: {
      Flag fl = *static_cast<Flag*>(p);
      // A flag has three states in Lua: nil when absent, otherwise true or false.
      if (fl.absent()) lua_pushnil(L); else lua_pushboolean(L, bool(fl));
      break;
    }
    case FieldKind::STR: {
      auto& s = *static_cast<std::string*>(p);
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case FieldKind::OSTR: {
      auto& o = *static_cast<std::optional<std::string>*>(p);
      if (o) lua_pushlstring(L, o->data(), o->size()); else lua_pushnil(L);
      break;
    }
    case FieldKind::CX: luaPushCx(L, *static_cast<Cx*>(p)); break;
  }
}

// Returns false, leaving the field as it was, when the value does not fit the kind; globalNewIndex
// turns that into a Lua error. Nil resets a field to its empty state, 0 for a plain number and no
// characters for a string, but a complex field refuses it.
bool luaSetField(lua_State* L, DrawState& S, const FieldRef& f, int idx) {
  void* p = f.addr(S);
  int ty = lua_type(L, idx);
  switch (f.kind) {
    case FieldKind::NUM:
      if (ty == LUA_TNIL) { *static_cast<double*>(p) = 0; return true; }
      // true is stored as 1 and false as 0.
      if (ty == LUA_TBOOLEAN) { *static_cast<double*>(p) = lua_toboolean(L, idx); return true; }
      if (!lua_isnumber(L, idx)) return false;
      *static_cast<double*>(p) = lua_tonumber(L, idx);
      return true;
    case FieldKind::ONUM: {
      auto& o = *static_cast<std::optional<double>*>(p);
      if (ty == LUA_TNIL) { o.reset(); return true; }
      if (!lua_isnumber(L, idx)) return false;
      o = lua_tonumber(L, idx);
      return true;
    }
    case FieldKind::FLAG: {
      auto& fl = *static_cast<Flag*>(p);
      // Truth is Lua's: only nil and false are not true, so storing the number 0 sets the flag.
      if (ty == LUA_TNIL) fl.clear(); else fl = Flag(lua_toboolean(L, idx) != 0);
      return true;
    }
    case FieldKind::STR:
      if (ty == LUA_TNIL) { static_cast<std::string*>(p)->clear(); return true; }
      // lua_isstring holds for numbers too, so storing 5 in a string field gives the text "5".
      if (!lua_isstring(L, idx)) return false;
      *static_cast<std::string*>(p) = lua_tostring(L, idx);
      return true;
    case FieldKind::OSTR: {
      auto& o = *static_cast<std::optional<std::string>*>(p);
      if (ty == LUA_TNIL) { o.reset(); return true; }
      if (!lua_isstring(L, idx)) return false;
      o = lua_tostring(L, idx);
      return true;
    }
    case FieldKind::CX: {
      Cx v;
      // Converted into a local first, so a bad value cannot leave the field half written.
      if (!luaToCx(L, idx, v)) return false;
      *static_cast<Cx*>(p) = v;
      return true;
    }
  }
  return false;
}

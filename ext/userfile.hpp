#pragma once
// The host side of the embedded Lua: the console and file output operations,
// the clock and directory helpers and the argument list as Lua globals, and
// the loading of the user file "userfunc.lua".
#include <string>

#include "host/state.hpp"

// Makes printf, scanf, fopen, fprintf, fclose, gettime, currentdir,
// TimeInFunctionB, TimeInFunction, TimeInCode and the table `arg` globals of S.L.
void luaBindHost(DrawState& S);
// Puts prefix .. "?.lua" (and the extra directories) in front of package.path.
void luaPrependModulePath(DrawState& S, const std::string& patterns);
// require("userfunc"); false with Lua's message in err.
bool luaRequireUserFile(DrawState& S, std::string& err);

// Decides dS and progext from the PATH environment variable (null: absent,
// which stops the run with a clear message).
void choosePlatform(DrawState& S, const char* path);
// The folder prefix derived from the program path for the user-file search.
std::string userFilePrefix(const std::string& programPath);
// Where "userfunc.lua" is looked for: the working directory, else the folder
// derived from arg[0] (and the folder of the running executable) in front of
// the module path.
void locateUserFile(DrawState& S);
// Loads the user file "userfunc" through the module path; a missing file, a
// syntax or a run-time error stops the run with Lua's message.
void loadUserFile(DrawState& S);

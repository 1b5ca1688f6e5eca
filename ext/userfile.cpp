#include "ext/userfile.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/text.hpp"
#include "host/inputfile.hpp"
#include "host/output.hpp"

void choosePlatform(DrawState& S, const char* path) {
  if (!path) vorlStop("the PATH environment variable is not set: cannot choose the path convention");
  if (std::string(path).find(":/") != std::string::npos) {
    S.dS = "/";
    S.progext = "";
  } else {
    S.dS = "\\";
    S.progext = ".exe";
  }
}

std::string userFilePrefix(const std::string& programPath) {
  std::string p = cli::removeAnyCharThen(programPath, "exe");
  p = cli::removeAnyCharThen(p, "lua");
  p = cli::removeAll(p, "vorl");
  p = cli::removeAll(p, "vor");
  return p;
}

void locateUserFile(DrawState& S) {
  std::string err;
  if (FILE* f = openInputFile("userfunc.lua", err)) {
    std::fclose(f);
    return;
  }
  // One that is no plain file is passed over as a missing one.
  if (!err.empty()) printMessage(err);
  std::string patterns = userFilePrefix(S.arg.empty() ? std::string() : S.arg[0]) + "?.lua;";
  // A program started through the search path has no folder in arg[0]; the
  // folder of the running executable is searched as well.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) patterns += (exe.parent_path() / "?.lua").string() + ";";
  luaPrependModulePath(S, patterns);
}

void loadUserFile(DrawState& S) {
  std::string err;
  if (!luaRequireUserFile(S, err)) vorlStop(err);
}

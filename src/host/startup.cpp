#include "host/startup.hpp"

#include "ext/lua_glue.hpp"

int vorlMain(DrawState& S, int argc, char** argv) {
  for (int n = 0; n < argc; ++n) S.arg.emplace_back(argv[n]);
  luaStart(S);
  luaStop(S);
  return 0;
}

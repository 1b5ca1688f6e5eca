#include "host/startup.hpp"

#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "cli/args.hpp"
#include "colour/palette.hpp"
#include "colour/scheme.hpp"
#include "engine/draw.hpp"
#include "ext/lua_glue.hpp"
#include "ext/userfile.hpp"
#include "gpu/opencl.hpp"
#include "host/commands.hpp"
#include "host/imagefile.hpp"
#include "host/output.hpp"
#include "ext/lua_complex.hpp"
#include "ext/lua_fractal.hpp"
#include "methods/fractal.hpp"
#include "methods/vorlfunc.hpp"
#include "parallel/split.hpp"
#include "view/window.hpp"

namespace {

// Lua bindings of the subsystems, made after the interpreter has started.
void bindSubsystemsToLua(DrawState& S) { luaBindComplex(S); }
// Lua bindings that need the loaded catalogue; made before the user file runs.
void bindCatalogueToLua(DrawState& S) { luaBindFractal(S); }

}  // namespace

int vorlMain(DrawState& S, int argc, char** argv) {
  // 1. the interpreter and the argument list
  S.arg.clear();
  for (int n = 0; n < argc; ++n) S.arg.emplace_back(argv[n]);
  // The image library's warnings become messages of their own lines.
  installImageLibraryMessages();
  // again, recipe, gallery: the last two end here; again goes on with the
  // image's recipe as its arguments.
  if (auto status = recipeCommand(S)) return *status;
  luaStart(S);
  try {
    // 2., 3. start values are those of the DrawState record; no launcher
    // passes entries before arg[0], so the development flag is off.
    S.InDebugger = false;
    // 4.-6. output operations, clock, output directory and timing hooks
    luaBindHost(S);
    bindSubsystemsToLua(S);
    // 7. path convention
    choosePlatform(S, std::getenv("PATH"));
    // 8. user file location
    locateUserFile(S);
    // 9. the command line
    startupArgs(S);
    optionPass(S);
    // 10. catalogue, user file, default user step
    loadCatalogue(S);
    bindCatalogueToLua(S);
    loadUserFile(S);
    installDefaultUserFractal(S);
    optionCatalogueLookups(S);
    // 11. the window mode (the window itself opens when the run starts)
    if (windowMode(S)) S.gl3D = true;
    // 12. colours
    loadPalettes(S);
    loadColourSchemes(S);
    // 13. GPU options; the OpenCL device, context, queue and buffers (a
    // machine without a usable device stays on the host).
    if (S.t >= 1809 && S.t <= 2800) parallelOptions(S);
    clGpuOptions(S);
    if (S.UseCL) clStartup(S);
    // 14. depth and comparison options of the 3D model
    viewStartupOptions(S);
    // 15. the drawing run: in the window, or image after image
    if (windowMode(S)) {
      VorlWindow(S);
    } else {
      VorlDraw(S);
      VorlImageEnd(S);
    }
  } catch (const VorlExit& e) {
    luaStop(S);
    return e.status;
  } catch (const VorlError&) {
    throw;
  } catch (const std::bad_alloc&) {
    vorlStop("out of memory: the drawing cannot be allocated");
  } catch (const std::exception& e) {
    vorlStop(std::string("stopped: ") + e.what());
  }
  luaStop(S);
  return 0;
}

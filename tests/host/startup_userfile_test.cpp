// Start-up pieces: path convention, user-file location and loading, the Lua
// output operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "ext/lua_glue.hpp"
#include "ext/userfile.hpp"
#include "host/output.hpp"
#include "tests/test_support.hpp"

namespace {

// Runs each test with a new temporary folder as the working directory. That directory belongs to
// the whole process, so tests using this fixture must not run side by side in threads.
class InFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    old = std::filesystem::current_path();
    dir = makeTempDir("host");
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    // A test may have set a local stream as console input. That stream is destroyed before
    // TearDown runs, so the pointer must be dropped here.
    setConsoleInput(nullptr);
    // The old directory is restored before the removal, so the process is not left standing in a
    // deleted folder.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path old;
  std::string dir;
};

}  // namespace

TEST(StartUp, PathConvention) {
  struct Case {
    const char* path;
    const char* dS;
    const char* ext;
  };
  const Case cases[] = {{"/usr/bin:/bin", "/", ""}, {"C:\\Windows;C:\\tools", "\\", ".exe"}, {"", "\\", ".exe"}};
  for (const Case& c : cases) {
    DrawState S;
    choosePlatform(S, c.path);
    EXPECT_EQ(S.dS, c.dS) << c.path;
    EXPECT_EQ(S.progext, c.ext) << c.path;
  }
  DrawState S;
  EXPECT_THROW(choosePlatform(S, nullptr), VorlError);
}

TEST(StartUp, UserFilePrefix) {
  // The name goes together with its extension while the last separator stays, so a file name can
  // be appended directly.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\tools\\vorl.exe", "C:\\tools\\"},
      {"/usr/local/bin/vorl", "/usr/local/bin/"},
      {"vorl", ""},
      {"/home/vorlage/vorl", "/home/age/"},  // "vorl" goes wherever it is
      {"/opt/x/vorl.lua", "/opt/x/"},
  };
  for (auto& [prog, prefix] : cases) EXPECT_EQ(userFilePrefix(prog), prefix) << prog;
}

TEST_F(InFolder, UserFileSeesAndChangesTheState) {
  writeFile(dir + "/userfunc.lua",
            "t1 = x + 1\n"
            "function userdouble(v) return v * 2 + t1 end\n");
  DrawState S;
  // No user file lies next to this program path, so the one in the working directory has to be
  // found. The path must be set before locateUserFile runs.
  S.arg = {"/nowhere/vorl"};
  S.x = 41;
  luaStart(S);
  locateUserFile(S);
  loadUserFile(S);
  // The script's plain globals x and t1 are fields of S: it read 41 and wrote back 42. The
  // function it defined remains callable afterwards and sees the same t1, giving 4 * 2 + 42 = 50.
  EXPECT_EQ(S.t1, 42);
  lua_getglobal(S.L, "userdouble");
  ASSERT_TRUE(lua_isfunction(S.L, -1));
  lua_pushnumber(S.L, 4);
  ASSERT_EQ(lua_pcall(S.L, 1, 1, 0), 0);
  EXPECT_EQ(lua_tonumber(S.L, -1), 50);
  luaStop(S);
}

TEST_F(InFolder, UserFileFoundNextToTheProgram) {
  std::filesystem::create_directories(dir + "/bin");
  writeFile(dir + "/bin/userfunc.lua", "t1 = 7\n");
  std::filesystem::create_directories(dir + "/work");
  // The working directory holds no user file now, so the value 7 can only come from the one beside
  // the program.
  std::filesystem::current_path(dir + "/work");
  DrawState S;
  S.arg = {"../bin/vorl"};  // the temporary folder's own name may hold "vorl"
  luaStart(S);
  locateUserFile(S);
  loadUserFile(S);
  EXPECT_EQ(S.t1, 7);
  luaStop(S);
}

TEST_F(InFolder, BrokenUserFileStopsWithLuasMessage) {
  // The first text fails while being compiled, the second compiles and fails when run. Both must
  // arrive as a VorlError carrying Lua's message.
  const std::pair<const char*, const char*> cases[] = {
      {"x = = 1\n", "userfunc.lua:1:"},
      {"local a = nil; a.b = 1\n", "attempt to index"},
  };
  for (auto& [text, msg] : cases) {
    writeFile(dir + "/userfunc.lua", text);
    DrawState S;
    S.arg = {"/nowhere/vorl"};
    luaStart(S);
    locateUserFile(S);
    try {
      loadUserFile(S);
      ADD_FAILURE() << text;
    } catch (const VorlError& e) {
      EXPECT_NE(std::string(e.what()).find(msg), std::string::npos) << e.what();
    }
    luaStop(S);
  }
}

TEST_F(InFolder, LuaOutputOperations) {
  DrawState S;
  S.arg = {"/nowhere/vorl", "5"};
  luaStart(S);
  luaBindHost(S);
  // The three scanf calls use up one line each. "abc" is no number and gives nil, yet it must be
  // consumed, or the %c call would not get 'q'.
  std::istringstream in("42\nabc\nq\n");
  setConsoleInput(&in);
  std::string err;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(luaRunString(S,
                           "assert(scanf('%i', 0) == 42)\n"
                           "assert(scanf('%i', 0) == nil)\n"
                           "assert(scanf('%c', 0) == 'q')\n"
                           "assert(arg[0] == '/nowhere/vorl' and arg[1] == '5')\n"
                           "assert(gettime() == 0 and currentdir() == 'images')\n"
                           "TimeInFunctionB(); TimeInCode(); assert(timeCalc == 0)\n"
                           "printf('%d-%s', 3, 'x')\n"
                           "local f = fopen('out.txt', 'w'); fprintf(f, '%5.2f\\n', 2.5); fclose(f)\n",
                           err))
      << err;
  // Only printf reaches standard output. The fprintf text goes to out.txt, whose relative name
  // resolves to the fixture's folder, and %5.2f pads 2.50 to five characters with a leading space.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "3-x");
  EXPECT_EQ(readFile(dir + "/out.txt"), " 2.50\n");
  // At end of input scanf raises an error instead of returning forever nothing.
  EXPECT_FALSE(luaRunString(S, "scanf('%i', 0)", err));
  EXPECT_NE(err.find("end of input"), std::string::npos);
  luaStop(S);
}

// Saving and showing in this process: the screen-saver viewer rhythm, in a
// temporary working folder.
#include <gd.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/draw.hpp"
#include "tests/test_support.hpp"

namespace fs = std::filesystem;

namespace {

class InFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeTempDir("engine-files");
    old = fs::current_path();
    fs::current_path(dir);
    fs::create_directories("bin");
    writeFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$PWD/viewer.log\"\n");
    fs::permissions("bin/xdg-open", fs::perms::owner_all);
    const char* p = std::getenv("PATH");
    oldPath = p ? p : "";
    // The folder goes in front of the old PATH, so the script is found before a real xdg-open.
    setenv("PATH", (dir + "/bin:" + oldPath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    // Leave the folder before deleting it; after a failure it stays for inspection.
    fs::current_path(old);
    if (!HasFailure()) fs::remove_all(dir);
  }
  std::string dir, oldPath;
  fs::path old;
};

TEST_F(InFolder, ScreenSaverShowsImageEightBackAtNineModuloFifty) {
  fs::create_directories("shots");
  // 9 and 59 leave 9 modulo 50 and show images 1 and 51; 10 must show nothing.
  for (double t1 : {9.0, 10.0, 59.0}) {
    auto S = std::make_unique<DrawState>();
    S->dS = "/";
    S->arg = {"vorl", "screen"};
    S->screensaver = true;
    S->loop = true;
    S->par1 = "LOOP";
    S->t1 = t1;
    S->imagepath = "shots/vorl.jpg";
    S->Im = gdImageCreateTrueColor(40, 30);
    VorlImage2(*S);
    EXPECT_EQ(S->imagename.value_or(""), "shots/vorls" + std::to_string(int(t1)) + ".jpg");
    EXPECT_TRUE(fs::exists(*S->imagename));
    EXPECT_EQ(S->f.value_or(""), "y");
    gdImageDestroy(S->Im);
    S->Im = nullptr;
  }
  std::string log;
  // Viewers may write late, so poll up to 60 times 50 ms, about three seconds, until both lines
  // fit.
  for (int k = 0; k < 60; ++k) {
    log = readFile("viewer.log");
    if (log.size() >= std::string("shots/vorls1.jpg\nshots/vorls51.jpg\n").size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Viewers run side by side; compare as a set of lines.
  EXPECT_TRUE(log == "shots/vorls1.jpg\nshots/vorls51.jpg\n" || log == "shots/vorls51.jpg\nshots/vorls1.jpg\n")
      << log;
}

}  // namespace

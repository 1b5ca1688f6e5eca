// Saving and showing in this process: the screen-saver viewer rhythm and the
// viewer batch files, in a temporary working folder.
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
    setenv("PATH", (dir + "/bin:" + oldPath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    fs::current_path(old);
    if (!HasFailure()) fs::remove_all(dir);
  }
  std::string dir, oldPath;
  fs::path old;
};

TEST_F(InFolder, ScreenSaverShowsImageEightBackAtNineModuloFifty) {
  fs::create_directories("shots");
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
  for (int k = 0; k < 60; ++k) {
    log = readFile("viewer.log");
    if (log.size() >= std::string("shots/vorls1.jpg\nshots/vorls51.jpg\n").size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Viewers run side by side; compare as a set of lines.
  EXPECT_TRUE(log == "shots/vorls1.jpg\nshots/vorls51.jpg\n" || log == "shots/vorls51.jpg\nshots/vorls1.jpg\n")
      << log;
}

TEST_F(InFolder, ViewerBatchFiles) {
  auto S = std::make_unique<DrawState>();
  S->arg = {"vorl", "screen"};
  S->dS = "/";
  WriteViewerBatch(*S);
  EXPECT_FALSE(fs::exists("vorlimg.bat")) << "no batch files where the separator is /";

  S->dS = "\\";
  WriteViewerBatch(*S);
  EXPECT_EQ(readFile("vorlimg.bat"), "%1");
  EXPECT_EQ(S->batchpath, "start vorlimg.bat");

  S->ImageView = "C:\\PF\\Windows Photo Viewer\\PhotoViewer.dll";
  WriteViewerBatch(*S);
  EXPECT_EQ(readFile("vorlimg.bat"),
            "for %%I in (\"%1\") do set image=%%~sI\n"
            "for %%I in (\"C:\\PF\\Windows Photo Viewer\\PhotoViewer.dll\") do start "
            "%SystemRoot%\\system32\\rundll32.exe %%~sI, ImageView_Fullscreen %image%\n"
            "exit");

  setenv("ProgramFiles", "C:\\PF", 1);
  S->arg = {"vorl", "5", "100", "30", "4", "animgif"};
  WriteAnimBatch(*S);
  EXPECT_EQ(readFile("images\\vorlanim.bat"),
            "@echo off\n"
            "for %%I in (\"%1\") do set image=%%~sI\n"
            "if not exist \"%ProgramFiles%\\Internet Explorer\\iexplore.exe\" goto MPLAYER\n"
            "for %%I in (\"%ProgramFiles%\\Internet Explorer\\iexplore.exe\") do start  %%~sI %image%\n"
            "goto END\n"
            ":MPLAYER\n"
            "for %%I in (\"C:\\PF\\Windows Media Player\\*player.exe\") do start %%~sI %image%\n"
            ":END\n"
            "@echo on\n");
  EXPECT_EQ(S->ImageView.value_or(""), "\"C:\\PF\\Windows Media Player\\*player.exe\"");

  S->arg = {"vorl", "5", "100", "30", "4", "animgif", "qt"};
  S->screensaver = true;
  WriteAnimBatch(*S);
  EXPECT_EQ(readFile("images\\vorlanim.bat"),
            "@echo off\n"
            "for %%I in (\"%1\") do set image=%%~sI\n"
            "if not exist \"%ProgramFiles%\\QuickTime\\QuickTimePlayer.exe\" goto IE\n"
            "for %%I in (\"%ProgramFiles%\\QuickTime\\QuickTimePlayer.exe\") do start %%~sI %image%\n"
            "goto END\n"
            ":IE\n"
            "for %%I in (\"C:\\PF\\Windows Media Player\\*player.exe\") do start %%~sI /fullscreen %image%\n"
            ":END\n"
            "@echo on\n");
  unsetenv("ProgramFiles");
}

}  // namespace

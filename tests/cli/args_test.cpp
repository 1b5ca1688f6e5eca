#include <algorithm>
#include <cmath>
#include <fstream>

#include "methods/vorlfunc.hpp"
#include "tests/cli/cli_support.hpp"

using Args = std::vector<std::string>;

TEST_F(CliTest, CanvasSizeForms) {
  struct Case {
    std::string a1;
    std::optional<double> size, yh;
    double t;
    std::string par1;
  };
  const Case cases[] = {
      {"scr1080p100", 1440, 1080, 100, "100"},
      {"scr720p5", 1024, 768, 5, "5"},
      {"SCR1500P7", 2048, 1536, 7, "7"},
      {"scr1920I2717", 1920, 1440, 2717, "2717"},
      {"SCR", 1024, 768, 1, ""},
      {"scrI2717", 1024, 768, 2717, "2717"},  // no width before the "I"
      {"LOOPSCR", 1024, 768, 1, "LOOP"},
      {"screen1920i5", 1920, 1440, 5, "5"},  // the number right before the "I"
      {"scrEEN800I", 1024, 768, 1, "LOOP"},   // nothing after the "I"
      {"5", std::nullopt, std::nullopt, 5, "5"},
  };
  for (const Case& c : cases) {
    auto S = run({c.a1, "100", "20", "4", "64"});
    SCOPED_TRACE(c.a1);
    EXPECT_EQ(S->screensize, c.size);
    EXPECT_EQ(S->yh, c.yh);
    EXPECT_EQ(S->t, c.t);
    EXPECT_EQ(S->par1, c.par1);
  }
  // A size word inside SCREEN keeps the screen saver.
  auto S = run({"screen1920i5"});
  EXPECT_TRUE(bool(S->screensaver));
  EXPECT_FALSE(bool(S->loop));
  EXPECT_EQ(S->t1, 5);
  S = run({"scr1080p100", "100", "20", "4", "64"});
  EXPECT_EQ(S->cyclenum, 64);
  EXPECT_TRUE(bool(S->cyclefull));
  EXPECT_EQ(S->colorR, 64);
}

TEST_F(CliTest, CanvasThatCannotBeAllocatedStopsWithMessage) {
  for (const char* a : {"scr99999999I1850", "scr-5I1850", "scr0I1850"}) {
    try {
      run({a});
      ADD_FAILURE() << a << " was accepted";
    } catch (const VorlError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot be allocated"), std::string::npos) << e.what();
    }
  }
}

TEST_F(CliTest, HelpEndsWithStatusZero) {
  for (const char* a : {"-h", "/H", "scr-H"}) {
    try {
      run({a});
      ADD_FAILURE() << a;
    } catch (const VorlExit& e) {
      EXPECT_EQ(e.status, 0);
    }
  }
  // The usage names the program and every option the README documents.
  const std::string u = kUsage;
  EXPECT_EQ(u.rfind("usage: vorl ", 0), 0u);
  for (const char* gone : {"vorlrun", "patern"}) EXPECT_EQ(u.find(gone), std::string::npos) << gone;
  // Option words of the usage, cut where a value or a choice begins.
  const char* cut = "=[:(|<0123456789";
  std::vector<std::string> keys;
  for (size_t p = u.find(" -"); p != std::string::npos; p = u.find(" -", p + 1)) {
    size_t e = u.find_first_of(cut, p + 2);
    keys.push_back(u.substr(p + 1, std::min(e, u.find_first_of(" \n", p + 1)) - p - 1));
  }
  auto documented = [&](const std::string& k) {
    for (const std::string& key : keys)
      if (k == key || (key.size() >= 6 && k.rfind(key, 0) == 0)) return true;
    return false;
  };
  std::ifstream readme(VORL_SOURCE_DIR "/README.md");
  std::string line;
  bool inOptions = false;
  int checked = 0;
  while (std::getline(readme, line)) {
    if (line.rfind("Options (", 0) == 0) inOptions = true;
    else if (inOptions && line.rfind("## ", 0) == 0) break;
    if (!inOptions || line.rfind("    ", 0) != 0) continue;
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      if (w[0] != '-' || w.size() < 3) continue;
      std::string key = w.substr(0, w.find_first_of(cut, 1));
      if (w.rfind("-c:", 0) == 0) key = "-c";
      EXPECT_TRUE(documented(key)) << key << " from " << w;
      ++checked;
    }
  }
  EXPECT_GT(checked, 20);
}

TEST_F(CliTest, MethodLoopsUpAndDown) {
  struct Case {
    std::string a1;
    double t1, tloop;
    std::vector<double> methods;  // t of the first images
  };
  const Case cases[] = {
      {"LOOP", 0, 1, {1, 2, 3}},
      {"loop500", 499, 1, {500, 501}},
      {"LOOP-3", 4, -1, {3, 2, 1}},
      {"LOOP-500", 501, -1, {500, 499}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a1);
    auto S = run({c.a1, "100", "20", "4"});
    EXPECT_TRUE(bool(S->loop));
    EXPECT_EQ(S->par1, "LOOP");
    EXPECT_EQ(S->t1, c.t1);
    EXPECT_EQ(S->tloop, c.tloop);
    for (double m : c.methods) {
      ParMethod(*S);
      EXPECT_EQ(S->t, m);
    }
  }
  // LOOP0 asks for the method once.
  auto S = run({"LOOP0", "100", "20", "4"});
  answers("abc\n17\n");
  ParMethod(*S);
  EXPECT_EQ(S->t, 17);
  EXPECT_EQ(S->t1, 0);
}

TEST_F(CliTest, UserFormulaAndMethodNumber) {
  struct Case {
    std::string a1;
    double t;
    std::optional<double> usr;
  };
  const Case cases[] = {{"user3", 2700, 3}, {"USER", 2700, 1}, {"1850", 1850, std::nullopt}};
  for (const Case& c : cases) {
    auto S = run({c.a1, "100", "20", "4"});
    EXPECT_EQ(S->t, c.t) << c.a1;
    EXPECT_EQ(S->UsrFunN, c.usr) << c.a1;
  }
}

TEST_F(CliTest, ColourPatternForms) {
  struct Case {
    std::string a5;
    double colorR;
    std::optional<double> rb, re, rc;
    double rd, rdc, toIr;
    std::optional<double> rm;
    double rmLoop;
    std::string arg5;  // argument 5 afterwards
  };
  const std::optional<double> no;
  const Case cases[] = {
      {"100:104", 64, 99, 104, 1, 0, 0, 0, no, 0, "100:104"},
      {"104:100", 64, 105, 100, -1, 0, 0, 0, no, 0, "104:100"},
      {"50:abc", 64, 49, 256, 1, 0, 0, 0, no, 0, "50:abc"},
      {"50:toimage", 50, no, 256, 0, 0, 0, 5, no, 0, "50:toimage"},
      {"50:toimage1", 50, 49, 256, 1, 0, 0, 1, no, 0, "50:toimage1"},
      {"64;10", 64, no, no, no, 10, 0, 0, no, 0, "64"},
      {"64;99", 64, no, no, no, 64, 0, 0, no, 0, "64"},  // a shift is limited to the pattern
      {"64;loop", 64, no, no, no, 1, 1, 0, no, 0, "64;loop"},
      {"64;-loop", 64, no, no, no, 64, -1, 0, no, 0, "64;-loop"},
      {";loop", 64, 32, 257, 1, 1, 1, 0, no, 0, "33:257"},
      {"70+100", 70, no, no, no, 0, 0, 0, 100, 0, "70+100"},
      {"70+", 70, no, no, no, 0, 0, 0, 71, 0, "70+"},
      {"70+100loop", 70, no, no, no, 0, 0, 0, 99, 1, "70+100loop"},
      {"70+loop", 70, no, no, no, 0, 0, 0, 70, 1, "70+loop"},
      {"77", 77, no, no, no, 0, 0, 0, no, 0, "77"},
      {"abc", 64, no, no, no, 0, 0, 0, no, 0, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a5);
    auto S = run({"1850", "100", "20", "4", c.a5});
    EXPECT_EQ(S->colorR, c.colorR);
    EXPECT_EQ(S->ColorRb, c.rb);
    EXPECT_EQ(S->ColorRe, c.re);
    EXPECT_EQ(S->ColorRc, c.rc);
    EXPECT_EQ(S->ColorRd, c.rd);
    EXPECT_EQ(S->ColorRdc, c.rdc);
    EXPECT_EQ(S->colorToIr, c.toIr);
    EXPECT_EQ(S->ColorRm, c.rm);
    EXPECT_EQ(S->ColorRmLoop, c.rmLoop);
    EXPECT_EQ(argsAt(*S, 5), c.arg5);
  }
  auto S = run({"1850", "100", "20", "4", "64;x"});
  EXPECT_GE(S->ColorRd, 1);
  EXPECT_LE(S->ColorRd, 64);
}

TEST_F(CliTest, DiameterAndRadiusLoops) {
  struct Case {
    Args a;
    std::vector<double> xs;
  };
  const Case cases[] = {
      {{"2717", "loop50m"}, {50, 49, 48}},
      {{"2717", "loop50m", "20", "6"}, {50, 47, 44}},
      {{"2717", "loop60"}, {60, 61, 62}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.size());
    auto S = run(c.a);
    EXPECT_EQ(S->par2, "LOOP");
    EXPECT_TRUE(bool(S->loop));
    EXPECT_EQ(S->x_0, c.xs[0]);
    for (double x : c.xs) {
      ParMethod(*S);
      ParDiameter(*S);
      EXPECT_EQ(S->x, x);
      EXPECT_EQ(S->r1, 2 * x);
    }
  }
  struct Start {
    Args a;
    double x1, y1, tloop, t1, stepd2, stepd3;
  };
  const Start starts[] = {
      {{"5", "LOOP", "30"}, 45, 5, 1, 0, 1, 1},  // 30 + 4, raised to 45
      {{"5", "loop", "abc"}, 49, 5, 1, 0, 1, 1},
      {{"5", "loop10"}, 45, 5, 1, 0, 1, 1},     // curves start at 45
      {{"1850", "loop10"}, 10, 5, 1, 0, 1, 1},  // fractals keep it
      {{"5", "loop400"}, 250, 5, 1, 0, 1, 1},
      {{"5", "LOOP100REV"}, 100, 5, -1, 101, 1, 1},
      {{"5", "100", "loop20m"}, 100, 20, 1, 0, 1, -1},
      {{"5", "100", "loop99"}, 100, 97, 1, 0, 1, 1},  // at most x1 - 3
      {{"5", "random", "random"}, 45, 5, 1, 0, 1, 1},
  };
  for (const Start& c : starts) {
    SCOPED_TRACE(c.a[1] + " " + (c.a.size() > 2 ? c.a[2] : ""));
    auto S = run(c.a);
    EXPECT_EQ(S->x1, c.x1);
    EXPECT_EQ(S->y1, c.y1);
    EXPECT_EQ(S->tloop, c.tloop);
    EXPECT_EQ(S->t1, c.t1);
    EXPECT_EQ(S->stepd2, c.stepd2);
    EXPECT_EQ(S->stepd3, c.stepd3);
    EXPECT_TRUE(bool(S->loop));
  }
}

TEST_F(CliTest, StepDivision) {
  struct Case {
    std::string a4;
    double s;
    std::optional<double> div;
    std::string arg4;
    std::vector<double> steps;
  };
  const Case cases[] = {
      {"1/10", 1, 10, "10", {1, 0.1, 0.01, 0.001, 1e-4, 1e-5, 1e-5}},
      {"/3", 2, 3, "6", {2, 2 / 3.0}},
      {"4/x", 4, std::nullopt, "4/x", {4, 4}},
      {"8/0", 8, std::nullopt, "8/0", {4, 4}},  // no division by 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a4);
    auto S = run({"5", "100", "20", c.a4});
    EXPECT_EQ(S->s, c.s);
    EXPECT_EQ(S->stepDiv, c.div);
    EXPECT_EQ(argsAt(*S, 4), c.arg4);
    for (double s : c.steps) {
      ParStep(*S);
      EXPECT_NEAR(S->s, s, 1e-12 * s);
    }
  }
}

TEST_F(CliTest, MergedListFromArgsFile) {
  std::string text;
  for (int n = 1; n <= 40; ++n) text += "L" + std::to_string(n) + "\r\n";
  writeFile(dir + "/args.txt", text);
  auto S = run({"1850", "100", "20", "4", "64", "ARGSFROMFILE"});
  EXPECT_TRUE(bool(S->argsfromfile));
  EXPECT_EQ(argsAt(*S, 1), "1850");
  EXPECT_EQ(argsAt(*S, 5), "64");
  EXPECT_EQ(argsAt(*S, 6), "ARGSFROMFILE");
  EXPECT_EQ(argsAt(*S, 7), "L7");
  EXPECT_EQ(argsAt(*S, 40), "L40");
  // The marker as next-to-last argument, in any case.
  S = run({"5", "-argsfromfile", "debug"});
  EXPECT_EQ(argsAt(*S, 2), "-argsfromfile");
  EXPECT_EQ(argsAt(*S, 4), "L4");
  EXPECT_TRUE(bool(S->DebugInfo));
  // Without the marker the file is read only when there is no first argument.
  S = run({"5"});
  EXPECT_FALSE(bool(S->argsfromfile));
  EXPECT_EQ(argsAt(*S, 2), std::nullopt);
  writeFile(dir + "/args.txt", "7\n100\n");
  S = run({}, false);
  EXPECT_EQ(argsAt(*S, 1), "7");
  EXPECT_EQ(argsAt(*S, 2), "100");
  EXPECT_EQ(argsAt(*S, 3), std::nullopt);
  EXPECT_EQ(S->t, 7);
}

// A split run hands its workers a file of its own, named by the marker; the
// marker names no other file ("args.txt" is read instead).
TEST_F(CliTest, MarkerNamesTheRunsOwnArgumentsFile) {
  writeFile(dir + "/args.txt", "U1\nU2\nU3\nU4\nU5\nU6\nU7\n");
  writeFile(dir + "/args-4711.txt", "W1\nW2\nW3\nW4\nW5\nW6\nW7\n");
  writeFile(dir + "/other.txt", "O1\nO2\nO3\nO4\nO5\nO6\nO7\n");
  struct Case {
    std::string marker, want7;
  } cases[] = {
      {"-argsfromfile=args-4711.txt", "W7"},
      {"-ARGSFROMFILE=args-4711.txt", "W7"},
      {"-argsfromfile", "U7"},
      {"-argsfromfile=other.txt", "U7"},
      {"-argsfromfile=args-47x1.txt", "U7"},
      {"-argsfromfile=../args-4711.txt", "U7"},
      {"-argsfromfile=args-.txt", "U7"},
  };
  for (const auto& c : cases) {
    auto S = run({"1850", "100", "20", "4", "64", c.marker, "-part2"});
    EXPECT_TRUE(bool(S->argsfromfile)) << c.marker;
    EXPECT_EQ(argsAt(*S, 7), "-part2") << c.marker;
    S = run({"1850", "100", "20", "4", "64", c.marker});
    EXPECT_EQ(argsAt(*S, 7), c.want7) << c.marker;
  }
}

TEST_F(CliTest, Favourites) {
  writeFile(dir + "/favorite.lst", "5 100 30\n1850 120 40\n\n17 60\n 20 x 9 9");
  auto S = run({"screen"});
  EXPECT_EQ(S->favNum, 3);
  EXPECT_EQ(S->favPar[2][0], 1850);
  EXPECT_EQ(S->favPar[3][2], 20);
  EXPECT_TRUE(bool(S->screensaver));
  EXPECT_EQ(S->cyclenum, 900);
  EXPECT_EQ(S->par1, "LOOP");
  // Named after the program, written under the working folder's images.
  EXPECT_EQ(S->imagepath, "images/vorl.jpg");
  EXPECT_EQ(S->imagename, "images/vorls1.jpg");
  EXPECT_EQ(S->screensize, 1024);
  // Every second image draws a favourite, the others a random method not yet drawn.
  int favourites = 0;
  for (int n = 1; n <= 6; ++n) {
    ParMethod(*S);
    if (std::fmod(S->t1, 2) == 0 && S->t1 / 2 <= 3) {
      EXPECT_GT(S->favCur, 0);
      favourites += S->favCur > 0;
    } else {
      EXPECT_EQ(S->favCur, 0);
      EXPECT_FALSE(S->t >= 1798 && S->t <= 1808);
    }
    EXPECT_GE(S->t, 1);
    EXPECT_LE(S->t, 2800);
  }
  EXPECT_GE(favourites, 2);
  S = run({"SCREEN2717", "100", "30", "4", "dir", "/tmp/shots"});
  EXPECT_FALSE(bool(S->loop));
  EXPECT_EQ(S->t, 2717);
  EXPECT_EQ(S->imagepath, "/tmp/shots/vorl.jpg");
}

TEST_F(CliTest, WindowEdges) {
  struct Case {
    std::optional<std::string> text;
    double base, inc, xmzi;
  };
  const Case cases[] = {
      {std::nullopt, 0, 0, 20}, {"abc", 0, 0, 20},         {"0.5", 0.5, 0, 20},
      {"0.5:0.1", 0.4, 0.1, 20}, {"1:zoomin", 1 - 0.05, 0.05, 20},
      {"1:zoomin10", 0.9, 0.1, 10}, {"-parx:3", 0, 0, 20},
  };
  for (const Case& c : cases) {
    DrawState S;
    DigPar d = SubDigPar(S, c.text);
    SCOPED_TRACE(c.text.value_or("absent"));
    EXPECT_DOUBLE_EQ(d.base, c.base);
    EXPECT_DOUBLE_EQ(d.inc, c.inc);
    EXPECT_EQ(S.xmzi, c.xmzi);
  }
  auto S = run({"1850", "100", "20", "4", "64", "0.5:zoomin", "0.25", "-0.5", "x"});
  EXPECT_DOUBLE_EQ(S->xms, (3.25 - S->xmb + S->xm2b) / 20);
  EXPECT_DOUBLE_EQ(S->xm2s, -S->xms);
  EXPECT_DOUBLE_EQ(S->ymb, 0.25);
  EXPECT_DOUBLE_EQ(S->xm2b, -0.5);
  EXPECT_EQ(S->ym2b, 0);
}

TEST_F(CliTest, RotationWordAndModeWord) {
  auto S = run({"5", "100", "20", "4", "rot35"});
  EXPECT_EQ(S->roty, 35);
  EXPECT_TRUE(bool(S->flat_rot));
  EXPECT_EQ(S->spinPar, "rot35");
  EXPECT_EQ(S->optionS, 5);
  S = run({"5", "100", "20", "4", "gl", "spin3"});
  EXPECT_EQ(S->optionS, 7);
  S = run({"5", "100", "20", "4", "animgif"});
  EXPECT_EQ(S->optionS, 6);
  EXPECT_EQ(S->colorR, 99);
  EXPECT_FALSE(S->ImageView.has_value());
  EXPECT_EQ(S->cyclenum, 1100);
  EXPECT_FALSE(bool(S->cyclefull));
}

TEST_F(CliTest, PromptsReadUntilInRange) {
  // Interactive: no first argument, no args.txt.
  auto S = run({}, false);
  answers("0\n3000\n12\nabc\n30\n100\n40\n");
  testing::internal::CaptureStdout();
  VorlParArgs(*S);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(S->t, 12);
  EXPECT_EQ(S->x, 100);  // 30 is out of range
  EXPECT_EQ(S->y, 40);
  EXPECT_EQ(S->r1, 200);
  EXPECT_EQ(S->l, 80);
  EXPECT_EQ(S->s, 1);
  EXPECT_NE(out.find("interactive mode."), std::string::npos);
  EXPECT_NE(out.find("enter method from 1 to 2800 - "), std::string::npos);
  EXPECT_NE(out.find("enter diameter from 45 to 250 - "), std::string::npos);
  EXPECT_NE(out.find("enter radius from 2 to 97 - "), std::string::npos);
  // End of input ends the run instead of asking again.
  S = run({}, false);
  answers("0\n");
  EXPECT_THROW(ParMethod(*S), VorlError);
  // A fractal with arguments 2 and 3 takes them unchecked; argument 4 absent gives 5.
  S = run({"1850", "3", "1"});
  VorlParArgs(*S);
  EXPECT_EQ(S->x, 3);
  EXPECT_EQ(S->y, 1);
  EXPECT_EQ(S->s, 5);
  EXPECT_TRUE(bool(S->fract));
}

TEST_F(CliTest, WindowsViewerBatchFiles) {
  auto runWin = [&](const std::vector<std::string>& a) {
    auto S = std::make_unique<DrawState>();
    S->arg = {"C:\\tools\\vorl.exe"};
    S->arg.insert(S->arg.end(), a.begin(), a.end());
    startupArgs(*S);  // dS keeps its start value, a backslash
    return S;
  };
  auto S = runWin({"screen"});
  EXPECT_EQ(S->imagepath, "images\\vorl.jpg");
  EXPECT_EQ(S->batchpath, "start vorlimg.bat");
  EXPECT_EQ(readFile(dir + "/vorlimg.bat"), "%1");  // no viewer found here
  S = runWin({"5", "100", "20", "4", "animgif"});
  EXPECT_EQ(S->colorR, 99);
  EXPECT_EQ(S->batchpath, "images\\vorlanim.bat");
  EXPECT_EQ(readFile(dir + "/images\\vorlanim.bat"),
            "@echo off\n"
            "for %%I in (\"%1\") do set image=%%~sI\n"
            "if not exist \"%ProgramFiles%\\Internet Explorer\\iexplore.exe\" goto MPLAYER\n"
            "for %%I in (\"%ProgramFiles%\\Internet Explorer\\iexplore.exe\") do start  %%~sI %image%\n"
            "goto END\n"
            ":MPLAYER\n"
            "for %%I in (\"\\Windows Media Player\\*player.exe\") do start %%~sI %image%\n"
            ":END\n"
            "@echo on\n");
  S = runWin({"5", "100", "20", "4", "animgif", "qt"});
  std::string bat = readFile(dir + "/images\\vorlanim.bat");
  EXPECT_NE(bat.find("QuickTimePlayer.exe\" goto IE\n"), std::string::npos);
  EXPECT_EQ(bat.find("iexplore"), std::string::npos);
}

TEST_F(CliTest, ScreenSaverDrawsOnlyMethodsThatHaveAnOperation) {
  auto S = run({"screen"});
  loadCatalogue(*S);
  ASSERT_FALSE(S->abssis.has(2720));
  double missing = 0;
  testing::internal::CaptureStdout();
  for (int n = 0; n < 2000 && !missing; ++n) {
    ParMethod(*S);
    if (!S->abssis.has(static_cast<int>(S->t))) missing = S->t;
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(missing, 0) << "drew method " << missing << ", which has no x operation";
}

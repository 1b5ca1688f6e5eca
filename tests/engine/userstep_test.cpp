// Failed points of the image pass: a user step that raises an error, an
// operation that fails. The first failure of each image is printed with its
// message; an image whose every point failed ends the run with it.
#include <gd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/draw.hpp"
#include "engine/pass_inline.hpp"
#include "host/output.hpp"
#include "tests/test_support.hpp"

namespace {

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// ---- the pass with stand-in operations ----------------------------------------------

// The x operation: column e0, count 5; a step failure when zd is set, an
// operation failure when zed is set.
double standInX(DrawState& S) {
  S.colorf = 5;
  if (S.zd > 0 && !bool(S.stepFail)) {
    S.stepErr = "UserFractal[1]: userfunc.lua:1: boom " + std::to_string(static_cast<int>(S.it));
    S.stepFail = true;
  }
  if (S.zed > 0) S.opfail = "no such step";
  return S.e0;
}
double standInY(DrawState& S) { return 10; }

struct Pass {
  std::unique_ptr<DrawState> S = std::make_unique<DrawState>();
  gdImagePtr im = gdImageCreateTrueColor(60, 40);
  Pass() {
    S->dS = "/";
    S->arg = {"vorl", "2700", "100", "20", "2", "64", "x"};
    S->Im = im;
    S->abssis.resize(2800);
    S->yord.resize(2800);
    S->t = 2700;
    S->abssis.set(2700, standInX);
    S->yord.set(2700, standInY);
    S->fract = true;
    S->screensize = 1440;
    S->maxiter = 64;
    S->colorA.assign(65, gdTrueColor(0, 200, 0));
    S->step = 1;
    S->rotcycle = 1e9;
  }
  ~Pass() {
    gdImageDestroy(im);
    S->Im = nullptr;
  }
  // One image: `rows` rows of `cols` points; failing(row, col) picks the
  // points whose step (kind 1) or operation (kind 2) fails. The stdout of the
  // image and whether its end stopped the run (with the message).
  template <class F>
  std::string image(int rows, int cols, F failing, std::string* stop) {
    testing::internal::CaptureStdout();
    for (int r = 0; r < rows; ++r) {
      S->it = 0;
      VorlImage(*S);
      for (int c = 0; c < cols; ++c) {
        const int kind = failing(r, c);
        S->zd = kind == 1;
        S->zed = kind == 2;
        S->e0 = c;
        VorlCycle(*S);
        S->it += 1;
      }
    }
    try {
      FailedPointsEnd(*S);
    } catch (const VorlError& e) {
      *stop = e.what();
    }
    S->z = 0;
    return testing::internal::GetCapturedStdout();
  }
};

TEST(FailedPoints, FirstFailureOfEachImageIsPrintedAndAllFailedStopsTheRun) {
  Pass P;
  // 1. Some points fail: one line, for the first of them; the run goes on and
  // the good points are drawn.
  std::string stop;
  std::string out = P.image(3, 8, [](int r, int c) { return r == 1 && c >= 2 ? 1 : 0; }, &stop);
  EXPECT_EQ(stop, "");
  EXPECT_EQ(count(out, " err: "), 1u) << out;
  EXPECT_NE(out.find("2,2 5: step err: UserFractal[1]: userfunc.lua:1: boom 2\n"), std::string::npos) << out;
  EXPECT_EQ(gdImageGetPixel(P.im, 3, 10), gdTrueColor(0, 200, 0));
  // 2. Every point fails, steps and operations: again one line (the counts
  // start anew with the image), and the run ends with the first failure.
  out = P.image(2, 5, [](int r, int c) { return r == 0 && c == 0 ? 2 : 1; }, &stop);
  EXPECT_EQ(count(out, " err: "), 1u) << out;
  EXPECT_NE(out.find("1,0 5: value err: no such step,10\n"), std::string::npos) << out;
  EXPECT_EQ(stop, "method 2700 failed at every point of the image: value err: no such step,10");
  // 3. The next image starts with clean counts: one good point is enough.
  stop.clear();
  out = P.image(2, 5, [](int r, int c) { return r == 1 && c == 4 ? 0 : 1; }, &stop);
  EXPECT_EQ(stop, "");
  EXPECT_EQ(count(out, " err: "), 1u) << out;
  EXPECT_NE(out.find(": step err: UserFractal[1]: userfunc.lua:1: boom 0\n"), std::string::npos) << out;
}

// ---- the program with a user file -----------------------------------------------

struct UserCase {
  const char* what;
  const char* userfile;
  int status;
  const char* said;  // in the run's output (both streams)
};

TEST(FailedPoints, UserStepErrorsReachTheUser) {
  const UserCase cases[] = {
      {"every point fails", "UserFractal[1] = function() error('uf boom') end\n", 1,
       "method 2700 failed at every point of the image: step err: UserFractal[1]: "},
      {"the right half fails",
       "UserFractal[1] = function()\n"
       "  if c0 > 0.5 then error('half boom') end\n"
       "  cz = c_add(c_mul(cz, cz), cc)\n"
       "end\n",
       0, ": step err: UserFractal[1]: "},
      {"no user step 5", "", 1, "user step 5 is missing: define UserFractal[5] in userfunc.lua"},
  };
  for (const UserCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = makeTempDir("userstep");
    writeFile(dir + "/userfunc.lua", c.userfile);
    const char* method = std::string(c.what) == "no user step 5" ? "user5" : "user1";
    RunResult r = runVorl(dir, {method, "5", "57", "2/3", "8", "x"}, "", 60);
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, c.status) << all;
    EXPECT_NE(all.find(c.said), std::string::npos) << all;
    EXPECT_LE(count(r.out, " err: "), 1u) << r.out;
    if (c.status == 1) {
      EXPECT_EQ(count(r.err, "\n"), 1u) << "one message line: " << r.err;
    } else {
      EXPECT_NE(all.find("half boom"), std::string::npos) << all;
    }
    if (std::string(c.said).find("UserFractal[1]") != std::string::npos && c.status == 1) {
      EXPECT_NE(r.err.find("uf boom"), std::string::npos) << r.err;
    }
    std::filesystem::remove_all(dir);
  }
}

// The userfunc.lua that comes with the program (next to it) has steps 2 and
// 3, so the README's user2 and user3 draw in a fresh folder.
TEST(ShippedUserFile, ExampleStepsDraw) {
  for (const char* method : {"user2", "user3"}) {
    SCOPED_TRACE(method);
    const std::string dir = makeTempDir("userstep-shipped");
    RunResult r = runVorl(dir, {method, "100", "20", "4", "64", "x", "-seed=2"}, "", 120);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Img im = readImageFile(dir + "/images/vorl1.jpg");
    ASSERT_TRUE(im) << r.out << r.err;
    // Not one flat colour: the step escapes at some points and not at others.
    int first = gdImageGetTrueColorPixel(im.get(), gdImageSX(im.get()) / 2, 100), other = 0;
    for (int y = 30; y < 400; y += 3)
      for (int x = 10; x < gdImageSX(im.get()) - 10; x += 3)
        if (gdImageGetTrueColorPixel(im.get(), x, y) != first) ++other;
    EXPECT_GT(other, 100);
    std::filesystem::remove_all(dir);
  }
}

}  // namespace

// Images carry their recipe: an image copied to another folder and drawn
// again there with "vorl again" gives the same pixels; "vorl recipe" prints
// it for a shell; bad recipes are refused by name and nothing in a recipe
// ever runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gd.h>

#include "tests/test_support.hpp"

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

namespace {

// The recipe of a JPEG (its COM segment) or PNG (its tEXt chunk "vorlgraf"),
// read here without the program's reader.
std::string plainRecipe(const std::string& path) {
  const std::string f = readFile(path);
  if (f.size() > 8 && f.compare(1, 3, "PNG") == 0) {
    for (size_t p = 8; p + 12 <= f.size();) {
      const size_t n = (size_t(uint8_t(f[p])) << 24) | (uint8_t(f[p + 1]) << 16) | (uint8_t(f[p + 2]) << 8) |
                       uint8_t(f[p + 3]);
      if (f.compare(p + 4, 4, "tEXt") == 0 && f.compare(p + 8, 9, std::string("vorlgraf\0", 9)) == 0)
        return f.substr(p + 17, n - 9);
      p += 12 + n;
    }
    return "";
  }
  for (size_t p = 2; p + 4 <= f.size() && uint8_t(f[p]) == 0xFF;) {
    const uint8_t m = uint8_t(f[p + 1]);
    const size_t len = uint8_t(f[p + 2]) * 256 + uint8_t(f[p + 3]);
    if (m == 0xDA) break;
    if (m == 0xFE && f.compare(p + 4, 9, "vorlgraf ") == 0) return f.substr(p + 4, len - 2);
    p += 2 + len;
  }
  return "";
}

bool has(const std::string& s, const std::string& key) { return s.find(key) != std::string::npos; }

// The newest JPEG under images/ whose recipe holds `mark`.
std::string imageWith(const std::string& dir, const std::string& mark) {
  std::string best;
  fs::file_time_type when{};
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir + "/images", ec)) {
    const std::string p = e.path().string();
    if (e.path().extension() != ".jpg" || !has(plainRecipe(p), mark)) continue;
    if (best.empty() || e.last_write_time() >= when) {
      best = p;
      when = e.last_write_time();
    }
  }
  return best;
}

struct Folders {
  TempDir dir{"again"};
  std::string a = dir.path + "/a", b = dir.path + "/b";
  Folders() {
    fs::create_directory(a);
    fs::create_directory(b);
    setenv("POCL_CACHE_DIR", (dir.path).c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir.path).c_str(), 1);
  }
};

}  // namespace

// One image of each kind, drawn, copied to a fresh folder and drawn again
// there from nothing but the copy: the same pixels.
TEST(Again, DrawsTheSamePixelsInAnotherFolder) {
  const struct Case {
    const char* label;
    Words run;
    std::string mark;     // picks the image (its recipe holds this)
    std::string compare;  // the PNG that holds the image's pixels
  } cases[] = {
      {"julia, drawn constants", {"scr240I1850", "100", "20", "2", "64", "x"}, "vorlgraf", "vorl.png"},
      {"2706 -randomfun", {"scr240I2706", "100", "20", "2", "64", "x", "-randomfun"}, "vorlgraf", "vorl.png"},
      {"curve", {"5", "100", "30", "4", "64"}, "vorlgraf", "vorl.png"},
      {"curve, no pattern", {"5", "100", "30", "4"}, "vorlgraf", "vorl.png"},
      {"curve, colour seeds", {"7", "120", "35", "4", "235"}, "vorlgraf", "vorl.png"},
      {"formula", {"scr240I1850", "100", "20", "2", "64", "x", "-cl:z=(z*z)^2*0.5+c;", "-seed=3"}, "vorlgraf",
       "vorl.png"},
      // 57 images, methods 57 down to 1: the last is the 57th.
      {"57th image of a loop", {"scr240Iloop-57", "100", "30", "4", "64", "x"}, "-seedimage=57", "vorl.png"},
      {"colour range in a loop", {"scr240Iloop-3", "100", "30", "4", "100:104", "x"}, "-seedimage=3", "vorl.png"},
      // Diameter, palette shift and window loops: the third image.
      {"zoom loop",
       {"scr240I1850", "loop248", "20", "2", "64;loop", "-1.5:zoomin", "-1:zoomin", "1.5", "1", "-par1=0.3", "-par2=0.5"},
       "-seedimage=3", "vorl.png"},
      {"split", {"scr240I1925", "100", "20", "2", "64", "x", "-cpu4"}, "-cpu4", "images/vorl1.png"},
  };
  for (const Case& c : cases) {
    Folders f;
    RunResult first = runVorl(f.a, c.run, "", 300);
    ASSERT_EQ(first.status, 0) << c.label << first.err;
    const std::string img = imageWith(f.a, c.mark);
    ASSERT_FALSE(img.empty()) << c.label;
    const std::string recipe = plainRecipe(img);
    EXPECT_TRUE(has(recipe, " -seed=")) << c.label << ": " << recipe;
    EXPECT_FALSE(has(recipe, "loop")) << c.label << ": " << recipe;
    fs::copy_file(img, f.b + "/copy.jpg");
    RunResult again = runVorl(f.b, {"again", "copy.jpg"}, "", 300);
    ASSERT_EQ(again.status, 0) << c.label << again.err << again.out;
    EXPECT_EQ(differingPixels(f.a + "/" + c.compare, f.b + "/" + c.compare), 0) << c.label << "\n" << recipe;
    // The image drawn again carries the same recipe.
    EXPECT_EQ(plainRecipe(f.b + "/" + c.compare), plainRecipe(f.a + "/" + c.compare)) << c.label;
  }
}

TEST(Again, RecipesCarryDrawnValuesAndPartImagesTheirOwn) {
  Folders f;
  RunResult r = runVorl(f.a, {"scr240I2706", "100", "20", "2", "64", "x", "-randomfun", "-cpu4"}, "", 300);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string png = plainRecipe(f.a + "/p2.png");
  EXPECT_TRUE(has(png, "-part2")) << png;
  const std::string jpg = plainRecipe(imageWith(f.a, "vorlgraf"));
  for (const char* w : {"vorlgraf ", " -randomfun", " -par1=", " -par2=", " -par5=", " -seed=", " -seedimage=1"})
    EXPECT_TRUE(has(jpg, w)) << w << " in " << jpg;
}

// Arguments after the image take precedence: a canvas word replaces the
// canvas, a colour pattern position 5, an option the one of the same key.
TEST(Again, LaterArgumentsTakePrecedence) {
  Folders f;
  ASSERT_EQ(runVorl(f.a, {"scr240I1850", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5"}).status, 0);
  fs::copy_file(f.a + "/images/vorl1.jpg", f.b + "/v.jpg");
  RunResult r = runVorl(f.b, {"again", "v.jpg", "scr320I", "32", "-par2=0.25"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rec = plainRecipe(f.b + "/vorl.png");
  EXPECT_TRUE(has(rec, " scr320I1850 100 20 2 32 x ")) << rec;
  EXPECT_TRUE(has(rec, " -par2=0.25")) << rec;
  EXPECT_FALSE(has(rec, "-par2=0.5")) << rec;
  Img im = readImageFile(f.b + "/vorl.png");
  ASSERT_TRUE(im);
  EXPECT_EQ(gdImageSX(im.get()), 320);
}

TEST(Again, RecipePrintsAPasteableCommand) {
  Folders f;
  ASSERT_EQ(runVorl(f.a, {"scr240I1850", "100", "20", "2", "64", "x", "-cl:z=(z*z)^2+c;"}).status, 0);
  RunResult r = runVorl(f.a, {"recipe", "images/vorl1.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, " scr240I1850 100 20 2 64 x ")) << r.out;
  EXPECT_TRUE(has(r.out, " '-cl:z=(z*z)^2+c;' ")) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  // Pasted into a shell in another folder, it draws the same image.
  writeFile(f.b + "/line.sh", r.out);
  ASSERT_EQ(std::system(("cd '" + f.b + "' && sh ./line.sh > out.txt 2>&1").c_str()), 0);
  EXPECT_EQ(differingPixels(f.a + "/vorl.png", f.b + "/vorl.png"), 0);
}

// Recipes written by hand into a PNG: refused by name (status 1), or drawn;
// shell text in them is only ever an argument.
TEST(Again, BadOrHostileRecipesNeverRunAnything) {
  Folders f;
  ASSERT_EQ(runVorl(f.a, {"5", "100", "30", "4", "64", "x", "-seed=1"}).status, 0);
  const std::string png = readFile(f.a + "/vorl.png");
  // The PNG's own recipe chunk is replaced by one written here.
  auto withRecipe = [&](const std::string& text) {
    std::string out = png.substr(0, 33);
    size_t p = 33;
    while (p + 12 <= png.size()) {
      const size_t n = (size_t(uint8_t(png[p])) << 24) | (uint8_t(png[p + 1]) << 16) | (uint8_t(png[p + 2]) << 8) |
                       uint8_t(png[p + 3]);
      if (png.compare(p + 4, 4, "tEXt") != 0) out += png.substr(p, 12 + n);
      p += 12 + n;
    }
    if (text.empty()) return out;
    std::string body = "tEXtvorlgraf" + std::string(1, '\0') + text;
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : body) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    c = ~c;
    auto be = [](uint32_t v) {
      return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    return out.substr(0, 33) + be(uint32_t(body.size() - 4)) + body + be(c) + out.substr(33);
  };
  writeFile(f.b + "/keep", "");
  const struct {
    std::string file, recipe;
    int status;
    std::string says;
  } cases[] = {
      {"none.png", "", 1, "holds no recipe"},
      {"long.png", "vorlgraf 1.0 5 " + std::string(70000, '1'), 1, "64 KiB"},
      {"control.png", "vorlgraf 1.0 5 100\x1b[2J 30 4", 1, "control characters"},
      {"unclosed.png", "vorlgraf 1.0 5 \"100 30 4", 1, "not closed"},
      {"launcher.png", "vorlgraf 1.0 1850 100 20 2 64 x -cpu4 \"-c:touch pwned\"", 1, "-c:"},
      {"shell.png", "vorlgraf 1.0 5 100 30 4 64 x \"$(touch pwned)\" \";rm -f keep\" `touch pwned2`", 0, ""},
      {"formula.png", "vorlgraf 1.0 1850 100 20 2 64 x \"-cl:z=c_sin(z);os.execute('touch pwned')\"", -2, ""},
      {"version.png", "vorlgraf 0.1 5 100 30 4 64 x -seed=1", 0, "version 0.1"},
  };
  for (const auto& c : cases) {
    writeFile(f.b + "/" + c.file, withRecipe(c.recipe));
    RunResult r = runVorl(f.b, {"again", c.file}, "", 120);
    if (c.status >= 0) {
      EXPECT_EQ(r.status, c.status) << c.file << r.err;
    }
    if (!c.says.empty()) {
      EXPECT_TRUE(has(r.err + r.out, c.says)) << c.file << ": " << r.err << r.out;
    }
    if (c.status == 1) {
      EXPECT_TRUE(has(r.err, c.file)) << r.err;
    }
    EXPECT_FALSE(fs::exists(f.b + "/pwned")) << c.file;
    EXPECT_FALSE(fs::exists(f.b + "/pwned2")) << c.file;
    EXPECT_TRUE(fs::exists(f.b + "/keep")) << c.file;
  }
}

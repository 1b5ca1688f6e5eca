// Recipes stored in image files: the line's quoting and parsing, the segment,
// chunk and extension put into gd's bytes (read back here by plain readers of
// the formats, not by the program's own), and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gd.h>

#include "host/commands.hpp"
#include "host/recipe.hpp"
#include "tests/test_support.hpp"

namespace {

// ---- plain readers of the three formats ------------------------------------------

uint32_t be32(const std::string& s, size_t p) {
  return (uint32_t(uint8_t(s[p])) << 24) | (uint32_t(uint8_t(s[p + 1])) << 16) | (uint32_t(uint8_t(s[p + 2])) << 8) |
         uint8_t(s[p + 3]);
}

uint32_t crcOf(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Every COM segment of a JPEG before the scan.
std::vector<std::string> jpegComments(const std::string& f) {
  std::vector<std::string> out;
  size_t p = 2;
  while (p + 4 <= f.size() && uint8_t(f[p]) == 0xFF) {
    const uint8_t m = uint8_t(f[p + 1]);
    if (m == 0xDA || m == 0xD9) break;
    const size_t len = uint8_t(f[p + 2]) * 256 + uint8_t(f[p + 3]);
    if (m == 0xFE) out.push_back(f.substr(p + 4, len - 2));
    p += 2 + len;
  }
  return out;
}

// The text of the tEXt chunk with the keyword; every chunk's CRC checked.
std::string pngText(const std::string& f, const std::string& keyword, bool& crcOk) {
  crcOk = true;
  std::string found;
  size_t p = 8;
  while (p + 12 <= f.size()) {
    const uint32_t n = be32(f, p);
    const std::string type = f.substr(p + 4, 4);
    if (crcOf(f.substr(p + 4, 4 + n)) != be32(f, p + 8 + n)) crcOk = false;
    if (type == "tEXt") {
      const std::string data = f.substr(p + 8, n);
      const size_t z = data.find('\0');
      if (data.substr(0, z) == keyword) found = data.substr(z + 1);
    }
    if (type == "IEND") break;
    p += 12 + n;
  }
  return found;
}

// The comment extensions of a GIF before its first image.
std::vector<std::string> gifComments(const std::string& f) {
  std::vector<std::string> out;
  size_t p = 13;
  if (uint8_t(f[10]) & 0x80) p += 3u << ((uint8_t(f[10]) & 7) + 1);
  while (p + 2 <= f.size() && uint8_t(f[p]) == 0x21) {
    const uint8_t label = uint8_t(f[p + 1]);
    p += 2;
    std::string text;
    while (p < f.size() && uint8_t(f[p]) != 0) {
      const size_t n = uint8_t(f[p]);
      text += f.substr(p + 1, n);
      p += 1 + n;
    }
    ++p;
    if (label == 0xFE) out.push_back(text);
  }
  return out;
}

// ---- images --------------------------------------------------------------------------

gdImagePtr sampleImage() {
  gdImagePtr im = gdImageCreateTrueColor(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) gdImageSetPixel(im, x, y, gdTrueColor(x * 6, y * 8, (x * y) % 256));
  return im;
}

std::string encode(gdImagePtr im, ImageKind kind) {
  int size = 0;
  void* p = kind == ImageKind::jpeg  ? gdImageJpegPtr(im, &size, 100)
            : kind == ImageKind::png ? gdImagePngPtr(im, &size)
                                     : gdImageGifPtr(im, &size);
  std::string s(static_cast<char*>(p), static_cast<size_t>(size));
  gdFree(p);
  return s;
}

std::string writeRecipeFile(const std::string& path, const std::string& bytes, ImageKind kind,
                            const std::string& recipe) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_TRUE(f);
  EXPECT_TRUE(writeWithRecipe(f, kind, bytes.data(), bytes.size(), recipe));
  std::fclose(f);
  return readFile(path);
}

long differing(gdImagePtr a, gdImagePtr b) {
  if (!a || !b || gdImageSX(a) != gdImageSX(b) || gdImageSY(a) != gdImageSY(b)) return -1;
  long n = 0;
  for (int y = 0; y < gdImageSY(a); ++y)
    for (int x = 0; x < gdImageSX(a); ++x)
      if (gdImageGetTrueColorPixel(a, x, y) != gdImageGetTrueColorPixel(b, x, y)) ++n;
  return n;
}

const std::vector<std::string> kHostileArgs = {"5", "100", "30", "4", "64", "x", "$(touch pwned)", ";rm -rf ..",
                                               "-cl:z=(z*z)^2+c;", "a \"quoted\" \\ word", "", "it's"};

}  // namespace

TEST(RecipeLine, QuotedArgumentsReadBackExactly) {
  const std::string line = recipeLine(kHostileArgs);
  EXPECT_EQ(line.rfind("vorlgraf " + std::string(kVorlVersion) + " 5 100 30 4 64 x ", 0), 0u) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
  Recipe r;
  std::string err;
  ASSERT_TRUE(parseRecipe(line, r, err)) << err;
  EXPECT_EQ(r.version, kVorlVersion);
  EXPECT_EQ(r.args, kHostileArgs);
}

TEST(RecipeLine, RefusesWhatIsNoRecipe) {
  const struct {
    std::string line, says;
  } cases[] = {
      {"", "does not start"},
      {"vorlgraf", "does not start"},
      {"gdjpeg 1.0 5 100 30 4", "does not start"},
      {"vorlgraf 1.0", "no arguments"},
      {"vorlgraf 1.0 5 \"100 30", "not closed"},
      {"vorlgraf 1.0 5 10\"0 30", "inside an unquoted"},
      {"vorlgraf 1.0 5 \"100\"x", "right after a closing quote"},
      {"vorlgraf 1.0 5 100\t30", "control characters"},
      {"vorlgraf 1.0 5 100\n30", "control characters"},
      {"vorlgraf 1.0" + [] { std::string s; for (int k = 0; k < 41; ++k) s += " a"; return s; }(), "more than 40"},
      {"vorlgraf 1.0 " + std::string(kRecipeMax, 'a'), "64 KiB"},
  };
  for (const auto& c : cases) {
    Recipe r;
    std::string err;
    EXPECT_FALSE(parseRecipe(c.line, r, err)) << c.line.substr(0, 60);
    EXPECT_NE(err.find(c.says), std::string::npos) << c.line.substr(0, 60) << ": " << err;
  }
}

// The printed command line, given to a shell, gives back the very arguments
// and runs nothing of what they hold.
TEST(RecipeLine, ShellQuotingKeepsEveryArgumentWhole) {
  TempCwd cwd("recipe_shell");
  std::string line;
  for (const std::string& a : kHostileArgs) line += " " + shellQuote(a);
  writeFile("line.txt", line);
  std::FILE* p = popen("sh -c 'eval \"set -- $(cat line.txt)\"; for a; do printf \"[%s]\\n\" \"$a\"; done'", "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  std::string want;
  for (const std::string& a : kHostileArgs) want += "[" + a + "]\n";
  EXPECT_EQ(out, want);
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_EQ(shellQuote("-par1=0.5"), "-par1=0.5");
}

// JPEG, PNG and GIF: the recipe is where a plain reader of the format finds
// it, the picture decodes to the same pixels, and the program reads it back.
TEST(RecipeFile, EveryFormatCarriesTheRecipeAndKeepsItsPixels) {
  TempDir d("recipe_file");
  gdImagePtr im = sampleImage();
  const std::string recipe = recipeLine(kHostileArgs);
  for (ImageKind kind : {ImageKind::jpeg, ImageKind::png, ImageKind::gif}) {
    const std::string name = d.path + (kind == ImageKind::jpeg ? "/a.jpg" : kind == ImageKind::png ? "/a.png" : "/a.gif");
    const std::string plain = encode(im, kind);
    const std::string with = writeRecipeFile(name, plain, kind, recipe);
    if (kind == ImageKind::jpeg) {
      const auto com = jpegComments(with);
      EXPECT_NE(std::find(com.begin(), com.end(), recipe), com.end()) << "jpeg";
      EXPECT_EQ(with.substr(0, 2), "\xFF\xD8");
    } else if (kind == ImageKind::png) {
      bool crcOk = false;
      EXPECT_EQ(pngText(with, "vorlgraf", crcOk), recipe);
      EXPECT_TRUE(crcOk);
    } else {
      const auto com = gifComments(with);
      ASSERT_EQ(com.size(), 1u);
      EXPECT_EQ(com[0], recipe);
    }
    EXPECT_EQ(with.size(), plain.size() + recipe.size() +
                               (kind == ImageKind::jpeg ? 4 : kind == ImageKind::png ? 21 : 3 + (recipe.size() + 254) / 255));
    Img back = readImageFile(name);
    gdImagePtr ref = kind == ImageKind::jpeg  ? gdImageCreateFromJpegPtr(int(plain.size()), (void*)plain.data())
                     : kind == ImageKind::png ? gdImageCreateFromPngPtr(int(plain.size()), (void*)plain.data())
                                              : gdImageCreateFromGifPtr(int(plain.size()), (void*)plain.data());
    ASSERT_TRUE(back && ref);
    EXPECT_EQ(differing(back.get(), ref), 0);
    gdImageDestroy(ref);
    RecipeFromFile r = readRecipeFile(name);
    EXPECT_TRUE(r.found) << r.err;
    EXPECT_EQ(r.text, recipe);
  }
  gdImageDestroy(im);
}

TEST(RecipeFile, MissingOversizedAndForeignRecipesAreRefusedByName) {
  TempDir d("recipe_refuse");
  gdImagePtr im = sampleImage();
  const std::string png = encode(im, ImageKind::png);
  gdImageDestroy(im);
  writeFile(d.path + "/none.png", png);
  writeFile(d.path + "/text.jpg", "just some text\n");
  // A chunk longer than any recipe the program writes, made here.
  const std::string body = "tEXtvorlgraf" + std::string(1, '\0') + "vorlgraf 1.0 " + std::string(kRecipeMax, 'a');
  auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  writeFile(d.path + "/long.png", png.substr(0, 33) + be(uint32_t(body.size() - 4)) + body + be(crcOf(body)) + png.substr(33));
  // A GIF comment of another program, and no recipe after it.
  gdImagePtr g = sampleImage();
  writeRecipeFile(d.path + "/other.gif", encode(g, ImageKind::gif), ImageKind::gif, "made by someone else");
  gdImageDestroy(g);
  const struct {
    std::string file, says;
  } cases[] = {
      {"none.png", "holds no recipe"},
      {"text.jpg", "not a JPEG, PNG or GIF"},
      {"long.png", "longer than 64 KiB"},
      {"other.gif", "holds no recipe"},
      {"missing.png", "missing.png"},
  };
  for (const auto& c : cases) {
    RecipeFromFile r = readRecipeFile(d.path + "/" + c.file);
    EXPECT_FALSE(r.found) << c.file;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
  }
}

// Arguments given after the image: a canvas word takes the canvas of
// position 1, a colour pattern position 5, an option the place of the one
// with its key; anything else is added.
TEST(AgainArgs, LaterArgumentsReplaceTheirPlace) {
  using W = std::vector<std::string>;
  const W rec = {"scr240I1850", "100", "20", "2", "64", "x", "", "", "", "-seed=5", "-seedimage=3", "-par1=0.5"};
  const struct {
    W extra, want;
  } cases[] = {
      {{}, rec},
      {{"scr1500p"}, {"scr1500p1850", "100", "20", "2", "64", "x", "", "", "", "-seed=5", "-seedimage=3", "-par1=0.5"}},
      {{"scr1080p", "100:104"},
       {"scr1080p1850", "100", "20", "2", "100:104", "x", "", "", "", "-seed=5", "-seedimage=3", "-par1=0.5"}},
      {{"-par1=0.25", "-seed=9", "-fractmirror"},
       {"scr240I1850", "100", "20", "2", "64", "x", "", "", "", "-seed=9", "-seedimage=3", "-par1=0.25", "-fractmirror"}},
      {{"theme", "nosave"}, {"scr240I1850", "100", "20", "2", "theme", "x", "", "", "", "-seed=5", "-seedimage=3", "-par1=0.5", "nosave"}},
  };
  for (const auto& c : cases) EXPECT_EQ(mergeAgainArgs(rec, c.extra), c.want) << (c.extra.empty() ? "" : c.extra[0]);
  EXPECT_EQ(mergeAgainArgs({"5", "100", "30", "4"}, {"scr720p"}), (W{"scr720p5", "100", "30", "4", "", "", "", "", ""}));
}

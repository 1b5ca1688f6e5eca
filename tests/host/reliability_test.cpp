// Hostile input: huge table numbers from the user file, image files whose
// header claims a huge picture, text files that are one endless line, and the
// image library's warnings, each on a line of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "ext/lua_glue.hpp"
#include "host/imagefile.hpp"
#include "host/output.hpp"
#include "host/textfile.hpp"
#include "tests/test_support.hpp"

namespace {

using Bytes = std::string;

// The folder lives as long as the object and is removed with its contents on scope exit, also when
// an ASSERT macro returns early. Each object owns its folder, so a copy would delete it while the
// other still uses it.
struct Dir {
  std::string path = makeTempDir("rel");
  ~Dir() { std::filesystem::remove_all(path); }
};

// Image files as the image library writes them.
Bytes encoded(int w, int h, ImageKind kind) {
  // GIF stores palette indexes, so it gets a palette image. There the first allocated colour takes
  // index 0, which new pixels already hold, so the picture comes out in that red. In a true colour
  // image the call only computes a colour value and the pixels stay black.
  gdImagePtr im = kind == ImageKind::gif ? gdImageCreate(w, h) : gdImageCreateTrueColor(w, h);
  gdImageColorAllocate(im, 200, 30, 30);
  int size = 0;
  void* p = kind == ImageKind::jpeg  ? gdImageJpegPtr(im, &size, 90)
            : kind == ImageKind::png ? gdImagePngPtr(im, &size)
                                     : gdImageGifPtr(im, &size);
  // The length must be passed because image data contains zero bytes. The string takes a copy,
  // after which the library's buffer goes back through gdFree.
  Bytes b(static_cast<const char*>(p), size);
  gdFree(p);
  gdImageDestroy(im);
  return b;
}

// Stores v high byte first, the order JPEG uses: 30000 is 0x7530 and becomes the bytes 0x75 0x30.
// Nothing is bounds checked, so at + 1 must lie inside b.
void putBE16(Bytes& b, size_t at, unsigned v) {
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v);
}

// The same file with another size written into its header (and nothing else
// changed: the data still fits the old size).
Bytes resized(Bytes b, ImageKind kind, unsigned w, unsigned h) {
  if (kind == ImageKind::jpeg) {
    // Position 2 is just past the start-of-image marker. Each step adds 2 for the marker itself
    // plus the segment length, which already counts its own two bytes. The walk ends at 0xC0, the
    // baseline frame header, and relies on one being there.
    size_t at = 2;  // gd writes markers back to back
    while (static_cast<unsigned char>(b[at + 1]) != 0xC0)
      at += 2 + (static_cast<unsigned char>(b[at + 2]) << 8 | static_cast<unsigned char>(b[at + 3]));
    // After the marker (2 bytes), the length (2) and the sample precision (1) comes the height,
    // and only then the width. Swapping the two offsets would turn 65000 x 3 into 3 x 65000.
    putBE16(b, at + 5, h);
    putBE16(b, at + 7, w);
  } else if (kind == ImageKind::png) {
    // The first chunk's data starts at byte 16, after the 8-byte signature, the chunk length and
    // the chunk name: four bytes of width, then four of height, high byte first. A width of 20000
    // (0x4E20) becomes 00 00 4E 20. The chunk's checksum keeps its old value and so no longer
    // matches.
    for (int k = 0; k < 4; ++k) {
      b[16 + k] = static_cast<char>(w >> (24 - 8 * k));
      b[20 + k] = static_cast<char>(h >> (24 - 8 * k));
    }
  } else {
    const auto flags = static_cast<unsigned char>(b[10]);
    // The file header and screen descriptor take 13 bytes. If bit 7 of the flags is set, a global
    // colour table of 3 * 2^(n+1) bytes follows, n being the low three bits. With flags 0x80 that
    // is 6 bytes for two colours, so the image descriptor is expected at 19.
    const size_t desc = 13 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0u);
    // A comma opens an image descriptor. Should an extension block come first, the offset would be
    // wrong and the size would be written into other data, so this check makes that visible.
    EXPECT_EQ(b[desc], ',');
    // A GIF states its size twice: for the whole screen at byte 6, and for the frame after the
    // comma and the four bytes of its left and top position. Both are changed so that they agree,
    // low byte first, unlike in JPEG and PNG.
    for (size_t at : {size_t(6), desc + 5}) {
      b[at] = static_cast<char>(w);
      b[at + 1] = static_cast<char>(w >> 8);
      b[at + 2] = static_cast<char>(h);
      b[at + 3] = static_cast<char>(h >> 8);
    }
  }
  return b;
}

// A PNG with a proper header and a broken data stream.
Bytes corruptPng() {
  Bytes b = encoded(8, 8, ImageKind::png);
  const size_t idat = b.find("IDAT");
  // Overwrites the first four bytes of compressed data, right after the chunk name. The
  // replacement has the same length, so the chunk boundaries stay intact and the failure comes
  // from the data rather than from the file layout.
  b.replace(idat + 4, 4, "oops");
  return b;
}

// True when every message of the image library in err starts a line of its
// own and the text ends with a line end.
bool libraryMessagesOnOwnLines(const std::string& err) {
  // Empty text passes; other text without a final line end would let the next message run on
  // behind it.
  if (!err.empty() && err.back() != '\n') return false;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("GD ");
    // Lines without the library's prefix are ignored. "text GD Warning: a" fails because the
    // prefix is not at column 0, and "GD Warning: a GD Warning: b" fails because a second message
    // follows on the same line.
    if (at != std::string::npos && (at != 0 || line.find("GD ", 1) != std::string::npos)) return false;
  }
  return true;
}

}  // namespace

// ---- numbered tables --------------------------------------------------------

TEST(Reliability, TableNumbersOutsideTheRangeAreRefused) {
  // 100000 and 100001 pin the upper edge. -0.5 matters because a plain conversion to int would
  // make it 0, a valid number, and NaN because every ordered comparison with it is false.
  const std::pair<double, bool> numbers[] = {{0, true},     {2800, true},  {100000, true}, {100001, false},
                                             {-1, false},   {5.5, false},  {2147483647.0, false},
                                             {1e300, false}, {-0.5, false}, {std::nan(""), false}};
  for (auto [v, ok] : numbers) EXPECT_EQ(OpTable<Op>::validIndex(v), ok) << v;
  OpTable<Op> t;
  t.resize(10);
  EXPECT_THROW(t.set(100001, nullptr), std::out_of_range);
  EXPECT_THROW(t.set(-1, nullptr), std::out_of_range);
  EXPECT_THROW(t.set(2147483647, nullptr), std::out_of_range);
  // Storing at the highest number grows the table from 10 entries to 100001, since numbering
  // starts at 0. This happens even though the stored operation is null.
  t.set(100000, nullptr);
  EXPECT_EQ(t.size(), 100001);
}

TEST(Reliability, LuaStoresAtHugeNumbersStopWithTheTableAndNumber) {
  // Besides the range, the cases cover a fraction, a text key and a store of nil, which is refused
  // like any other value. The number must appear in full, so 2^40 reads 1099511627776 and not in
  // exponent form.
  const std::pair<const char*, const char*> cases[] = {
      {"abssis[2^31-1] = function() end", "abssis[2147483647]"},
      {"abssis[2^29] = function() end", "abssis[536870912]"},
      {"yord[2^40] = function() end", "yord[1099511627776]"},
      {"mfi[-1] = function() end", "mfi[-1]"},
      {"abssis[2.5] = function() end", "abssis[2.5]"},
      {"abssis[100001] = nil", "abssis[100001]"},
      {"abssis.x = function() end", "abssis[\"x\"]"},
  };
  for (auto [code, msg] : cases) {
    DrawState S;
    luaStart(S);
    std::string err;
    EXPECT_FALSE(luaRunString(S, code, err)) << code;
    EXPECT_NE(err.find(msg), std::string::npos) << err;
    EXPECT_NE(err.find("whole number from 0 to 100000"), std::string::npos) << err;
    // A refused store must not have grown a table on the way to the error. The bound leaves room
    // for one entry in each of the three tables.
    EXPECT_LE(S.abssis.size() + S.yord.size() + S.mfi.size(), 3) << code;
    luaStop(S);
  }
  // The top of the range is a valid number; reads outside it give nil.
  DrawState S;
  luaStart(S);
  std::string err;
  ASSERT_TRUE(luaRunString(S,
                           "abssis[100000] = function() return 7 end\n"
                           "assert(abssis[100000]() == 7)\n"
                           "assert(abssis[2^40] == nil and abssis[-2^40] == nil and abssis[0/0] == nil)\n"
                           "assert(abssis[100000.5] == nil and abssis.x == nil)\n",
                           err))
      << err;
  luaStop(S);
}

// ---- image headers ----------------------------------------------------------

TEST(Reliability, ImageHeadersGiveKindAndSize) {
  Dir d;
  const Bytes jpeg = encoded(37, 21, ImageKind::jpeg);
  struct Case {
    const char* name;
    Bytes bytes;
    ImageKind kind;
    // False when the kind was recognised but no size was found, or when the file is no image at
    // all; width and height are then not compared.
    bool sized;
    long long w, h;
  };
  // The altered files still carry the data of the small picture, so the expected sizes can only
  // come from the header. In "jpeg-no-frame" the end marker follows the start marker at once,
  // which leaves a known kind without a size.
  const Case cases[] = {
      {"jpeg", jpeg, ImageKind::jpeg, true, 37, 21},
      // garbage and fill bytes before a marker are skipped, as the JPEG library does
      {"jpeg-garbage", jpeg.substr(0, 2) + Bytes("\x01\x02\xFF\xFF", 4) + jpeg.substr(2), ImageKind::jpeg, true, 37,
       21},
      {"jpeg-wide", resized(jpeg, ImageKind::jpeg, 65000, 3), ImageKind::jpeg, true, 65000, 3},
      {"jpeg-no-frame", Bytes("\xFF\xD8\xFF\xD9", 4), ImageKind::jpeg, false, 0, 0},
      {"png", encoded(37, 21, ImageKind::png), ImageKind::png, true, 37, 21},
      {"png-huge", resized(encoded(8, 8, ImageKind::png), ImageKind::png, 2147483647u, 5), ImageKind::png, true,
       2147483647LL, 5},
      {"gif", encoded(37, 21, ImageKind::gif), ImageKind::gif, true, 37, 21},
      {"gif-huge", resized(encoded(8, 8, ImageKind::gif), ImageKind::gif, 65535, 65535), ImageKind::gif, true,
       65535, 65535},
      {"text", "hello\n", ImageKind::unknown, false, 0, 0},
      {"empty", "", ImageKind::unknown, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string p = d.path + "/" + c.name;
    writeFile(p, c.bytes);
    ImageHeader h = readImageHeader(p);
    EXPECT_EQ(h.kind, c.kind) << c.name;
    EXPECT_EQ(h.sized, c.sized) << c.name;
    if (c.sized) {
      EXPECT_EQ(h.width, c.w) << c.name;
      EXPECT_EQ(h.height, c.h) << c.name;
    }
  }
  EXPECT_EQ(readImageHeader(d.path + "/missing").kind, ImageKind::unknown);
}

TEST(Reliability, ImagesLargerThanTheCanvasLimitAreRefusedBeforeDecoding) {
  Dir d;
  struct Case {
    const char* name;
    Bytes bytes;
    // With unknown, the loader goes by what the file contains; a definite kind makes it use that
    // decoder whatever the content is.
    ImageKind as;
    int w;           // > 0: loads with this width (and height 21)
    const char* err; // refusal message part, or "" for none
  };
  installImageLibraryMessages();  // the failing decode below reports on a line of its own
  const Bytes png = encoded(37, 21, ImageKind::png);
  // 16385 x 1 has very few pixels, so it takes a limit on the side length to refuse it. 10001 x
  // 10001 has shorter sides but 100020001 pixels.
  const Case cases[] = {
      {"a.jpg", encoded(37, 21, ImageKind::jpeg), ImageKind::jpeg, 37, ""},
      {"a.png", png, ImageKind::unknown, 37, ""},
      {"a.gif", encoded(37, 21, ImageKind::gif), ImageKind::unknown, 37, ""},
      {"big.jpg", resized(encoded(8, 8, ImageKind::jpeg), ImageKind::jpeg, 30000, 30000), ImageKind::jpeg, 0,
       "big.jpg: JPEG image of 30000 x 30000 pixels is too large"},
      {"wide.png", resized(png, ImageKind::png, 16385, 1), ImageKind::png, 0, "16385 x 1 pixels"},
      {"many.png", resized(png, ImageKind::png, 10001, 10001), ImageKind::unknown, 0, "10001 x 10001 pixels"},
      {"big.gif", resized(encoded(8, 8, ImageKind::gif), ImageKind::gif, 65535, 65535), ImageKind::unknown, 0,
       "big.gif: GIF image of 65535 x 65535"},
      {"text.png", "not an image", ImageKind::unknown, 0, "text.png: not a JPEG, PNG or GIF image"},
      // the decoder the caller insists on fails (and says why): no refusal
      {"png.jpg", png, ImageKind::jpeg, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string p = d.path + "/" + c.name;
    writeFile(p, c.bytes);
    std::string err;
    gdImagePtr im = loadImageChecked(p, err, c.as);
    if (c.w > 0) {
      // ASSERT rather than EXPECT, because the size macros below read through the pointer.
      ASSERT_NE(im, nullptr) << c.name;
      EXPECT_EQ(gdImageSX(im), c.w) << c.name;
      EXPECT_EQ(gdImageSY(im), 21) << c.name;
    } else {
      EXPECT_EQ(im, nullptr) << c.name;
    }
    if (im) gdImageDestroy(im);
    // A decoder's own failure is reported through the library's messages, so err stays empty there
    // and is filled only for a refusal by the loader.
    if (*c.err)
      EXPECT_NE(err.find(c.err), std::string::npos) << c.name << ": " << err;
    else
      EXPECT_EQ(err, "") << c.name;
  }
  std::string err;
  EXPECT_EQ(loadImageChecked(d.path + "/missing.jpg", err, ImageKind::jpeg), nullptr);
  EXPECT_EQ(err, "");  // a missing file is the caller's ordinary case
  // This device delivers zero bytes without end, so it has to be turned away by its file type
  // before any attempt to read it whole. err was empty just before, so the message comes from this
  // call.
  EXPECT_EQ(loadImageChecked("/dev/zero", err, ImageKind::jpeg), nullptr);
  EXPECT_NE(err.find("/dev/zero: not a plain file"), std::string::npos) << err;
}

// ---- text lines ---------------------------------------------------------------

TEST(Reliability, TextLinesAreReadLikeGetlineUpToTheCap) {
  // The cap is 8 characters without the line end, so "12345678" just fits. Carriage returns, empty
  // lines and zero bytes are kept, and a last line without a line end still counts. Strings
  // holding a zero byte need an explicit length, or they would be cut there.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"a\nbb\n", {"a", "bb"}},
      {"a\r\n\nlast", {"a\r", "", "last"}},
      {"12345678\n", {"12345678"}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
  };
  for (const auto& [text, want] : cases) {
    std::istringstream in(text);
    std::vector<std::string> got;
    for (std::string line; readTextLine(in, line, "t.txt", 8);) got.push_back(line);
    EXPECT_EQ(got, want) << text;
  }
  std::istringstream in("ok\n123456789\n");
  std::string line;
  ASSERT_TRUE(readTextLine(in, line, "t.txt", 8));
  // The second line has nine characters, one over the cap. The exception is caught by hand because
  // its text must name the file passed in this very call.
  try {
    readTextLine(in, line, "some/palette.flam3", 8);
    ADD_FAILURE() << "a line over the cap was read";
  } catch (const VorlError& e) {
    EXPECT_NE(std::string(e.what()).find("some/palette.flam3"), std::string::npos) << e.what();
  }
}

// ---- the program ---------------------------------------------------------------

// The inputs that used to crash the program, make it take gigabytes and
// minutes, grow without bound, or glue messages together, as whole runs.
TEST(Reliability, ProgramReproducers) {
  const Bytes hugeJpeg = resized(encoded(8, 8, ImageKind::jpeg), ImageKind::jpeg, 30000, 30000);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> setup;
    std::vector<std::string> extra;  // arguments after "1850 100 20 2"
    int status;
    std::vector<std::string> err;  // parts of standard error
  };
  // The returned function keeps its own copy of the bytes, as it runs later, in the loop, when the
  // parameters are gone.
  auto file = [](const char* name, Bytes b) {
    return [name, b](const std::string& dir) { writeFile(dir + "/" + name, b); };
  };
  // A link gives the endless device a name that the program opens by itself, for inputs that
  // cannot be pointed elsewhere by an argument.
  auto endless = [](const char* name) {
    return [name](const std::string& dir) { std::filesystem::create_symlink("/dev/zero", dir + "/" + name); };
  };
  // Status 0 stands for runs that report the input and carry on without it, status 1 for those
  // that stop. The 5u << 20 texts are single lines of 5242880 characters.
  const Case cases[] = {
      {"table index 2^31-1", file("userfunc.lua", "abssis[2^31-1] = function() end\n"), {"64", "x"}, 1,
       {"userfunc.lua:1: abssis[2147483647]: an operation number must be a whole number from 0 to 100000"}},
      {"table index 2^29", file("userfunc.lua", "abssis[2^29] = function() end\n"), {"64", "x"}, 1,
       {"abssis[536870912]"}},
      {"plain user table at 2^40", file("userfunc.lua", "UserFractal = {[2^40] = function() end}\n"), {"64", "x"}, 1,
       {"UserFractal[1099511627776]: an operation number must be a whole number from 0 to 100000"}},
      {"huge palette image", file("pallet.jpg", hugeJpeg), {"64", "x"}, 0,
       {"pallet.jpg: JPEG image of 30000 x 30000 pixels is too large"}},
      {"huge transition image", file("big.jpg", hugeJpeg), {"64:toimage3", "x", "-csfile:big.jpg"}, 1,
       {"colour transition: big.jpg: JPEG image of 30000 x 30000"}},
      {"huge fill image", file("big.png", resized(encoded(8, 8, ImageKind::png), ImageKind::png, 20000, 20000)),
       {"64", "x", "-colorfill:big.png"}, 0, {"big.png: PNG image of 20000 x 20000"}},
      // Devices and folders are no palette or favourites files: skipped with a message.
      {"endless palette file", nullptr, {"64", "x", "-cifile:/dev/zero"}, 0, {"/dev/zero: not a plain file"}},
      {"endless short lines", nullptr, {"64", "x", "-cifile:/dev/urandom"}, 0, {"/dev/urandom: not a plain file"}},
      {"folder as palette file", nullptr, {"64", "x", "-cifile:."}, 0, {".: not a plain file"}},
      {"endless favourites", endless("favorite.lst"), {"64", "x"}, 0, {"favorite.lst: not a plain file"}},
      {"one endless line in a plain file", file("long.flam3", Bytes(5u << 20, 'a')), {"64", "x", "-cifile:long.flam3"},
       1, {"long.flam3: a line is longer than"}},
      {"endless args.txt", endless("args.txt"), {"64", "x", "ARGSFROMFILE"}, 0, {"args.txt: not a plain file"}},
      {"one endless line in args.txt", file("args.txt", Bytes(5u << 20, '1')), {"64", "x", "ARGSFROMFILE"}, 1,
       {"args.txt: a line is longer than"}},
      {"PNG as palette image", file("pallet.jpg", encoded(8, 8, ImageKind::png)), {"64", "x"}, 0,
       {"GD Warning: gd-jpeg: ", "starts with 0x89 0x50\n"}},
      {"corrupt fill image", file("bad.png", corruptPng()), {"64", "x", "-colorfill:bad.png"}, 0,
       {"GD Warning: gd-png"}},
  };
  for (const Case& c : cases) {
    // Each case runs in a fresh folder, so a userfunc.lua or pallet.jpg from one case cannot
    // influence the next.
    Dir d;
    if (c.setup) c.setup(d.path);
    std::vector<std::string> args = {"1850", "100", "20", "2"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = runVorl(d.path, args, "", 30);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    for (const std::string& part : c.err) EXPECT_NE(r.err.find(part), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_TRUE(libraryMessagesOnOwnLines(r.err)) << c.name << "\n" << r.err;
  }
}

/*
 * Turns a run's arguments into one line of text, embeds that line in JPEG, PNG or GIF data as it
 * is written, and finds and parses it again. On writing, recipeOutputStart gives the image library
 * a context whose callbacks hold bytes back until insertAt knows the place, then write the head,
 * the recipe block and the rest. recipeOutputEnd must follow the last byte, as it writes out what
 * is still held and reports failures. On reading, readRecipeFile picks the walker for the image's
 * kind, and parseRecipe undoes the quoting of recipeLine.
 */
#include "host/recipe.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "host/inputfile.hpp"

namespace {

const std::string kPrefix = std::string(kRecipeWord) + " ";

bool plainChar(unsigned char c) {
  return std::isalnum(c) || std::strchr("-_=+:,./@%^", c) != nullptr;
}

// The value is inverted on entry and exit, so a result passed back as crc continues the sum over
// further bytes.
std::uint32_t crc32(const unsigned char* p, std::size_t n, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t k = 0; k < 256; ++k) {
      std::uint32_t c = k;
      for (int b = 0; b < 8; ++b) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[k] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t k = 0; k < n; ++k) crc = table[(crc ^ p[k]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void putBE32(std::string& s, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// The JPEG comment segment; empty when the text does not fit one segment.
std::string jpegBlock(const std::string& text) {
  // The 16-bit segment length counts its own two bytes, which leaves 65535 - 2 = 65533 for text.
  if (text.size() > 65533) return {};
  std::string s = "\xFF\xFE";
  const std::size_t n = text.size() + 2;
  s.push_back(static_cast<char>(n >> 8));
  s.push_back(static_cast<char>(n & 0xFF));
  return s + text;
}

std::string pngBlock(const std::string& text) {
  std::string body = "tEXt";
  body += kRecipeWord;
  body.push_back('\0');
  body += text;
  std::string s;
  // A PNG chunk's length leaves out the four type bytes, while its CRC below covers both type and
  // data.
  putBE32(s, static_cast<std::uint32_t>(body.size() - 4));
  s += body;
  putBE32(s, crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
  return s;
}

constexpr std::size_t kNotOfKind = std::string::npos;
constexpr std::size_t kNeedMore = std::string::npos - 1;

// Where the recipe goes in the first n encoded bytes: an offset, kNotOfKind
// when they are not of the kind, kNeedMore when more bytes must come first.
std::size_t insertAt(ImageKind kind, const unsigned char* p, std::size_t n) {
  switch (kind) {
    case ImageKind::jpeg: {
      if (n < 4) return kNeedMore;
      if (p[0] != 0xFF || p[1] != 0xD8) return kNotOfKind;
      // A JFIF APP0 segment has to stay directly after the start marker, so the recipe goes behind
      // it. With the usual length of 16 the offset is 4 + 16 = 20; without APP0 it is 2.
      if (p[2] == 0xFF && p[3] == 0xE0) {
        if (n < 6) return kNeedMore;
        const std::size_t len = static_cast<std::size_t>(p[4]) * 256 + p[5];
        return 4 + len <= n ? 4 + len : kNeedMore;
      }
      return 2;
    }
    case ImageKind::png: {
      static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
      if (n < 16) return kNeedMore;
      if (std::memcmp(p, sig, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0) return kNotOfKind;
      const std::size_t len = (static_cast<std::size_t>(p[8]) << 24) | (p[9] << 16) | (p[10] << 8) | p[11];
      // An IHDR holds 13 bytes, giving offset 8 + 12 + 13 = 33. Refusing larger claims keeps a bad
      // length from holding output back for long.
      if (len > 64) return kNotOfKind;
      return 8 + 12 + len <= n ? 8 + 12 + len : kNeedMore;
    }
    case ImageKind::gif: {
      if (n < 13) return kNeedMore;
      if (std::memcmp(p, "GIF87a", 6) != 0 && std::memcmp(p, "GIF89a", 6) != 0) return kNotOfKind;
      std::size_t at = 13;
      // The global colour table must stay attached to the screen descriptor. Size bits of 7 mean 3
      // << 8 = 768 bytes, so the recipe goes at 13 + 768 = 781.
      if (p[10] & 0x80) at += 3u << ((p[10] & 7) + 1);
      return at <= n ? at : kNeedMore;
    }
    default: return kNotOfKind;
  }
}

std::string blockFor(ImageKind kind, const std::string& recipe) {
  // An empty block makes outPutBuf pass the image through unchanged, so a recipe that does not fit
  // never costs the image.
  if (recipe.empty() || recipe.size() > kRecipeMax) return {};
  return kind == ImageKind::jpeg ? jpegBlock(recipe) : kind == ImageKind::png ? pngBlock(recipe) : gifRecipeBlock(recipe);
}

// ---- the output context ----------------------------------------------------------

RecipeOutput& outOf(gdIOCtxPtr ctx) { return *reinterpret_cast<RecipeOutput*>(ctx); }

void outWrite(RecipeOutput& o, const void* p, std::size_t n) {
  // A short write only clears ok and later writes still go on; the failure comes out in
  // recipeOutputEnd.
  if (n && std::fwrite(p, 1, n, o.f) != n) o.ok = false;
  o.written += static_cast<long>(n);
}

// Bytes are held back until the place of the recipe is known, then go
// straight to the file.
int outPutBuf(gdIOCtxPtr ctx, const void* buf, int n) {
  RecipeOutput& o = outOf(ctx);
  if (n <= 0) return 0;
  if (o.placed) {
    outWrite(o, buf, static_cast<std::size_t>(n));
    return n;
  }
  o.head.append(static_cast<const char*>(buf), static_cast<std::size_t>(n));
  // The whole head is examined again on each call, because the library may deliver the header in
  // pieces, even single bytes through outPutC. With no block to insert, the held bytes go out at
  // once.
  const std::size_t at =
      o.block.empty() ? kNotOfKind : insertAt(o.kind, reinterpret_cast<const unsigned char*>(o.head.data()), o.head.size());
  if (at == kNeedMore) return n;
  o.placed = true;
  if (at == kNotOfKind) {
    outWrite(o, o.head.data(), o.head.size());
  } else {
    outWrite(o, o.head.data(), at);
    outWrite(o, o.block.data(), o.block.size());
    outWrite(o, o.head.data() + at, o.head.size() - at);
  }
  o.head.clear();
  return n;
}

void outPutC(gdIOCtxPtr ctx, int c) {
  const unsigned char b = static_cast<unsigned char>(c);
  outPutBuf(ctx, &b, 1);
}

// Zero tells the image library that seeking failed: bytes already sent cannot be revisited.
int outSeek(gdIOCtxPtr, const int) { return 0; }
// Held bytes count as written, so the position moves on even before anything reaches the file.
long outTell(gdIOCtxPtr ctx) { return outOf(ctx).written + static_cast<long>(outOf(ctx).head.size()); }
// The context lives inside the caller's RecipeOutput, so there is nothing to release here.
void outFree(gdIOCtxPtr) {}

bool readAll(std::FILE* f, unsigned char* p, std::size_t n) { return std::fread(p, 1, n, f) == n; }

std::string tooLong(const std::string& path) {
  return path + ": the recipe is longer than 64 KiB, not read";
}

// The recipe text of a JPEG: the first comment segment that starts with the word.
bool jpegRecipe(std::FILE* f, const std::string& path, RecipeFromFile& r) {
  if (std::fseek(f, 2, SEEK_SET) != 0) return false;
  for (;;) {
    int c = std::getc(f);
    while (c != EOF && c != 0xFF) c = std::getc(f);
    while (c == 0xFF) c = std::getc(f);
    // The search ends at the scan data or the end of the image; comments behind them are not
    // found.
    if (c == EOF || c == 0xD9 || c == 0xDA) return false;
    if (c == 0x01 || (c >= 0xD0 && c <= 0xD7) || c == 0x00) continue;
    unsigned char len[2];
    if (!readAll(f, len, 2)) return false;
    const std::size_t n = static_cast<std::size_t>(len[0]) * 256 + len[1];
    if (n < 2) return false;
    // Comments too short for the prefix are skipped by the seek below; longer ones are read whole,
    // so the file already stands at the next marker when they do not match.
    if (c == 0xFE && n - 2 >= kPrefix.size()) {
      std::string text(n - 2, '\0');
      if (!readAll(f, reinterpret_cast<unsigned char*>(text.data()), text.size())) return false;
      if (text.compare(0, kPrefix.size(), kPrefix) == 0) {
        r.text = std::move(text);
        return true;
      }
      continue;
    }
    if (std::fseek(f, static_cast<long>(n - 2), SEEK_CUR) != 0) return false;
  }
}

bool pngRecipe(std::FILE* f, const std::string& path, RecipeFromFile& r) {
  if (std::fseek(f, 8, SEEK_SET) != 0) return false;
  // The closing zero byte is part of the key, so a longer keyword that merely starts with the word
  // does not match.
  const std::string key = std::string(kRecipeWord) + '\0';
  for (;;) {
    unsigned char h[8];
    if (!readAll(f, h, 8)) return false;
    const std::uint32_t n = (std::uint32_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
    const std::string type(reinterpret_cast<char*>(h + 4), 4);
    if (type == "IEND" || n > 0x7FFFFFFFu) return false;
    if (type == "tEXt" && n >= key.size()) {
      std::string head(key.size(), '\0');
      if (!readAll(f, reinterpret_cast<unsigned char*>(head.data()), head.size())) return false;
      if (head == key) {
        // Checked before the text is allocated, so a huge claimed length costs no memory.
        if (n - key.size() > kRecipeMax) {
          r.err = tooLong(path);
          return false;
        }
        r.text.assign(n - key.size(), '\0');
        return readAll(f, reinterpret_cast<unsigned char*>(r.text.data()), r.text.size());
      }
      // The key has been read already, so what remains is the rest of the data and the 4 CRC
      // bytes: for n = 20 and a key of 9, that is 15.
      if (std::fseek(f, static_cast<long>(n - key.size() + 4), SEEK_CUR) != 0) return false;
      continue;
    }
    if (std::fseek(f, static_cast<long>(n) + 4, SEEK_CUR) != 0) return false;
  }
}

// The comment extensions before the first image.
bool gifRecipe(std::FILE* f, const std::string& path, RecipeFromFile& r) {
  unsigned char s[13];
  if (std::fseek(f, 0, SEEK_SET) != 0 || !readAll(f, s, 13)) return false;
  if ((s[10] & 0x80) && std::fseek(f, 3L << ((s[10] & 7) + 1), SEEK_CUR) != 0) return false;
  for (;;) {
    const int c = std::getc(f);
    // Anything but an extension, such as the first image descriptor or the trailer, ends the
    // search.
    if (c != 0x21) return false;
    const int label = std::getc(f);
    if (label == EOF) return false;
    std::string text;
    bool over = false;
    // A zero length closes the extension; end of file, being negative, leaves the loop too.
    for (int n; (n = std::getc(f)) > 0;) {
      if (label == 0xFE && !over) {
        const std::size_t at = text.size();
        text.resize(at + n);
        if (!readAll(f, reinterpret_cast<unsigned char*>(text.data()) + at, n)) return false;
        // Past the limit the remaining sub-blocks are skipped without being stored. The beginning
        // is kept, so the prefix test below can still tell an overlong recipe from some other long
        // comment.
        if (text.size() > kRecipeMax + kPrefix.size()) over = true;
      } else if (std::fseek(f, n, SEEK_CUR) != 0) {
        return false;
      }
    }
    if (label == 0xFE && text.compare(0, kPrefix.size(), kPrefix) == 0) {
      if (over) {
        r.err = tooLong(path);
        return false;
      }
      r.text = std::move(text);
      return true;
    }
  }
}

}  // namespace

std::string recipeQuote(const std::string& a) {
  // An empty argument needs quotes, or parseRecipe would see only spaces and lose it.
  bool quote = a.empty();
  for (char c : a)
    if (c == ' ' || c == '"' || c == '\'' || c == '\\' || c == '\t') quote = true;
  if (!quote) return a;
  std::string s = "\"";
  for (char c : a) {
    // Inside quotes a backslash protects quotes and backslashes: a "b" becomes "a \"b\"" in the
    // recipe.
    if (c == '"' || c == '\\') s.push_back('\\');
    s.push_back(c);
  }
  return s + "\"";
}

std::string recipeLine(const std::vector<std::string>& args) {
  std::string s = kPrefix + kVorlVersion;
  for (const std::string& a : args) s += " " + recipeQuote(a);
  return s;
}

bool parseRecipe(const std::string& line, Recipe& out, std::string& err) {
  // Cleared first and filled only after the last check, so a refused line leaves out empty.
  out = Recipe{};
  if (line.size() > kRecipeMax) {
    err = "the recipe is longer than 64 KiB";
    return false;
  }
  for (unsigned char c : line)
    if (c < 0x20 || c == 0x7F) {
      err = "the recipe holds control characters";
      return false;
    }
  std::vector<std::string> words;
  std::size_t p = 0;
  while (p < line.size()) {
    if (line[p] == ' ') {
      ++p;
      continue;
    }
    std::string w;
    if (line[p] == '"') {
      ++p;
      bool closed = false;
      while (p < line.size()) {
        char c = line[p++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          // A backslash as the last character leaves the quote open, and the line is refused as
          // such below.
          if (p >= line.size()) break;
          c = line[p++];
        }
        w.push_back(c);
      }
      if (!closed) {
        err = "the recipe has a quote that is not closed";
        return false;
      }
      // A closing quote must end the argument: "a"b is refused rather than joined as a shell would
      // do.
      if (p < line.size() && line[p] != ' ') {
        err = "the recipe has text right after a closing quote";
        return false;
      }
    } else {
      while (p < line.size() && line[p] != ' ') {
        if (line[p] == '"' || line[p] == '\\') {
          err = "the recipe has a quote or backslash inside an unquoted argument";
          return false;
        }
        w.push_back(line[p++]);
      }
    }
    words.push_back(std::move(w));
  }
  if (words.size() < 2 || words[0] != kRecipeWord || words[1].empty()) {
    err = "the recipe does not start with \"vorlgraf\" and a version";
    return false;
  }
  // The word and the version are not counted, so exactly 40 arguments still pass.
  if (words.size() - 2 > 40) {
    err = "the recipe has more than 40 arguments";
    return false;
  }
  if (words.size() == 2) {
    err = "the recipe has no arguments";
    return false;
  }
  out.version = words[1];
  out.args.assign(words.begin() + 2, words.end());
  return true;
}

std::string shellQuote(const std::string& a) {
  bool plain = !a.empty();
  for (unsigned char c : a)
    if (!plainChar(c)) plain = false;
  if (plain) return a;
  // Within single quotes a shell takes everything literally except the single quote itself, which
  // has to close the string, stand escaped and open it again: it's becomes 'it'\''s'.
  std::string s = "'";
  for (char c : a) {
    if (c == '\'')
      s += "'\\''";
    else
      s.push_back(c);
  }
  return s + "'";
}

std::string gifRecipeBlock(const std::string& recipe) {
  if (recipe.empty()) return {};
  std::string s = "\x21\xFE";
  // A GIF sub-block holds at most 255 bytes behind its length byte: 600 bytes become blocks of
  // 255, 255 and 90, closed by an empty one.
  for (std::size_t p = 0; p < recipe.size(); p += 255) {
    const std::size_t n = std::min<std::size_t>(255, recipe.size() - p);
    s.push_back(static_cast<char>(n));
    s.append(recipe, p, n);
  }
  s.push_back('\0');
  return s;
}

gdIOCtx* recipeOutputStart(RecipeOutput& o, std::FILE* f, ImageKind kind, const std::string& recipe) {
  o = RecipeOutput{};
  o.ctx.putC = outPutC;
  o.ctx.putBuf = outPutBuf;
  o.ctx.seek = outSeek;
  o.ctx.tell = outTell;
  o.ctx.gd_free = outFree;
  o.f = f;
  o.kind = kind;
  o.block = blockFor(kind, recipe);
  // The callbacks get this pointer back and outOf casts it to the whole RecipeOutput, so ctx must
  // stay its first member and o must outlive the context.
  return &o.ctx;
}

bool recipeOutputEnd(RecipeOutput& o) {
  // Data that ended before a place was found is still held; it goes out without the recipe.
  if (!o.placed) {
    outWrite(o, o.head.data(), o.head.size());
    o.head.clear();
    o.placed = true;
  }
  return o.ok && o.written > 0;
}

bool writeWithRecipe(std::FILE* f, ImageKind kind, const void* data, std::size_t size, const std::string& recipe) {
  RecipeOutput o;
  gdIOCtx* ctx = recipeOutputStart(o, f, kind, recipe);
  ctx->putBuf(ctx, data, static_cast<int>(size));
  return recipeOutputEnd(o);
}

RecipeFromFile readRecipeFile(const std::string& path) {
  RecipeFromFile r;
  std::string err;
  std::FILE* f = openInputFile(path, err);
  if (!f) {
    r.err = err.empty() ? path + ": cannot be read" : err;
    return r;
  }
  // This leaves the file position anywhere, so each walker begins with a seek of its own.
  const ImageHeader h = readImageHeader(f);
  bool ok = false;
  switch (h.kind) {
    case ImageKind::jpeg: ok = jpegRecipe(f, path, r); break;
    case ImageKind::png: ok = pngRecipe(f, path, r); break;
    case ImageKind::gif: ok = gifRecipe(f, path, r); break;
    default: r.err = path + ": not a JPEG, PNG or GIF image"; break;
  }
  std::fclose(f);
  // The JPEG walker has no limit of its own, and the GIF one allows the prefix length on top, so
  // the final limit is applied here.
  if (ok && r.text.size() > kRecipeMax) {
    ok = false;
    r.err = tooLong(path);
  }
  r.found = ok;
  if (!ok) {
    r.text.clear();
    // A more exact message, such as the one for an overlong recipe, is kept.
    if (r.err.empty()) r.err = path + ": holds no recipe";
  }
  return r;
}

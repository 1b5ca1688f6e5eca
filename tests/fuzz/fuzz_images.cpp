// Small images for the driver: valid PNG and JPEG from gd, and damaged copies.
#include <gd.h>

#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_case.hpp"

namespace fuzz {

namespace {

// Table-driven CRC-32 as PNG uses it: the register starts with all bits set and is inverted at the
// end, so an empty range gives 0. The table is built on the first call and kept for later ones.
uint32_t crc32Of(const unsigned char* p, size_t n) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Overwrites four bytes in place, highest first: 4097 is stored as 00 00 10 01. The caller must
// make sure that at + 3 lies inside the string.
void putBig32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (24 - 8 * k)) & 0xFF);
}
void putBig16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>((v >> 8) & 0xFF);
  s[at + 1] = static_cast<char>(v & 0xFF);
}

// 33 bytes hold the 8-byte signature and the whole IHDR chunk (length, type, 13 data bytes, CRC),
// so withHeaderSize() can write up to offset 32 without another check.
bool isPng(const std::string& s) { return s.size() >= 33 && s.compare(1, 3, "PNG") == 0; }
bool isJpeg(const std::string& s) {
  return s.size() >= 4 && static_cast<unsigned char>(s[0]) == 0xFF && static_cast<unsigned char>(s[1]) == 0xD8;
}

// Offset of the size fields of a JPEG frame header (height, then width), or 0.
size_t jpegFrameSizeAt(const std::string& s) {
  // Starts behind the two-byte SOI marker. The bound p + 9 keeps the four size bytes, p + 5 to p +
  // 8, inside the string.
  size_t p = 2;
  while (p + 9 < s.size()) {
    if (static_cast<unsigned char>(s[p]) != 0xFF) return 0;
    unsigned m = static_cast<unsigned char>(s[p + 1]);
    size_t len = (static_cast<unsigned char>(s[p + 2]) << 8) | static_cast<unsigned char>(s[p + 3]);
    // C4, C8 and CC fall in the range of frame markers but do not start a frame.
    bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) return p + 5;
    if (m == 0xDA) return 0;  // scan data: no frame header before it
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 puts
    // the next marker at 20.
    p += 2 + len;
  }
  return 0;
}

}  // namespace

std::string makeImage(Rng& r, bool jpeg) {
  int w = static_cast<int>(r.range(1, 40)), h = static_cast<int>(r.range(1, 30));
  if (r.chance(20)) w = static_cast<int>(r.range(300, 700));  // wide enough for a whole palette row
  gdImagePtr im = gdImageCreateTrueColor(w, h);
  int style = static_cast<int>(r.below(3));
  uint64_t base = r.next();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int red, green, blue;
      if (style == 0) {  // noise
        uint64_t v = r.next();
        red = v & 0xFF, green = (v >> 8) & 0xFF, blue = (v >> 16) & 0xFF;
      } else if (style == 1) {  // gradient
        red = (x * 255) / (w > 1 ? w - 1 : 1), green = (y * 255) / (h > 1 ? h - 1 : 1), blue = base & 0xFF;
      } else {  // a few flat colours
        // Vertical stripes 7 pixels wide, each taking its colour from another byte of base; x = 28
        // is back at the first colour.
        uint64_t v = base >> ((x / 7 % 4) * 8);
        red = v & 0xFF, green = (v >> 3) & 0xFF, blue = (v >> 5) & 0xFF;
      }
      gdImageSetPixel(im, x, y, gdTrueColor(red, green, blue));
    }
  int size = 0;
  void* data = jpeg ? gdImageJpegPtr(im, &size, static_cast<int>(r.range(10, 100))) : gdImagePngPtr(im, &size);
  std::string out;
  if (data) out.assign(static_cast<const char*>(data), static_cast<size_t>(size));
  gdFree(data);
  gdImageDestroy(im);
  return out;
}

std::string withHeaderSize(std::string s, uint32_t width, uint32_t height) {
  if (isPng(s)) {
    putBig32(s, 16, width);
    putBig32(s, 20, height);
    // The CRC covers chunk type and data, 4 + 13 bytes from offset 12, so it must follow both size
    // writes; with a stale CRC a decoder could reject the header before it looks at the sizes.
    putBig32(s, 29, crc32Of(reinterpret_cast<const unsigned char*>(s.data()) + 12, 17));
  } else if (isJpeg(s)) {
    if (size_t at = jpegFrameSizeAt(s)) {
      putBig16(s, at, height);
      putBig16(s, at + 2, width);
    }
  }
  return s;
}

std::string damageImage(Rng& r, std::string s, const SkipSet& skip) {
  if (s.empty()) return s;
  // Values 5 and 6 both reach the default branch, so header sizes are rewritten in two of seven
  // draws, and not at all when "image-size" is skipped.
  int how = static_cast<int>(r.below(skip.count("image-size") ? 5 : 7));
  switch (how) {
    case 0: {  // flipped bytes, mostly past the signature
      int n = static_cast<int>(r.range(1, 8));
      // Each round flips one bit; two rounds that hit the same bit cancel out.
      for (int k = 0; k < n; ++k) s[r.below(s.size())] ^= static_cast<char>(1 << r.below(8));
      break;
    }
    case 1:  // cut short
      s.resize(r.below(s.size()));
      break;
    case 2: {  // random bytes overwritten in the header area
      size_t end = std::min<size_t>(s.size(), 64);
      for (int k = 0; k < 4; ++k) s[r.below(end)] = static_cast<char>(r.next());
      break;
    }
    case 3:  // a run of junk appended or spliced in
      s.insert(r.below(s.size()), std::string(static_cast<size_t>(r.range(1, 300)), static_cast<char>(r.next())));
      break;
    case 4:  // only the signature, or nothing after a few bytes
      s.resize(std::min<size_t>(s.size(), static_cast<size_t>(r.range(0, 12))));
      break;
    default: {  // header sizes rewritten (pixel data stays small)
      static const std::vector<uint32_t> sizes = {0, 1, 2, 255, 256, 4097, 16385, 30000, 46000, 65500, 65535,
                                                  100000, 999999, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
      uint32_t w = r.chance(50) ? r.pick(sizes) : static_cast<uint32_t>(r.range(1, 70000));
      uint32_t h = r.chance(50) ? r.pick(sizes) : static_cast<uint32_t>(r.range(1, 70000));
      // JPEG stores 16-bit sizes, so larger values wrap: 100000 becomes 34464 and 0x80000000
      // becomes 0.
      if (isJpeg(s)) w &= 0xFFFF, h &= 0xFFFF;
      s = withHeaderSize(std::move(s), w, h);
      if (r.chance(30)) s.resize(s.size() / 2);
      break;
    }
  }
  return s;
}

}  // namespace fuzz

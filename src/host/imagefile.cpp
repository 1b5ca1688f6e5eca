#include "host/imagefile.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <vector>

#include <gd_errors.h>

#include "host/inputfile.hpp"
#include "host/output.hpp"

namespace {

// Big-endian (JPEG, PNG) and little-endian (GIF) numbers from bytes.
long long be(const unsigned char* p, int n) {
  long long v = 0;
  for (int k = 0; k < n; ++k) v = v * 256 + p[k];
  return v;
}
long long le16(const unsigned char* p) { return p[0] + 256LL * p[1]; }

bool readBytes(std::FILE* f, unsigned char* p, std::size_t n) { return std::fread(p, 1, n, f) == n; }

// Walks the markers the way the JPEG library does (garbage before a marker and
// fill bytes are skipped) up to the first frame header.
void jpegSize(std::FILE* f, ImageHeader& h) {
  for (;;) {
    int c = std::getc(f);
    while (c != EOF && c != 0xFF) c = std::getc(f);
    while (c == 0xFF) c = std::getc(f);
    if (c == EOF) return;
    const int m = c;
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // no segment
    if (m == 0xD8 || m == 0xD9 || m == 0xDA) return;  // no frame header before the data
    unsigned char len[2];
    if (!readBytes(f, len, 2)) return;
    const long long n = be(len, 2);
    if (n < 2) return;
    const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      unsigned char b[5];  // precision, height, width
      if (n < 7 || !readBytes(f, b, 5)) return;
      h.height = be(b + 1, 2);
      h.width = be(b + 3, 2);
      h.sized = true;
      return;
    }
    if (std::fseek(f, static_cast<long>(n - 2), SEEK_CUR) != 0) return;
  }
}

void pngSize(std::FILE* f, ImageHeader& h) {
  unsigned char b[16];  // length, "IHDR", width, height
  if (!readBytes(f, b, 16) || std::string(reinterpret_cast<char*>(b + 4), 4) != "IHDR") return;
  h.width = be(b + 8, 4);
  h.height = be(b + 12, 4);
  h.sized = true;
}

// The logical screen, then the first image descriptor (the picture the image
// library makes) past any colour table and extension blocks.
void gifSize(std::FILE* f, ImageHeader& h) {
  unsigned char s[7];
  if (!readBytes(f, s, 7)) return;
  h.width = le16(s);
  h.height = le16(s + 2);
  h.sized = true;
  if (s[4] & 0x80 && std::fseek(f, 3L << ((s[4] & 7) + 1), SEEK_CUR) != 0) return;
  for (;;) {
    const int c = std::getc(f);
    if (c == 0x2C) {
      unsigned char d[9];
      if (readBytes(f, d, 9)) {
        h.width = le16(d + 4);
        h.height = le16(d + 6);
      }
      return;
    }
    if (c != 0x21 || std::getc(f) == EOF) return;
    for (int n; (n = std::getc(f)) > 0;)  // data sub-blocks up to an empty one
      if (std::fseek(f, n, SEEK_CUR) != 0) return;
  }
}

const char* kindName(ImageKind k) {
  switch (k) {
    case ImageKind::jpeg: return "JPEG";
    case ImageKind::png: return "PNG";
    case ImageKind::gif: return "GIF";
    default: return "image";
  }
}

// The image library's message with its level, as its own reporter writes it.
void imageLibraryMessage(int priority, const char* format, va_list args) {
  try {
    va_list ap;
    va_copy(ap, args);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::vector<char> buf(n > 0 ? n + 1 : 1, '\0');
    va_copy(ap, args);
    if (n > 0) std::vsnprintf(buf.data(), buf.size(), format, ap);
    va_end(ap);
    const char* level = priority <= GD_ERROR     ? "GD Error: "
                        : priority == GD_WARNING ? "GD Warning: "
                        : priority == GD_NOTICE  ? "GD Notice: "
                        : priority == GD_INFO    ? "GD Info: "
                                                 : "GD Debug: ";
    printMessage(std::string(level) + buf.data());
  } catch (...) {
    // Nothing may leave through the image library's C frames.
  }
}

}  // namespace

ImageHeader readImageHeader(std::FILE* f) {
  ImageHeader h;
  if (!f || std::fseek(f, 0, SEEK_SET) != 0) return h;
  unsigned char m[8];
  const std::size_t got = std::fread(m, 1, 8, f);
  static const unsigned char pngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got >= 2 && m[0] == 0xFF && m[1] == 0xD8) {
    h.kind = ImageKind::jpeg;
    if (std::fseek(f, 2, SEEK_SET) == 0) jpegSize(f, h);
  } else if (got == 8 && std::equal(m, m + 8, pngSig)) {
    h.kind = ImageKind::png;
    pngSize(f, h);
  } else if (got >= 6 && (std::string(reinterpret_cast<char*>(m), 6) == "GIF87a" ||
                          std::string(reinterpret_cast<char*>(m), 6) == "GIF89a")) {
    h.kind = ImageKind::gif;
    if (std::fseek(f, 6, SEEK_SET) == 0) gifSize(f, h);
  }
  return h;
}

ImageHeader readImageHeader(const std::string& path) {
  std::string err;
  std::FILE* f = openInputFile(path, err);
  if (!f) return {};
  ImageHeader h = readImageHeader(f);
  std::fclose(f);
  return h;
}

gdImagePtr loadImageChecked(const std::string& path, std::string& err, ImageKind as) {
  // A device or a pipe has no end to read a header from, nor to decode.
  std::FILE* f = openInputFile(path, err);
  if (!f) {
    if (!err.empty()) err += ", not read as an image";
    return nullptr;
  }
  const ImageHeader h = readImageHeader(f);
  if (as == ImageKind::unknown) as = h.kind;
  if (as == ImageKind::unknown) {
    std::fclose(f);
    err = path + ": not a JPEG, PNG or GIF image";
    return nullptr;
  }
  const double w = static_cast<double>(h.width), ht = static_cast<double>(h.height);
  if (h.kind == as && h.sized && (w > kMaxImageSide || ht > kMaxImageSide || w * ht > kMaxImagePixels)) {
    std::fclose(f);
    err = fmt("%s: %s image of %lld x %lld pixels is too large (largest side %.0f, at most %.0f pixels)",
              path.c_str(), kindName(as), h.width, h.height, kMaxImageSide, kMaxImagePixels);
    return nullptr;
  }
  gdImagePtr im = nullptr;
  if (std::fseek(f, 0, SEEK_SET) == 0) {
    switch (as) {
      case ImageKind::jpeg: im = gdImageCreateFromJpeg(f); break;
      case ImageKind::png: im = gdImageCreateFromPng(f); break;
      case ImageKind::gif: im = gdImageCreateFromGif(f); break;
      default: break;
    }
  }
  std::fclose(f);
  return im;
}

void installImageLibraryMessages() { gdSetErrorMethod(imageLibraryMessage); }

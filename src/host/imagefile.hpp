#pragma once
// Reading image files given by the user (palette images, transition images,
// textures, reused and re-coloured images): the size in the file's header is
// checked against the canvas limit before the image library decodes it, so
// that a small file that claims a huge picture is refused with a message
// instead of taking gigabytes and minutes.
#include <cstdio>
#include <string>

#include <gd.h>

// Largest picture the program agrees to hold: largest side and pixel count.
// The same limit holds for a canvas asked for on the command line.
constexpr double kMaxImageSide = 16384;
constexpr double kMaxImagePixels = 100e6;

// True when a w x h picture is within the limit (both sides at least 1).
inline bool imageSizeAllowed(double w, double h) {
  return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

enum class ImageKind { unknown, jpeg, png, gif };

// What the first bytes of an image file say: the kind by its magic bytes, and
// the picture size when the header holds one (JPEG: the first SOFn marker;
// PNG: the IHDR chunk; GIF: the first image descriptor, else the logical
// screen).
struct ImageHeader {
  ImageKind kind = ImageKind::unknown;
  bool sized = false;
  long long width = 0, height = 0;
};
// Reads the header from the start of f; the file position is left anywhere.
ImageHeader readImageHeader(std::FILE* f);
// The same for a file by name (an unreadable file gives kind unknown).
ImageHeader readImageHeader(const std::string& path);

// Loads an image file with the decoder of `as`, or with the one its magic
// bytes name when `as` is unknown. Null when the file cannot be opened or the
// decoder fails (the image library reports why), with err left empty; null
// with a message in err when the file is refused before decoding: a picture
// larger than the limit, a file that is not a plain file, or (for unknown)
// no JPEG, PNG or GIF. The message names the file.
gdImagePtr loadImageChecked(const std::string& path, std::string& err, ImageKind as = ImageKind::unknown);

// Makes the image library's warnings and errors program messages: each on a
// line of its own on standard error (printMessage), not run on into the next.
void installImageLibraryMessages();

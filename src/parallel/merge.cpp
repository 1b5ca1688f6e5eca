/*
 * Loads the pictures that workers wrote and copies one rectangle of each into the full image. A
 * part as large as the image keeps its coordinates, while a tile holds its rectangle alone and is
 * read from 0,0. The caller destroys the loaded picture.
 */
#include "parallel/merge.hpp"

#include <algorithm>

#include "host/imagefile.hpp"
#include "host/output.hpp"

namespace vorl {

gdImagePtr loadPartImage(const std::string& name, int w, int h, bool jpegToo) {
  for (auto [ending, kind] : {std::pair{".png", ImageKind::png}, std::pair{".jpg", ImageKind::jpeg}}) {
    if (kind == ImageKind::jpeg && !jpegToo) break;
    std::string err;
    gdImagePtr im = loadImageChecked(name + ending, err, kind);
    if (!err.empty()) printMessage(err);
    if (!im) continue;
    if (gdImageSX(im) == w && gdImageSY(im) == h) return im;
    // A PNG of the wrong size is dropped too, and the JPEG gets its turn if allowed.
    gdImageDestroy(im);
  }
  return nullptr;
}

bool mergePartRect(gdImagePtr im, gdImagePtr part, const Span& rows, const Span& cols) {
  if (!im || !part || gdImageSX(im) != gdImageSX(part) || gdImageSY(im) != gdImageSY(part)) return false;
  // Both ends are inclusive: columns -3 .. 900 of an 800 wide image become 0 .. 799.
  const int x0 = std::max(cols.first, 0), x1 = std::min(cols.last, gdImageSX(im) - 1);
  const int y0 = std::max(rows.first, 0), y1 = std::min(rows.last, gdImageSY(im) - 1);
  if (x1 < x0 || y1 < y0) return true;
  // A plain copy: the part's pixels replace those of the image.
  const int blending = im->alphaBlendingFlag;
  gdImageAlphaBlending(im, 0);
  gdImageCopy(im, part, x0, y0, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  gdImageAlphaBlending(im, blending);
  return true;
}

bool mergeTilePicture(gdImagePtr im, gdImagePtr tile, const Span& rows, const Span& cols) {
  // An empty rectangle is stored as a 1 x 1 picture, which passes here but is not copied.
  if (!im || !tile || gdImageSX(tile) != std::max(1, cols.size()) || gdImageSY(tile) != std::max(1, rows.size()))
    return false;
  if (rows.empty() || cols.empty()) return true;
  const int blending = im->alphaBlendingFlag;
  gdImageAlphaBlending(im, 0);
  gdImageCopy(im, tile, cols.first, rows.first, 0, 0, cols.size(), rows.size());
  gdImageAlphaBlending(im, blending);
  return true;
}

}  // namespace vorl

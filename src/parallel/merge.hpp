#pragma once
// Merging the quarter images written by the workers of a split image.
#include <string>

#include <gd.h>

#include "parallel/quarters.hpp"

namespace vorl {

// Reads the part image "<name>.png", or with jpegToo "<name>.jpg" when there
// is no readable PNG. Null when none can be read or the picture is not w x h.
gdImagePtr loadPartImage(const std::string& name, int w, int h, bool jpegToo = true);

// Copies the rectangle rows x cols (same position in both images, clipped to
// the image) from part into im. False, and nothing copied, when the two
// images differ in size.
bool mergePartRect(gdImagePtr im, gdImagePtr part, const Span& rows, const Span& cols);

// Copies a tile's own picture (rows.size() x cols.size(), its rectangle
// alone) into im at the rectangle's place. False, and nothing copied, when
// its size differs from the rectangle's.
bool mergeTilePicture(gdImagePtr im, gdImagePtr tile, const Span& rows, const Span& cols);

}  // namespace vorl

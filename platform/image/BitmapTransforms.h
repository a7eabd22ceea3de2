#pragma once

#include "platform/image/Bitmap.h"

#include <cstdint>

namespace tamarindle::image {

// The bitmap turned upright for an EXIF orientation (1 to 8; any other value
// is treated as 1, which returns a copy). For 5 to 8 width and height trade
// places.
Bitmap orientBitmap(const Bitmap& stored, int orientation);

// The bitmap reduced by area averaging so that its longer side is at most
// maxSide (at least 1 pixel each way). A bitmap that already fits is moved
// through unchanged.
Bitmap downscaleToFit(Bitmap bitmap, std::uint32_t maxSide);

}  // namespace tamarindle::image

#pragma once

#include "platform/image/Bitmap.h"
#include "platform/image/ColorConversion.h"

#include <cstdint>

namespace tamarindle::image {

// Redraws a whole bitmap stretched to width × height as 8-bit RGBA with
// premultiplied alpha (R, G, B, A bytes) in an RGB space, over white or over
// transparency. Resampling is separable with a tent filter as wide as the
// scale: area-like when reducing, bilinear when enlarging; it works on
// premultiplied colour so transparent pixels lend no colour. Throws
// std::bad_alloc.
Bitmap resampleToRGBA(const Bitmap& source, std::uint32_t width, std::uint32_t height, const ColorSpace& space,
                      bool fillWhite);

}  // namespace tamarindle::image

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

// Draws a whole bitmap stretched to width × height into the rectangle at
// (left, top) of an 8-bit RGB target (no alpha, a filler sample or
// premultiplied alpha), in the target's colour space, over what the target
// holds there, with the same filter. Only a few rows of the horizontal pass
// are held at a time, so drawing into a large canvas takes little memory
// beyond the canvas itself. Throws std::invalid_argument for another target
// layout or a rectangle outside the target, and std::bad_alloc.
void resampleInto(const Bitmap& source, Bitmap& target, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                  std::uint32_t height);

}  // namespace tamarindle::image

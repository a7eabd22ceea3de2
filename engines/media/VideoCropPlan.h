#pragma once

#include <cstdint>

#include "core/Rect.h"

namespace tamarindle {

// The crop rule that the crop-video tool shares with the editor's crop
// panel, which shows the pixel size a crop will have.
namespace VideoCropPlan {

// The pixel rectangle of a crop given in fractions of the displayed frame
// (origin at the top left) of a `width` × `height` video: every side and
// the origin rounded down to even numbers of pixels, so the rectangle never
// leaves the frame. The whole frame (0, 0, 1, 1) stays the whole frame, odd
// sizes included. Throws ConversionFailure::invalid "Keep the crop inside
// the video frame." for a crop that leaves the frame, is empty or not finite
// (or a frame without pixels), and "Video crops must be at least 2 × 2
// pixels." for one with a side under `minimumSide` (2 or more) pixels, with
// that number.
Rect pixelRect(std::int64_t width, std::int64_t height, const Rect& crop, std::int64_t minimumSide = 2);

// The smallest side the encoder of a crop takes: the HEVC encoder (x265)
// refuses pictures under 16 pixels a side; H.264 and ProRes take 2.
constexpr std::int64_t minimumSide(bool hevc) { return hevc ? 16 : 2; }

}  // namespace VideoCropPlan

}  // namespace tamarindle

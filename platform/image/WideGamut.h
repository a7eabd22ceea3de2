#pragma once

#include <cstdint>
#include <vector>

#include "platform/image/ColorConversion.h"

namespace tamarindle::image {

// Whether an RGB space reaches beyond sRGB: one of its red, green and blue
// colorants lies outside the triangle of sRGB's, both measured in the same
// D50 connection space. A space without a profile (sRGB), a profile that does
// not parse and a grey or CMYK space are not wide.
bool isWideGamut(const ColorSpace& space);

// A Display P3 profile: the P3 primaries, the D65 white point and the sRGB
// tone curve.
const std::vector<std::uint8_t>& displayP3Profile();

}  // namespace tamarindle::image

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamarindle::image {

// Reduces an image of interleaved 8-bit samples (any number of components,
// rows tightly packed) to width × height, each no larger than the source's:
// every target pixel is the average of the source area it covers, a source
// pixel covered in part weighing by that part. Throws std::bad_alloc.
std::vector<std::uint8_t> reduceByArea(std::span<const std::uint8_t> samples, std::uint32_t sourceWidth,
                                       std::uint32_t sourceHeight, int components, std::uint32_t width,
                                       std::uint32_t height);

}  // namespace tamarindle::image

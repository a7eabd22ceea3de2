#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tamarindle::image {

// PNG's row filters over whole images held in memory: plain rows of
// width × bytesPerPixel bytes on one side, rows that each start with their
// filter type on the other. The PNG optimizer and the APNG writer share them.

// Plain pixel rows to filtered image data: filter type 0 on every row, or
// (adaptive) each row's cheapest type by the sum of absolute signed bytes.
std::vector<std::uint8_t> filterPngRows(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                        std::uint32_t height, int bytesPerPixel, bool adaptive);
// Filtered image data back to plain rows; none when a row names a filter
// type above 4.
std::optional<std::vector<std::uint8_t>> unfilterPngRows(std::span<const std::uint8_t> filtered, std::uint32_t width,
                                                         std::uint32_t height, int bytesPerPixel);

}  // namespace tamarindle::image

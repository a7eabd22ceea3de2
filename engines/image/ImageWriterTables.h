#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tamarindle {

// The type identifier of the still-image writer for a format's raw value
// ("jpg", "png", "heic", "tiff"); none for every other format.
std::optional<std::string_view> imageWriterType(std::string_view format);

// Lossy quality by conversion quality, indexed compact, balanced, high.
inline constexpr std::array<double, 3> jpegQualityTable{0.70, 0.86, 0.95};
inline constexpr std::array<double, 3> lossyQualityTable{0.65, 0.82, 0.95};

// The 64 ordered-dither thresholds, entry (x mod 8) + 8 × (y mod 8).
const std::array<float, 64>& ditherThresholds();

}  // namespace tamarindle

#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/FileFormat.h"

namespace tamarindle {

// The type identifier of the image layer's still-image writer for a format
// (JPEG, PNG, HEIC, TIFF); none for every other format. The one place where
// the engine's formats meet the image layer's type names.
std::optional<std::string_view> imageWriterType(FileFormat format);

// Lossy quality by conversion quality, indexed compact, balanced, high.
inline constexpr std::array<double, 3> jpegQualityTable{0.70, 0.86, 0.95};
inline constexpr std::array<double, 3> lossyQualityTable{0.65, 0.82, 0.95};
// libwebp's quality (0...100) for animated WebP, indexed the same way.
inline constexpr std::array<int, 3> animatedWebPQualityTable{65, 82, 95};

// The 64 ordered-dither thresholds, entry (x mod 8) + 8 × (y mod 8).
const std::array<float, 64>& ditherThresholds();

}  // namespace tamarindle

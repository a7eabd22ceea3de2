/*
 * Holds two fixed lookups for the image writers: which writer type serves a file format, and the
 * thresholds of an 8 × 8 ordered dither.
 */
#include "engines/image/ImageWriterTables.h"

#include "platform/image/ImageProperties.h"

namespace tamarindle {

std::optional<std::string_view> imageWriterType(FileFormat format) {
    switch (format) {
    case FileFormat::jpg:
        return image::imagetype::jpeg;
    case FileFormat::png:
        return image::imagetype::png;
    case FileFormat::heic:
        return image::imagetype::heic;
    case FileFormat::tiff:
        return image::imagetype::tiff;
    default:
        return std::nullopt;
    }
}

// Built once, on the first call, and shared by reference afterwards.
const std::array<float, 64>& ditherThresholds() {
    static const std::array<float, 64> table = [] {
        constexpr int bayer[8][8] = {
            {0, 32, 8, 40, 2, 34, 10, 42},     {48, 16, 56, 24, 50, 18, 58, 26},
            {12, 44, 4, 36, 14, 46, 6, 38},    {60, 28, 52, 20, 62, 30, 54, 22},
            {3, 35, 11, 43, 1, 33, 9, 41},     {51, 19, 59, 27, 49, 17, 57, 25},
            {15, 47, 7, 39, 13, 45, 5, 37},    {63, 31, 55, 23, 61, 29, 53, 21},
        };
        std::array<float, 64> t{};
        // The half step centres each threshold in its 1/64 band: rank 0 gives 0.0078125 and rank
        // 63 gives 0.9921875, so no threshold is exactly 0 or 1.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) t[x + 8 * y] = (static_cast<float>(bayer[y][x]) + 0.5f) / 64.0f;
        return t;
    }();
    return table;
}

}  // namespace tamarindle

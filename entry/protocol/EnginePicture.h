#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace tamarindle {

// Pixels an engine worker drew for the program to show: 8-bit RGBA rows
// from the top, `rowBytes` apart. Premultiplied for an image's thumbnail;
// the fourth byte 255 for a PDF page, drawn onto white.
struct EnginePicture {
    // The largest box the program asks a picture to fit: an 8K screen
    // (7680 × 4320) fits, and the bytes stay within what a worker's message
    // may hold.
    static constexpr std::uint32_t maximumSide = 8192;
    static constexpr std::uint64_t maximumArea = std::uint64_t{1} << 25;
    // A worker rounds each side of what fits the box up by a pixel at most,
    // and writes rows without padding beyond this.
    static constexpr std::uint64_t rowPadding = 64;
    static constexpr std::uint64_t maximumBytes =
        4 * (maximumArea + 2 * maximumSide + 1) + rowPadding * (maximumSide + 1);

    // The box, made smaller in the same proportion until it is one the
    // program may ask for; each side at least a pixel.
    static std::pair<double, double> fittedBox(double width, double height) {
        const double scale = std::min({1.0, maximumSide / std::max(width, 1.0), maximumSide / std::max(height, 1.0),
                                       std::sqrt(maximumArea / std::max(width * height, 1.0))});
        return {std::max(1.0, std::floor(width * scale)), std::max(1.0, std::floor(height * scale))};
    }

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t rowBytes = 0;
    std::string pixels;
    // A PDF page's document: its number of pages; 0 otherwise.
    int pageCount = 0;
};

}  // namespace tamarindle

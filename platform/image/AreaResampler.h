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

// The same reduction over source rows handed in one at a time, top to
// bottom, into the caller's width × height × components bytes: a decoder can
// feed it as it goes, and only one row of sums is held.
class AreaReducer {
public:
    // Throws std::bad_alloc.
    AreaReducer(std::uint32_t sourceWidth, std::uint32_t sourceHeight, int components, std::uint32_t width,
                std::uint32_t height, std::span<std::uint8_t> output);

    // Takes the next source row, sourceWidth × components samples; rows past
    // the source's height are ignored.
    void addRow(const std::uint8_t* row);

private:
    // What one target cell takes from the source along one axis: the first
    // source index it covers and the weight of each covered index (the part
    // of it covered), summing to the cell's width in source pixels.
    struct Span {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::size_t weights = 0;  // the index of its first weight
        double total = 0;
    };
    struct Axis {
        std::vector<Span> spans;
        std::vector<double> weights;
    };
    static Axis axis(std::uint32_t source, std::uint32_t target);
    // Writes a target row from the sums down, and clears them.
    template <std::size_t N>
    void emit(std::uint32_t target, std::size_t n);

    std::uint32_t sourceHeight_;
    std::size_t components_;
    std::uint32_t height_;
    std::span<std::uint8_t> output_;
    Axis columns_;
    Axis rows_;
    // The source rows of the target row being gathered, each weighing by
    // the part of it the row covers, summed sample by sample.
    std::vector<double> down_;
    std::uint32_t sourceRow_ = 0;
    std::uint32_t targetRow_ = 0;
};

}  // namespace tamarindle::image

#include "platform/image/AreaResampler.h"

#include <algorithm>
#include <cmath>

namespace tamarindle::image {

namespace {

// What one target cell takes from the source along one axis: the first
// source index it covers and the weight of each covered index (the part of
// it covered), summing to the cell's width in source pixels.
struct Span {
    std::uint32_t first = 0;
    std::vector<double> weights;
    double total = 0;
};

std::vector<Span> spans(std::uint32_t source, std::uint32_t target) {
    std::vector<Span> all(target);
    const double scale = static_cast<double>(source) / target;
    for (std::uint32_t i = 0; i < target; ++i) {
        const double start = i * scale;
        const double end = i + 1 == target ? source : (i + 1) * scale;
        Span& span = all[i];
        span.first = static_cast<std::uint32_t>(start);
        for (std::uint32_t s = span.first; s < source && s < end; ++s) {
            const double weight = std::min<double>(s + 1, end) - std::max<double>(s, start);
            if (weight > 0) {
                span.weights.push_back(weight);
                span.total += weight;
            }
        }
    }
    return all;
}

}  // namespace

std::vector<std::uint8_t> reduceByArea(std::span<const std::uint8_t> samples, std::uint32_t sourceWidth,
                                       std::uint32_t sourceHeight, int components, std::uint32_t width,
                                       std::uint32_t height) {
    const std::size_t n = static_cast<std::size_t>(components);
    const std::vector<Span> columns = spans(sourceWidth, width);
    const std::vector<Span> rows = spans(sourceHeight, height);

    // One source row reduced across, kept for the next target row, which
    // may share it.
    std::vector<double> across(std::size_t{width} * n);
    std::uint32_t acrossRow = sourceHeight;
    const auto reduceRow = [&](std::uint32_t y) {
        if (acrossRow == y) return;
        const std::uint8_t* row = samples.data() + std::size_t{y} * sourceWidth * n;
        for (std::uint32_t x = 0; x < width; ++x) {
            const Span& span = columns[x];
            for (std::size_t c = 0; c < n; ++c) {
                double sum = 0;
                for (std::size_t k = 0; k < span.weights.size(); ++k) {
                    sum += span.weights[k] * row[(span.first + k) * n + c];
                }
                across[x * n + c] = sum / span.total;
            }
        }
        acrossRow = y;
    };

    std::vector<std::uint8_t> reduced(std::size_t{width} * height * n);
    std::vector<double> sums(std::size_t{width} * n);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0);
        const Span& span = rows[y];
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
            reduceRow(span.first + static_cast<std::uint32_t>(k));
            for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += span.weights[k] * across[i];
        }
        std::uint8_t* out = reduced.data() + std::size_t{y} * width * n;
        for (std::size_t i = 0; i < sums.size(); ++i) {
            out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(sums[i] / span.total), 0L, 255L));
        }
    }
    return reduced;
}

}  // namespace tamarindle::image

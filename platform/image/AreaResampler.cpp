/*
 * Shrinks interleaved 8-bit images by area averaging, first down the rows and then across the
 * columns. The constructor works out, for both axes, which source indexes a target cell covers and
 * with what weights. addRow adds source rows, weighted, into one row of sums, and emit turns those
 * sums into output bytes once a target row is complete. Rows must come in order from the top, as
 * the two row counters only move forward.
 */
#include "platform/image/AreaResampler.h"

#include <algorithm>

namespace tamarindle::image {

std::vector<std::uint8_t> reduceByArea(std::span<const std::uint8_t> samples, std::uint32_t sourceWidth,
                                       std::uint32_t sourceHeight, int components, std::uint32_t width,
                                       std::uint32_t height) {
    // Widening width first keeps the product in size_t; 32-bit arithmetic could wrap for a large
    // target.
    std::vector<std::uint8_t> reduced(std::size_t{width} * height * static_cast<std::size_t>(components));
    AreaReducer reducer(sourceWidth, sourceHeight, components, width, height, reduced);
    const std::size_t rowSize = std::size_t{sourceWidth} * static_cast<std::size_t>(components);
    for (std::uint32_t y = 0; y < sourceHeight; ++y) reducer.addRow(samples.data() + y * rowSize);
    return reduced;
}

// down_ is sized from components_, which works because components_ is declared before it. The
// output is held as a view, so the caller's bytes must outlive the reducer.
AreaReducer::AreaReducer(std::uint32_t sourceWidth, std::uint32_t sourceHeight, int components, std::uint32_t width,
                         std::uint32_t height, std::span<std::uint8_t> output)
    : sourceHeight_(sourceHeight),
      components_(static_cast<std::size_t>(components)),
      height_(height),
      output_(output),
      columns_(axis(sourceWidth, width)),
      rows_(axis(sourceHeight, height)),
      down_(std::size_t{sourceWidth} * components_) {}

// Reducing 5 to 2 gives a scale of 2.5: cell 0 takes indexes 0, 1, 2 with weights 1, 1, 0.5 and
// cell 1 takes 2, 3, 4 with 0.5, 1, 1, so index 2 is shared and both totals are 2.5.
AreaReducer::Axis AreaReducer::axis(std::uint32_t source, std::uint32_t target) {
    Axis all;
    all.spans.resize(target);
    const double scale = static_cast<double>(source) / target;
    for (std::uint32_t i = 0; i < target; ++i) {
        const double start = i * scale;
        // The last cell ends exactly at the source's edge, so rounding in the product cannot cut
        // its last weight short.
        const double end = i + 1 == target ? source : (i + 1) * scale;
        Span& span = all.spans[i];
        span.first = static_cast<std::uint32_t>(start);
        span.weights = all.weights.size();
        for (std::uint32_t s = span.first; s < source && s < end; ++s) {
            const double weight = std::min<double>(s + 1, end) - std::max<double>(s, start);
            if (weight > 0) {
                all.weights.push_back(weight);
                span.total += weight;
                ++span.count;
            }
        }
    }
    return all;
}

void AreaReducer::addRow(const std::uint8_t* row) {
    if (sourceRow_ >= sourceHeight_) return;
    const std::uint32_t y = sourceRow_++;
    // A source row may close one target row and open the next.
    while (targetRow_ < height_) {
        const Span& span = rows_.spans[targetRow_];
        // Reached when the previous target row ended on a whole source row: going from 4 rows to
        // 2, row 1 closes target 0, and target 1 starts at row 2.
        if (y < span.first) break;
        const double weight = rows_.weights[span.weights + (y - span.first)];
        double* __restrict down = down_.data();
        const std::size_t size = down_.size();
        if (weight == 1) {
            for (std::size_t i = 0; i < size; ++i) down[i] += row[i];
        } else {
            for (std::size_t i = 0; i < size; ++i) down[i] += weight * row[i];
        }
        if (y + 1 < span.first + span.count) break;
        switch (components_) {
            case 1: emit<1>(targetRow_, 1); break;
            case 3: emit<3>(targetRow_, 3); break;
            case 4: emit<4>(targetRow_, 4); break;
            default: emit<0>(targetRow_, components_); break;
        }
        ++targetRow_;
    }
}

// N is the number of components when the compiler may count on it, 0 when
// only `n` says it.
template <std::size_t N>
void AreaReducer::emit(std::uint32_t target, std::size_t n) {
    if constexpr (N != 0) n = N;
    const double rowArea = rows_.spans[target].total;
    const double* weights = columns_.weights.data();
    const double* down = down_.data();
    std::uint8_t* out = output_.data() + std::size_t{target} * columns_.spans.size() * n;
    for (const Span& span : columns_.spans) {
        const double* first = down + std::size_t{span.first} * n;
        const double* w = weights + span.weights;
        // Dividing by the covered area turns the sum into an average: from 5 × 5 to 2 × 2 the area
        // is 2.5 × 2.5 = 6.25.
        const double area = rowArea * span.total;
        for (std::size_t c = 0; c < n; ++c) {
            double sum = 0;
            for (std::uint32_t k = 0; k < span.count; ++k) sum += w[k] * first[k * n + c];
            // Half away from zero, as the sums are never negative.
            out[c] = static_cast<std::uint8_t>(std::min(sum / area + 0.5, 255.0));
        }
        out += n;
    }
    // Must happen before addRow loops again, as the same source row may go on to start the next
    // target row's sums.
    std::fill(down_.begin(), down_.end(), 0.0);
}

}  // namespace tamarindle::image

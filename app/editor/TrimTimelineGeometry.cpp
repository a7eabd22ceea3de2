/*
 * Computes where the parts of the trim strip lie and how tall its waveform strokes are, without
 * drawing. Scale and handle centres come first, and the rectangles follow from them.
 */
#include "app/editor/TrimTimelineGeometry.h"

#include <algorithm>
#include <cstddef>

namespace tamarindle {

namespace {

constexpr std::size_t kColumns = 96;
constexpr double kPeakHeight = 38;
constexpr double kStub = 0.7;

}  // namespace

// Members initialise in declaration order, and startX and endX need span and track before them. A
// width of 428 leaves a track of 400; over 10 s a start of 2 s gives startX 87, so the handle
// spans 80 to 94 and ends at x(2).
TrimTimelineGeometry::TrimTimelineGeometry(double width, std::optional<double> duration, double start, double end,
                                           double position, bool trimAudio)
    : width(width),
      height(trimAudio ? audioHeight : videoHeight),
      span(std::max(duration.value_or(1), 0.001)),
      track(width - 2 * handleWidth),
      startX(track * start / span + 7),
      endX(track * end / span + 21) {
    startHandle = QRectF(startX - 7, 0, handleWidth, height);
    endHandle = QRectF(endX - 7, 0, handleWidth, height);
    // The lower limits keep widths from going negative when bounds are reversed or lie beyond the
    // strip.
    outline = QRectF(startX - 7, 1.5, std::max(endX - startX + 14, 14.0), height - 3);
    leftDim = QRectF(0, 0, std::max(startX - 7, 0.0), height);
    rightDim = QRectF(endX + 7, 0, std::max(width - endX - 7, 0.0), height);
    playhead = QRectF(x(position), 3, 1, height - 6);
}

std::vector<WaveformColumn> waveformColumns(const std::vector<double>& peaks, double width) {
    const std::size_t n = peaks.size();
    const double loudest = n == 0 ? 1 : *std::max_element(peaks.begin(), peaks.end());
    std::vector<WaveformColumn> columns;
    columns.reserve(kColumns);
    for (std::size_t i = 0; i < kColumns; ++i) {
        const std::size_t lo = i * n / kColumns;
        // With 192 peaks column 0 covers entries 0 and 1; with 48, lo + 1 makes columns 0 and 1
        // share entry 0.
        const std::size_t hi = std::min(std::max((i + 1) * n / kColumns, lo + 1), n);
        double half = kStub;
        // Without a level above 0 there is nothing to scale by: stubs only.
        if (lo < hi && loudest > 0) {
            const double peak = *std::max_element(peaks.begin() + static_cast<std::ptrdiff_t>(lo),
                                                  peaks.begin() + static_cast<std::ptrdiff_t>(hi));
            const double ratio = peak / loudest;
            half = ratio >= 1 ? kPeakHeight : std::max(kPeakHeight * ratio, kStub);
        }
        columns.push_back({width * static_cast<double>(i) / kColumns + 1, half});
    }
    return columns;
}

}  // namespace tamarindle

/*
 * Turns an image count and the collage options into one rectangle per image. The checks run in a
 * fixed order: too many images, then the numeric limits, then the named options, and last the room
 * left once padding and spacing are taken off. The first check that fails throws. The featured
 * layout has its own arithmetic, while the other three share one grid computation and differ just
 * in the number of columns.
 */
#include "core/CollageLayout.h"

#include <algorithm>
#include <cmath>

#include "core/ConversionFailure.h"

namespace tamarindle {

namespace {

bool isOneOf(const std::string& value, std::initializer_list<const char*> allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* candidate) { return value == candidate; });
}

ConversionFailure noRoom() { return ConversionFailure::invalid("Spacing leaves no room for the collage images."); }

}  // namespace

std::vector<Rect> CollageLayout::frames(std::int64_t count, const ToolOptions& options) {
    const std::int64_t canvasWidth = options.canvasWidth;
    const std::int64_t canvasHeight = options.canvasHeight;
    const double spacing = options.spacing;
    const double padding = options.padding;
    const double width = static_cast<double>(canvasWidth);
    const double height = static_cast<double>(canvasHeight);

    // More images than a collage holds is said as such: the canvas sentence
    // would ask for at least two.
    if (count > maximumImages) throw ConversionFailure::invalid(tooManyImages);
    // A NaN spacing would pass both `spacing < 0` and the later `cellWidth < 8`, as comparisons
    // with NaN are false, so the finite checks have to stop it here.
    if (count < 2 || canvasWidth < 64 || canvasWidth > 8192 || canvasHeight < 64 ||
        canvasHeight > 8192 || !std::isfinite(spacing) || !std::isfinite(padding) ||
        !std::isfinite(options.cornerRadius) || options.cornerRadius < 0 || padding < 0 || spacing < 0 ||
        !(2 * padding < width) || !(2 * padding < height))
        throw ConversionFailure::invalid("Choose a valid collage canvas and at least two images.");

    if (!isOneOf(options.collageLayout, {"grid", "horizontal", "vertical", "featured"}) ||
        !isOneOf(options.fit, {"cover", "contain"}) ||
        !isOneOf(options.background, {"white", "black", "transparent"}) ||
        (options.collageColumns && (*options.collageColumns < 1 || *options.collageColumns > 8)))
        throw ConversionFailure::invalid("Choose valid collage layout options.");

    const double w = width - 2 * padding;
    const double h = height - 2 * padding;
    const auto n = static_cast<double>(count);
    std::vector<Rect> frames;
    frames.reserve(static_cast<std::size_t>(count));

    if (options.collageLayout == "featured") {
        // The first image fills a left column; the others stack on the right.
        const double left = (w - spacing) * 0.65;
        const double right = (w - spacing) - left;
        // The count is at least 2 here, so the divisor is at least 1. With w and h 2000, spacing
        // 16 and three images, left is 1289.6, right 694.4 and cell (2000 - 16) / 2 = 992.
        const double cell = (h - spacing * (n - 2)) / (n - 1);
        if (left < 8 || right < 8 || cell < 8) throw noRoom();
        frames.push_back({padding, padding, left, h});
        for (std::int64_t k = 0; k <= count - 2; ++k)
            frames.push_back({padding + left + spacing, padding + (spacing + cell) * static_cast<double>(k), right,
                              cell});
        return frames;
    }

    std::int64_t columns;
    if (options.collageLayout == "horizontal") columns = count;
    else if (options.collageLayout == "vertical") columns = 1;
    else columns = std::min(options.collageColumns.value_or(2), count);
    // Rounds up, so 5 images in 2 columns take (5 + 1) / 2 = 3 rows and the last row is partly
    // empty.
    const std::int64_t rows = (count + columns - 1) / columns;
    const double cellWidth = (w - spacing * static_cast<double>(columns - 1)) / static_cast<double>(columns);
    const double cellHeight = (h - spacing * static_cast<double>(rows - 1)) / static_cast<double>(rows);
    // Spacing larger than the area makes a cell negative, which this test catches too.
    if (cellWidth < 8 || cellHeight < 8) throw noRoom();
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t row = i / columns;
        const std::int64_t column = i - columns * row;
        frames.push_back({padding + (cellWidth + spacing) * static_cast<double>(column),
                          padding + (cellHeight + spacing) * static_cast<double>(row), cellWidth, cellHeight});
    }
    return frames;
}

}  // namespace tamarindle

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/Rect.h"
#include "core/ToolOptions.h"

namespace tamarindle {

// What the collage preview draws, in preview pixels: the canvas scaled to
// fit the area and centred, each cell of the layout at that scale with its
// corner radius, and the image inside a cell; also the order list's height
// and the rules that gate "Create Collage". Free of widgets.
struct CollagePreviewGeometry {
    static constexpr double checkSize = 10;
    static constexpr double checkGrey = 0.88;

    struct Cell {
        Rect frame;
        double radius;
    };

    // The options' canvas in an area of `width` × `height`; the cells are
    // empty when the layout cannot be built for `count` images.
    CollagePreviewGeometry(double width, double height, std::int64_t count, const ToolOptions& options);

    double scale = 0;
    Rect canvas;
    // Relative to the canvas's top-left corner.
    std::vector<Cell> cells;

    // Where an image of that size goes in its cell: whole and centred for
    // "contain", covering the cell (and overflowing it) for anything else.
    static Rect imageRect(double imageWidth, double imageHeight, const Rect& cell, const std::string& fit);
    // The grey squares of the transparent background's checkerboard over
    // an area of `width` × `height`, the top-left one first.
    static std::vector<Rect> checkSquares(double width, double height);
    // At most three rows with their gaps show at a time.
    static double orderListHeight(std::size_t images);

    enum class Blocker { loading, previewsMissing, error, invalid };
    struct Inputs {
        bool loading = false;
        std::size_t images = 0;
        std::size_t previews = 0;
        bool hasError = false;
        bool invalid = false;
    };
    // Why "Create Collage" is off, in the order the reasons are tested.
    static std::optional<Blocker> createBlocker(const Inputs& inputs);
};

}  // namespace tamarindle

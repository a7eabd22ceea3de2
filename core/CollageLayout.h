#pragma once

#include <cstdint>
#include <vector>

#include "core/Rect.h"
#include "core/ToolOptions.h"

namespace tamarindle {

// Where each image of a collage goes on the canvas.
struct CollageLayout {
    // The most images one collage holds.
    static constexpr std::int64_t maximumImages = 100;
    // What a collage of more images is told.
    static constexpr const char* tooManyImages = "A collage holds at most 100 images. Choose fewer images.";

    // The rectangles of `count` images in input order, in canvas pixels with
    // the origin at the top-left corner and y growing downwards, unrounded and
    // at least 8 by 8 pixels each. Fails with ConversionFailure::invalid when
    // the count, the canvas, the layout options or the spacing leave no
    // usable layout; it has no side effects.
    static std::vector<Rect> frames(std::int64_t count, const ToolOptions& options);
};

}  // namespace tamarindle

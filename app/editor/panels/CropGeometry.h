#pragma once

#include <optional>
#include <utility>

#include "core/Rect.h"

namespace tamarindle {

// Where the crop rectangle view draws the picture, the selection and its
// handle in a view of pw × ph over a picture of iw × ih, and what a drag
// does to the normalized selection. Every drag change works from the
// selection as it was when the drag began and the drag's whole travel, so
// errors never add up.
class CropGeometry {
public:
    static constexpr double handleSize = 24;
    // Shorter drags are clicks and change nothing.
    static constexpr double dragThreshold = 10;

    CropGeometry(double viewWidth, double viewHeight, double imageWidth, double imageHeight);

    double scale() const { return scale_; }
    // The displayed picture, scaled to fit and centred.
    Rect picture() const { return picture_; }
    Rect selection(const Rect& crop) const;
    // The 24-pixel handle centred 12 pixels inside the selection's
    // bottom-right corner.
    Rect handle(const Rect& crop) const;

    // The two writes of one move change: x, then y, each kept inside the
    // picture given the selection at drag start; the size never changes.
    std::pair<Rect, Rect> moved(const Rect& start, const Rect& current, double tx, double ty) const;
    // The two writes of one resize change: width, then height, each one
    // picture pixel at least and kept inside the picture; the origin never
    // moves.
    std::pair<Rect, Rect> resized(const Rect& start, const Rect& current, double tx, double ty) const;

    static bool passedThreshold(double tx, double ty);

private:
    double imageWidth_;
    double imageHeight_;
    double scale_;
    Rect picture_;
};

}  // namespace tamarindle

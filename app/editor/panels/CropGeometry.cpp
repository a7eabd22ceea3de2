/*
 * Maps a normalized crop to view pixels and drag travel back to fractions. The constructor fits
 * and centres the picture, and the other members measure against that displayed rectangle, so a
 * new view or picture size needs a new object.
 */
#include "app/editor/panels/CropGeometry.h"

#include <algorithm>
#include <cmath>

namespace tamarindle {

CropGeometry::CropGeometry(double viewWidth, double viewHeight, double imageWidth, double imageHeight)
    : imageWidth_(std::max(imageWidth, 1.0)), imageHeight_(std::max(imageHeight, 1.0)) {
    // The tighter direction sets the scale: a picture of 4000 × 2000 in a view of 800 × 600 gets
    // 0.2 and is drawn 800 × 400 at y = 100.
    scale_ = std::min(viewWidth / imageWidth_, viewHeight / imageHeight_);
    const double dw = imageWidth_ * scale_;
    const double dh = imageHeight_ * scale_;
    picture_ = {(viewWidth - dw) * 0.5, (viewHeight - dh) * 0.5, dw, dh};
}

Rect CropGeometry::selection(const Rect& crop) const {
    return {picture_.x + picture_.width * crop.x, picture_.y + picture_.height * crop.y, picture_.width * crop.width,
            picture_.height * crop.height};
}

Rect CropGeometry::handle(const Rect& crop) const {
    const Rect s = selection(crop);
    return {s.maxX() - handleSize, s.maxY() - handleSize, handleSize, handleSize};
}

std::pair<Rect, Rect> CropGeometry::moved(const Rect& start, const Rect& current, double tx, double ty) const {
    // The first rectangle changes x alone and the second adds y, so the second holds the complete
    // move.
    Rect first = current;
    first.x = std::max(std::min(start.x + tx / picture_.width, 1 - start.width), 0.0);
    Rect second = first;
    second.y = std::max(std::min(start.y + ty / picture_.height, 1 - start.height), 0.0);
    return {first, second};
}

std::pair<Rect, Rect> CropGeometry::resized(const Rect& start, const Rect& current, double tx, double ty) const {
    Rect first = current;
    // With the picture drawn 800 wide, 80 pixels of travel add 0.1 to the width. The right edge is
    // applied last, so it wins over the one-pixel minimum.
    first.width = std::min(std::max(start.width + tx / picture_.width, 1 / imageWidth_), 1 - start.x);
    Rect second = first;
    second.height = std::min(std::max(start.height + ty / picture_.height, 1 / imageHeight_), 1 - start.y);
    return {first, second};
}

bool CropGeometry::passedThreshold(double tx, double ty) { return std::hypot(tx, ty) >= dragThreshold; }

}  // namespace tamarindle

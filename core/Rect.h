#pragma once

#include <algorithm>
#include <optional>

namespace tamarindle {

// A rectangle of an origin and a size. A negative width or height describes
// the same area measured from the other edge.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // The same area with a width and height that are not negative.
    Rect standardized() const {
        Rect r = *this;
        if (r.width < 0) {
            r.x += r.width;
            r.width = -r.width;
        }
        if (r.height < 0) {
            r.y += r.height;
            r.height = -r.height;
        }
        return r;
    }

    // Edges and middle of a standardized rectangle.
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midY() const { return y + height / 2; }

    // The area two standardized rectangles share; none when they do not meet
    // (rectangles that only touch share an empty one).
    std::optional<Rect> intersection(const Rect& other) const {
        const double left = std::max(x, other.x), right = std::min(maxX(), other.maxX());
        const double bottom = std::max(y, other.y), top = std::min(maxY(), other.maxY());
        if (!(left <= right && bottom <= top)) return std::nullopt;
        return Rect{left, bottom, right - left, top - bottom};
    }

    // Equal when they cover the same area, as the editor compares crop
    // rectangles.
    friend bool operator==(const Rect& a, const Rect& b) {
        const Rect s = a.standardized();
        const Rect t = b.standardized();
        return s.x == t.x && s.y == t.y && s.width == t.width && s.height == t.height;
    }
};

}  // namespace tamarindle

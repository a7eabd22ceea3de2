#pragma once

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

    // Equal when they cover the same area, as the editor compares crop
    // rectangles.
    friend bool operator==(const Rect& a, const Rect& b) {
        const Rect s = a.standardized();
        const Rect t = b.standardized();
        return s.x == t.x && s.y == t.y && s.width == t.width && s.height == t.height;
    }
};

}  // namespace tamarindle

#pragma once

#include <algorithm>
#include <cmath>

#include "core/Rect.h"

namespace tamarindle {

// A PDF transformation matrix [a b c d e f]: a point (x, y) goes to
// (a·x + c·y + e, b·x + d·y + f).
struct PdfMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // This matrix applied first, then `after` (PDF's M × CTM).
    PdfMatrix then(const PdfMatrix& after) const {
        return {a * after.a + b * after.c,       a * after.b + b * after.d,
                c * after.a + d * after.c,       c * after.b + d * after.d,
                e * after.a + f * after.c + after.e, e * after.b + f * after.d + after.f};
    }

    // The bounds of the transformed rectangle, standardized.
    Rect transform(const Rect& rect) const {
        const Rect r = rect.standardized();
        const double xs[] = {r.x, r.maxX()};
        const double ys[] = {r.y, r.maxY()};
        double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
        for (const double x : xs) {
            for (const double y : ys) {
                const double u = a * x + c * y + e, v = b * x + d * y + f;
                left = std::min(left, u);
                right = std::max(right, u);
                bottom = std::min(bottom, v);
                top = std::max(top, v);
            }
        }
        return {left, bottom, right - left, top - bottom};
    }

    bool isFinite() const {
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
               std::isfinite(f);
    }

    friend bool operator==(const PdfMatrix&, const PdfMatrix&) = default;
};

}  // namespace tamarindle

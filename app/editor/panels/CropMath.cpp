/*
 * Converts between normalized crops and the pixels, percentages and presets the controls show. The
 * functions keep no state: each takes the current crop or picture size and returns a new value,
 * which the caller must store.
 */
#include "app/editor/panels/CropMath.h"

#include <algorithm>
#include <cmath>

#include "core/ConversionFailure.h"
#include "engines/media/VideoCropPlan.h"

namespace tamarindle {

std::optional<Rect> CropMath::presetRect(std::string_view name, double width, double height) {
    const auto preset = std::find_if(presets.begin(), presets.end(), [&](const auto& p) { return p.name == name; });
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes.
    if (preset == presets.end() || !preset->ratio || !(width > 0) || !(height > 0)) return std::nullopt;
    const double a = width / height;
    const double r = *preset->ratio;
    // At most one side falls below 1. For 16:9 on a square picture, w is 1 and h is 0.5625, which
    // puts y at 0.21875.
    const double w = std::min(r / a, 1.0);
    const double h = std::min(a / r, 1.0);
    return Rect{(1 - w) * 0.5, (1 - h) * 0.5, w, h};
}

std::pair<double, double> CropMath::fieldSize(double width, double height) {
    return {std::max(width, 1.0), std::max(height, 1.0)};
}

std::int64_t CropMath::Pixels::operator[](Axis axis) const {
    switch (axis) {
        case Axis::x: return x;
        case Axis::y: return y;
        case Axis::width: return width;
        case Axis::height: return height;
    }
    return 0;
}

CropMath::Pixels CropMath::shownPixels(bool video, const Rect& crop, double width, double height) {
    if (video) {
        try {
            const Rect cut = VideoCropPlan::pixelRect(std::int64_t(width), std::int64_t(height), crop);
            return {std::int64_t(cut.x), std::int64_t(cut.y), std::int64_t(cut.width), std::int64_t(cut.height)};
        } catch (const ConversionFailure&) {
            // The job will refuse this crop with the plan's message; until
            // then it reads as for a picture.
        }
    }
    const auto [w, h] = fieldSize(width, height);
    return {std::llround(w * crop.x), std::llround(h * crop.y), std::llround(w * crop.width),
            std::llround(h * crop.height)};
}

Rect CropMath::withPixels(Axis axis, std::int64_t value, const Rect& crop, double width, double height) {
    const auto [w, h] = fieldSize(width, height);
    const double v = double(value);
    Rect r = crop;
    switch (axis) {
        // With a crop width of 0.5 in a picture 4000 wide, 3000 would be 0.75 but stops at 0.5,
        // where the crop touches the right edge.
        case Axis::x: r.x = std::max(std::min(v / w, 1 - r.width), 0.0); break;
        case Axis::y: r.y = std::max(std::min(v / h, 1 - r.height), 0.0); break;
        case Axis::width: r.width = std::max(std::min(v / w, 1 - r.x), 1 / w); break;
        case Axis::height: r.height = std::max(std::min(v / h, 1 - r.y), 1 / h); break;
    }
    return r;
}

Rect CropMath::withFraction(Axis axis, double fraction, const Rect& crop) {
    Rect sized = crop;
    if (axis == Axis::width) {
        sized.width = fraction;
        // The origin moves only when it must: from x = 0.6, a fraction of 0.7 pulls it to 0.3,
        // while 0.3 leaves it in place.
        sized.x = std::min(1 - fraction, crop.x);
    } else {
        sized.height = fraction;
        sized.y = std::min(1 - fraction, crop.y);
    }
    return sized;
}

// Cutting off instead of rounding makes 0.999 read 99, so a crop slightly short of the whole
// picture does not show 100.
int CropMath::wholePercent(double fraction) { return int(std::trunc(fraction * 100 + 1e-9)); }

}  // namespace tamarindle

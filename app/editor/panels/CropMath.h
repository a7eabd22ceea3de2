#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/Rect.h"

namespace tamarindle {

// The crop panel's arithmetic, free of widgets: every control converts to
// and from the normalized crop rectangle (fractions of the upright picture,
// origin at the top left) over the picture's display size W × H.
namespace CropMath {

struct AspectPreset {
    std::string_view name;
    // Width : height; none for the free form, which changes nothing.
    std::optional<double> ratio;
};

inline constexpr std::string_view freeform = "Freeform";
inline constexpr std::array<AspectPreset, 5> presets = {{
    {"Freeform", std::nullopt},
    {"Square \u00b7 1:1", 1.0},
    {"Landscape \u00b7 16:9", 16.0 / 9.0},
    {"Portrait \u00b7 9:16", 9.0 / 16.0},
    {"4:3", 4.0 / 3.0},
}};

// The largest centred rectangle of the preset's ratio on a W × H picture;
// none for the free form, an unknown name or a picture without pixels.
std::optional<Rect> presetRect(std::string_view name, double width, double height);

enum class Axis { x, y, width, height };

// W and H as the pixel fields use them: at least 1.
std::pair<double, double> fieldSize(double width, double height);

// The crop in pixels as the fields and the size caption show it, so that
// both tell the same. An image crop is W·x, H·y, W·width and H·height over
// fieldSize, halves away from zero. A video crop is the even rectangle the
// job will cut, over the truncated frame size; one the job would refuse
// reads as an image crop.
struct Pixels {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    std::int64_t operator[](Axis axis) const;
    friend bool operator==(const Pixels&, const Pixels&) = default;
};
Pixels shownPixels(bool video, const Rect& crop, double width, double height);

// The crop after committing `value` pixels on one axis: the origin stays
// inside the picture without changing the size, the size stays inside the
// picture without moving the origin and is one pixel at least.
Rect withPixels(Axis axis, std::int64_t value, const Rect& crop, double width, double height);

// A percentage slider's change to `fraction`: the size, with the origin
// pulled back as far as the rectangle needs to stay inside the picture.
Rect withFraction(Axis axis, double fraction, const Rect& crop);

// The whole percent a fraction reads. The allowance keeps 0.57 from reading
// 56: 0.57 × 100 is 56.999… in binary.
int wholePercent(double fraction);

}  // namespace CropMath

}  // namespace tamarindle

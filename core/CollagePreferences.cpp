/*
 * Moves a collage layout between three forms: the record itself, the JSON dictionary that is
 * saved, and the ToolOptions the layout code reads. Everything that comes in passes through
 * fromDictionary, where a value that does not fit leaves the field's default in place. fromOptions
 * builds a dictionary first so that it gets the same checks. On the way out, apply turns the shape
 * into a canvas height, which the record itself does not store.
 */
#include "core/CollagePreferences.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tamarindle {

namespace {

// canvasHeight picks its ratio by position in this list, so the order must match its branches. The
// texts are also the saved values: after rewording one, a layout saved with the old text reads
// back with the default shape.
const std::array<std::string, 5> kShapes = {
    "Square \u00B7 1:1", "Landscape \u00B7 4:3", "Wide \u00B7 16:9", "Portrait \u00B7 3:4", "Tall \u00B7 9:16",
};
constexpr std::array<std::int64_t, 4> kWidths = {1024, 2048, 3072, 4096};

// The match is exact, including case. A missing key, a value that is not a string and an unlisted
// text end alike in the fallback.
std::string allowedText(const Json& dictionary, const char* key, std::span<const char* const> allowed,
                        const std::string& fallback) {
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->is_string()) return fallback;
    const auto& text = found->get_ref<const std::string&>();
    for (const char* candidate : allowed)
        if (text == candidate) return text;
    return fallback;
}

// A finite number (never a boolean) within the range, rounded half away from
// zero; none otherwise.
std::optional<double> wholeNumber(const Json& dictionary, const char* key, double lowest, double highest) {
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->is_number()) return std::nullopt;
    double value = found->get<double>();
    // The range is tested before rounding, so 8.4 columns are refused rather than rounded down to
    // 8. As the callers' limits are whole numbers, the rounded value stays within them.
    if (!std::isfinite(value) || value < lowest || value > highest) return std::nullopt;
    return std::round(value);
}

}  // namespace

const CollagePreferences& CollagePreferences::standard() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const CollagePreferences defaults;
    return defaults;
}

std::span<const std::string> CollagePreferences::shapes() { return kShapes; }

std::span<const std::int64_t> CollagePreferences::widths() { return kWidths; }

CollagePreferences CollagePreferences::fromDictionary(const Json& dictionary) {
    CollagePreferences record;
    if (!dictionary.is_object()) return record;

    static constexpr const char* styles[] = {"grid", "horizontal", "vertical", "featured"};
    static constexpr const char* fits[] = {"cover", "contain"};
    static constexpr const char* backgrounds[] = {"white", "black", "transparent"};
    // allowedText takes C strings. These pointers lead into kShapes, which outlives the call.
    std::array<const char*, kShapes.size()> shapeTexts;
    std::transform(kShapes.begin(), kShapes.end(), shapeTexts.begin(), [](const std::string& s) { return s.c_str(); });

    // The record still holds its defaults at this point, so passing a field as its own fallback
    // keeps the default.
    record.style = allowedText(dictionary, "style", styles, record.style);
    record.shape = allowedText(dictionary, "shape", shapeTexts, record.shape);
    record.fit = allowedText(dictionary, "fit", fits, record.fit);
    record.background = allowedText(dictionary, "background", backgrounds, record.background);
    if (auto columns = wholeNumber(dictionary, "columns", 1, 8)) record.columns = static_cast<std::int64_t>(*columns);
    if (auto width = wholeNumber(dictionary, "width", 1024, 4096)) {
        auto rounded = static_cast<std::int64_t>(*width);
        // Being in range is not enough for a width: 2048.4 rounds to 2048 and is taken, but 1500
        // is not listed and leaves 2048.
        if (std::find(kWidths.begin(), kWidths.end(), rounded) != kWidths.end()) record.width = rounded;
    }
    if (auto spacing = wholeNumber(dictionary, "spacing", 0, 100)) record.spacing = *spacing;
    if (auto padding = wholeNumber(dictionary, "padding", 0, 160)) record.padding = *padding;
    if (auto corners = wholeNumber(dictionary, "corners", 0, 100)) record.corners = *corners;
    return record;
}

CollagePreferences CollagePreferences::fromOptions(const ToolOptions& options, const std::string& shape) {
    // The values may change on the way through: a canvas width of 1500 becomes 2048 and a spacing
    // of 12.5 becomes 13.
    return fromDictionary({
        {"style", options.collageLayout},
        {"shape", shape},
        {"fit", options.fit},
        {"background", options.background},
        {"columns", options.collageColumns.value_or(2)},
        {"width", options.canvasWidth},
        {"spacing", options.spacing},
        {"padding", options.padding},
        {"corners", options.cornerRadius},
    });
}

void CollagePreferences::apply(ToolOptions& options) const {
    options.collageLayout = style;
    options.collageColumns = columns;
    options.canvasWidth = width;
    // Derived from this record's width and shape, so it replaces whatever height the options had.
    options.canvasHeight = canvasHeight();
    options.fit = fit;
    options.background = background;
    options.spacing = spacing;
    options.padding = padding;
    options.cornerRadius = corners;
}

Json CollagePreferences::dictionary() const {
    return {
        {"style", style},     {"shape", shape},     {"fit", fit},         {"background", background},
        {"columns", columns}, {"width", width},     {"spacing", spacing}, {"padding", padding},
        {"corners", corners},
    };
}

std::int64_t CollagePreferences::canvasHeight() const {
    double ratio = 1;
    if (shape == kShapes[1]) ratio = 0.75;
    else if (shape == kShapes[2]) ratio = 0.5625;
    else if (shape == kShapes[3]) ratio = 4.0 / 3.0;
    else if (shape == kShapes[4]) ratio = 16.0 / 9.0;
    // A width of 2048 at 16:9 gives 1152. The tallest listed case, 4096 at 9:16, gives 7282,
    // within the 8192 that CollageLayout accepts.
    return static_cast<std::int64_t>(std::round(static_cast<double>(width) * ratio));
}

}  // namespace tamarindle

#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/JsonCoding.h"
#include "core/ToolOptions.h"

namespace tamarindle {

// The collage layout in the editor's terms (a shape instead of a height),
// saved so that the next collage window starts with the last layout. Reading
// never fails: a bad or missing saved value becomes its field's default, each
// field on its own.
struct CollagePreferences {
    std::string style = "grid";
    std::string shape = "Square \u00B7 1:1";
    std::string fit = "cover";
    std::string background = "white";
    std::int64_t columns = 2;
    std::int64_t width = 2048;
    double spacing = 16;
    double padding = 24;
    double corners = 0;

    // The key the editor stores the dictionary form under.
    static constexpr const char* defaultsKey = "collage.layout.v1";

    static const CollagePreferences& standard();
    // The five shapes and four widths, in the order the collage panel offers them.
    static std::span<const std::string> shapes();
    static std::span<const std::int64_t> widths();

    static CollagePreferences fromDictionary(const Json& dictionary);
    // The layout of the options, with the shape they do not carry; values out
    // of range become their field's default as when reading.
    static CollagePreferences fromOptions(const ToolOptions& options, const std::string& shape);
    // The nine fields under their own names.
    Json dictionary() const;
    // Writes the layout into the options; the shape goes in as the canvas
    // height it gives.
    void apply(ToolOptions& options) const;

    // The width times the shape's ratio, rounded half away from zero; an
    // unknown shape counts as square.
    std::int64_t canvasHeight() const;

    friend bool operator==(const CollagePreferences&, const CollagePreferences&) = default;
};

}  // namespace tamarindle

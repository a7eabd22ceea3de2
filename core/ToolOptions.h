#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/FileUrl.h"
#include "core/JsonCoding.h"
#include "core/Rect.h"

namespace tamarindle {

// The options of every tool in one record; each tool reads the fields it
// needs and validates them when it runs. The record itself checks nothing.
struct ToolOptions {
    // compress
    bool strong = false;
    // compress: the longest side an image may keep, 0 for no limit.
    std::int64_t imageLimit = 0;
    // trimVideo, trimAudio: the kept range in seconds.
    double start = 0;
    double end = 0;
    // changeVideoSpeed: the playback speed factor.
    double speed = 1.0;
    // audioChannels: 1 or 2.
    std::int64_t channels = 2;
    // cropImage, cropVideo: fractions of the upright picture, from the top
    // left corner.
    Rect crop{0, 0, 1, 1};
    // videoSnapshots, splitVideo: frame times and cut points in seconds.
    std::vector<double> times{0.0};
    // audioToVideo: the cover image.
    std::optional<FileUrl> cover;
    // createCollage, audioToVideo: the canvas in pixels.
    std::int64_t canvasWidth = 1920;
    std::int64_t canvasHeight = 1080;
    // createCollage: "grid", "featured", "horizontal" or "vertical".
    std::string collageLayout = "grid";
    // createCollage: grid columns; none lets the layout choose.
    std::optional<std::int64_t> collageColumns = 2;
    // createCollage: "cover" or "contain".
    std::string fit = "cover";
    double spacing = 16;
    double padding = 24;
    double cornerRadius = 12;
    std::string background = "white";
    // trimAudio: also cut silence from both ends, below the threshold in dB.
    bool automaticTrim = false;
    double silenceThreshold = -40;

    // The stored JSON object, keys in field order; "cover" and
    // "collageColumns" only when present. A non-finite number throws
    // JsonEncodingError.
    Json toJson() const;
    // Strict: a missing required key or a wrong type throws
    // JsonDecodingError; a missing "collageColumns" stays absent.
    static ToolOptions fromJson(const Json& object);

    // Field by field; numbers compare numerically (so NaN never equals), the
    // crop rectangles by the area they cover.
    friend bool operator==(const ToolOptions&, const ToolOptions&) = default;
};

}  // namespace tamarindle

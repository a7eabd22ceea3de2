#pragma once

#include <cstdint>
#include <optional>

#include "core/ConversionQuality.h"
#include "core/FileFormat.h"
#include "core/JsonCoding.h"

namespace tamarindle {

// The choices that steer one conversion. The record checks nothing itself:
// values outside the allowed sets may arrive from a stored record, and
// sanitized() repairs them.
struct ConversionSettings {
    ConversionQuality quality = ConversionQuality::balanced;
    bool preserveMetadata = true;
    // Kilobits per second: 128, 192, 256 or 320.
    std::int64_t audioBitrate = 256;
    // Pixels: 0 (keep the source's height), 2160, 1080, 720 or 480.
    std::int64_t maximumHeight = 0;
    // Frames per second: 10, 15, 24 or 30.
    std::int64_t gifFPS = 15;
    // Pixels: 480, 640, 960 or 1280.
    std::int64_t gifWidth = 960;
    // Deflate level: 1, 6 or 9.
    std::int64_t compression = 6;
    // The source's audio stream, as the media engine numbers them; none lets
    // the media engine choose.
    std::optional<std::int64_t> audioTrack;

    // Every field at its default, quality balanced.
    static ConversionSettings standard();
    // The defaults for conversions to the format: standard(), with high
    // quality for mov.
    static ConversionSettings defaults(FileFormat format);

    // A copy in which each of audioBitrate, maximumHeight, gifFPS, gifWidth and
    // compression that is outside its allowed set takes the format's default.
    ConversionSettings sanitized(FileFormat format) const;

    // The stored JSON object; audioTrack is written only when present.
    Json toJson() const;
    // Strict: a missing required key or a wrong type throws
    // JsonDecodingError; unknown keys are ignored.
    static ConversionSettings fromJson(const Json& object);

    friend bool operator==(const ConversionSettings&, const ConversionSettings&) = default;
};

}  // namespace tamarindle

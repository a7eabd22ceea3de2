#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamarindle {

// The facts about an audio or video file that the tool editor shows, read
// from ffprobe's JSON output (-show_format -show_streams). Every value the
// file does not give, or gives with the wrong JSON type, takes its fallback.
struct MediaDetails {
    // Seconds.
    double duration = 0;
    // Displayed size of the first video stream, after rotation.
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool hasAudio = false;
    // Channel count of the first audio stream.
    std::int64_t channels = 0;
    // Codec and pixel format of the first video stream.
    std::string codec;
    std::string pixelFormat;
    // Frames per second of the first video stream.
    double frameRate = 30;
    // Bits per second of the first video stream.
    std::int64_t bitrate = 0;

    // Never fails.
    static MediaDetails parse(const nlohmann::json& probe);
    static MediaDetails parse(const nlohmann::ordered_json& probe);

    friend bool operator==(const MediaDetails&, const MediaDetails&) = default;
};

// A frame rate written as a fraction ("30000/1001") or a plain number ("25");
// 0 when nothing in it can be read.
double parseFrameRate(std::string_view text);

}  // namespace tamarindle

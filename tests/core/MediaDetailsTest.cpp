#include "core/MediaDetails.h"

#include <cmath>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

using nlohmann::json;

json videoStream(json fields) {
    json stream = {{"codec_type", "video"}};
    stream.update(fields);
    return stream;
}

MediaDetails parseStreams(json streams, json format = json::object()) {
    return MediaDetails::parse(json{{"streams", streams}, {"format", format}});
}

TEST(MediaDetails, FrameRateTexts) {
    const std::pair<const char*, double> cases[] = {
        {"30000/1001", 30000.0 / 1001.0}, {"25", 25}, {"0/0", 0}, {"24/0", 24}, {"/25", 25}, {"abc", 0},
        {"", 0}, {"1/2/3", 1}, {"60/-1", 60}, {"24000/x", 24000}, {"12.5", 12.5}, {" 25", 0}, {"25//1", 25}, {"+25/+1", 25}, {"+-25", 0},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_DOUBLE_EQ(parseFrameRate(text), expected);
    }
}

TEST(MediaDetails, AFullVideoFile) {
    const json probe = json::parse(R"({
        "streams": [
            {"index": 0, "codec_type": "audio", "codec_name": "aac", "channels": 6},
            {"index": 1, "codec_type": "video", "codec_name": "h264", "pix_fmt": "yuv420p", "width": 1920,
             "height": 1080, "avg_frame_rate": "30000/1001", "r_frame_rate": "60/1", "bit_rate": "4500000",
             "duration": "99.0", "side_data_list": [{"side_data_type": "Display Matrix", "rotation": -90}]},
            {"index": 2, "codec_type": "video", "codec_name": "mjpeg", "width": 300, "height": 300},
            {"index": 3, "codec_type": "audio", "channels": 2}
        ],
        "format": {"duration": "12.345000", "bit_rate": "9999"}
    })");
    const MediaDetails details = MediaDetails::parse(probe);
    EXPECT_DOUBLE_EQ(details.duration, 12.345);
    EXPECT_EQ(details.width, 1080);
    EXPECT_EQ(details.height, 1920);
    EXPECT_TRUE(details.hasAudio);
    EXPECT_EQ(details.channels, 6);
    EXPECT_EQ(details.codec, "h264");
    EXPECT_EQ(details.pixelFormat, "yuv420p");
    EXPECT_DOUBLE_EQ(details.frameRate, 30000.0 / 1001.0);
    EXPECT_EQ(details.bitrate, 4500000);
    // The ordered form that the engine's records use parses the same.
    EXPECT_EQ(MediaDetails::parse(nlohmann::ordered_json::parse(probe.dump())), details);
}

TEST(MediaDetails, EmptyAndMalformedProbesTakeTheFallbacks) {
    const MediaDetails fallback;
    EXPECT_EQ(fallback.frameRate, 30);
    for (const char* text :
         {"{}", "[]", "null", R"({"streams": {}, "format": []})", R"({"streams": [1, "x", null]})",
          R"({"streams": [{"codec_type": 1}], "format": {"duration": 12.5}})",
          // A list that holds anything but stream objects counts as no streams at all.
          R"({"streams": [1, {"codec_type": "video", "width": 640, "codec_name": "h264"},
                          {"codec_type": "audio", "channels": 2}]})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MediaDetails::parse(json::parse(text)), fallback);
    }
}

TEST(MediaDetails, OnlyAudio) {
    const MediaDetails details = parseStreams(json::parse(R"([{"codec_type": "audio", "channels": 2}])"),
                                              json{{"duration", "180.5"}});
    EXPECT_EQ(details.width, 0);
    EXPECT_EQ(details.height, 0);
    EXPECT_EQ(details.codec, "");
    EXPECT_EQ(details.pixelFormat, "");
    EXPECT_EQ(details.frameRate, 30);
    EXPECT_EQ(details.bitrate, 0);
    EXPECT_TRUE(details.hasAudio);
    EXPECT_EQ(details.channels, 2);
    EXPECT_EQ(details.duration, 180.5);
    EXPECT_EQ(parseStreams(json::parse(R"([{"codec_type": "audio", "channels": "2"}])")).channels, 0);
}

TEST(MediaDetails, DurationTakesTheFirstReadableValue) {
    struct Case {
        const char* name;
        json format;
        json video;
        double expected;
    };
    const Case cases[] = {
        {"format wins", {{"duration", "10"}}, {{"duration", "12.5"}}, 10},
        {"N/A falls back to the stream", {{"duration", "N/A"}}, {{"duration", "12.5"}}, 12.5},
        {"number is no text", {{"duration", 10}}, {{"duration", "12.5"}}, 12.5},
        {"only the stream", json::object(), {{"duration", "7.25"}}, 7.25},
        {"both missing", json::object(), json::object(), 0},
        {"both unreadable", {{"duration", "N/A"}}, {{"duration", "12.5s"}}, 0},
        {"leading space", {{"duration", " 3"}}, json::object(), 0},
        {"comma", {{"duration", "3,5"}}, json::object(), 0},
        {"explicit sign", {{"duration", "+3.5"}}, json::object(), 3.5},
        {"infinite", {{"duration", "inf"}}, {{"duration", "4"}}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(parseStreams(json::array({videoStream(c.video)}), c.format).duration, c.expected);
    }
}

TEST(MediaDetails, RotationSwapsOnlyQuarterTurns) {
    const std::pair<json, bool> cases[] = {
        {-90, true}, {90, true}, {270, true}, {-270, true}, {0, false}, {180, false}, {-180, false},
        {360, false}, {"90", false}, {90.0, false},
    };
    for (const auto& [rotation, swapped] : cases) {
        SCOPED_TRACE(rotation.dump());
        const json stream = videoStream(
            {{"width", 1920}, {"height", 1080}, {"side_data_list", json::array({{{"rotation", rotation}}})}});
        const MediaDetails details = parseStreams(json::array({stream}));
        EXPECT_EQ(details.width, swapped ? 1080 : 1920);
        EXPECT_EQ(details.height, swapped ? 1920 : 1080);
    }
    // The first entry that has an integer rotation counts.
    const json stream = videoStream({{"width", 640},
                                     {"height", 480},
                                     {"side_data_list", json::parse(R"([{"type": "x"}, {"rotation": 90},
                                                                        {"rotation": 0}])")}});
    EXPECT_EQ(parseStreams(json::array({stream})).width, 480);
    const json notAList = videoStream({{"width", 640}, {"height", 480}, {"side_data_list", {{"rotation", 90}}}});
    EXPECT_EQ(parseStreams(json::array({notAList})).width, 640);
    const json mixedList =
        videoStream({{"width", 640}, {"height", 480}, {"side_data_list", json::parse(R"(["x", {"rotation": 90}])")}});
    EXPECT_EQ(parseStreams(json::array({mixedList})).width, 640);
    EXPECT_EQ(parseStreams(json::array({videoStream({{"width", "640"}, {"height", 48.0}})})).width, 0);
}

TEST(MediaDetails, FrameRateAndBitrateFallbacks) {
    struct Case {
        json fields;
        double frameRate;
        std::int64_t bitrate;
    };
    const Case cases[] = {
        {{{"avg_frame_rate", "0/0"}, {"r_frame_rate", "25/1"}}, 25, 0},
        {{{"avg_frame_rate", "0/0"}, {"r_frame_rate", "0/0"}}, 30, 0},
        {{{"avg_frame_rate", "120000/1"}}, 30, 0},
        {{{"avg_frame_rate", "1000/1"}}, 1000, 0},
        {{{"avg_frame_rate", "-25/1"}, {"r_frame_rate", "24/1"}}, 24, 0},
        {{{"avg_frame_rate", 25}}, 30, 0},
        {{{"bit_rate", "N/A"}}, 30, 0},
        {{{"bit_rate", "+128000"}}, 30, 128000},
        {{{"bit_rate", "-5"}}, 30, -5},
        {{{"bit_rate", ""}}, 30, 0},
        {{{"bit_rate", "1.5"}}, 30, 0},
        {{{"bit_rate", 128000}}, 30, 0},
        {{{"bit_rate", "99999999999999999999"}}, 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.dump());
        const MediaDetails details = parseStreams(json::array({videoStream(c.fields)}), {{"bit_rate", "777"}});
        EXPECT_DOUBLE_EQ(details.frameRate, c.frameRate);
        EXPECT_EQ(details.bitrate, c.bitrate);
    }
}

}  // namespace
}  // namespace tamarindle

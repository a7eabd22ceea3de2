/*
 * Feeds hand-written probe JSON to MediaDetails::parse and checks which field wins when several
 * could answer, and which fallback stands in for a missing, mistyped or unreadable value.
 * Durations, rates and bit rates are expected as text; sizes, channels, rotation and start_pts as
 * JSON integers. The later tests go from the parsed clock (time base, first tick, file start) to
 * seeking: frameAtSeek turns seconds into a frame number, by the frame rate or by the frames' own
 * ticks, and frameTime and steppedFrameTime turn frames back into seconds.
 */
#include "core/MediaDetails.h"

#include <cmath>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

using nlohmann::json;

// update() overwrites keys that exist already, so the given fields win over the preset codec_type.
json videoStream(json fields) {
    json stream = {{"codec_type", "video"}};
    stream.update(fields);
    return stream;
}

// Wraps the streams and the format in the two top-level keys that parse() reads. Without a format
// argument, the format is an empty object.
MediaDetails parseStreams(json streams, json format = json::object()) {
    return MediaDetails::parse(json{{"streams", streams}, {"format", format}});
}

TEST(MediaDetails, FrameRateTexts) {
    // A denominator that is zero, negative or unreadable counts as 1, so "24/0" gives 24 and
    // "60/-1" gives 60. An unreadable numerator gives 0. One leading plus is accepted, a leading
    // space is not, and empty parts between slashes are skipped, as in "/25" and "25//1".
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
    // Nearly every value has a rival here: two audio and two video streams, two frame rates, and a
    // duration and bit rate in both the stream and the format.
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
    // The format's 12.345 beats the stream's 99.0, whereas the bit rate further down comes from
    // the stream and not from the format's 9999.
    EXPECT_DOUBLE_EQ(details.duration, 12.345);
    // The stored size is 1920x1080; the rotation of -90 turns it into 1080x1920.
    EXPECT_EQ(details.width, 1080);
    EXPECT_EQ(details.height, 1920);
    EXPECT_TRUE(details.hasAudio);
    // The first audio stream counts, so 6 channels and not the 2 of the last stream.
    EXPECT_EQ(details.channels, 6);
    EXPECT_EQ(details.codec, "h264");
    EXPECT_EQ(details.pixelFormat, "yuv420p");
    EXPECT_DOUBLE_EQ(details.frameRate, 30000.0 / 1001.0);
    EXPECT_EQ(details.bitrate, 4500000);
    // The ordered form that the engine's records use parses the same.
    EXPECT_EQ(MediaDetails::parse(nlohmann::ordered_json::parse(probe.dump())), details);
}

TEST(MediaDetails, EmptyAndMalformedProbesTakeTheFallbacks) {
    // A default-constructed object is the yardstick, so a changed default changes what these
    // probes must give. The frame rate defaults to 30 rather than 0.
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
    // Without a video stream the picture fields stay at their defaults, while the length still
    // comes from the format.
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
    // The channel count is read from a JSON integer; the text "2" leaves it at 0.
    EXPECT_EQ(parseStreams(json::parse(R"([{"codec_type": "audio", "channels": "2"}])")).channels, 0);
}

// A length read from the format's and the video stream's fields.
struct LengthCase {
    const char* name;
    json format;
    json video;
    // In seconds: the file's duration in one test, the video track's end in the other.
    double expected;
};

TEST(MediaDetails, DurationTakesTheFirstReadableValue) {
    // The format's value is tried first and the stream's second, and 0 means that neither could be
    // read. Only text that is a finite number from end to end is taken: the JSON number 10, "N/A",
    // "12.5s", "3,5" and "inf" are all passed over, while "+3.5" is read.
    const LengthCase cases[] = {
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

// Where the video track ends, counted from the file's start: a container
// may last longer (its audio does), and no frame lies beyond.
TEST(MediaDetails, TheVideoEndsWhereItsStreamSays) {
    // The end is the stream's start plus its length, less the file's start. For the late stream
    // that is 1.0 + 2 - 0.5 = 2.5; a missing start counts as 0. Without a readable stream length
    // the result is 0, and the container's 2.5 does not step in.
    const LengthCase cases[] = {
        {"audio lasts longer", {{"duration", "2.5"}}, {{"duration", "2.000000"}, {"start_time", "0.000000"}}, 2},
        {"a late stream ends later", {{"duration", "3"}, {"start_time", "0.5"}},
         {{"duration", "2"}, {"start_time", "1.0"}}, 2.5},
        {"no stream length", {{"duration", "2.5"}}, json::object(), 0},
        {"unreadable", {{"duration", "2.5"}}, {{"duration", "N/A"}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(parseStreams(json::array({videoStream(c.video)}), c.format).videoDuration, c.expected);
    }
    EXPECT_EQ(parseStreams(json::array(), {{"duration", "2.5"}}).videoDuration, 0);
}

TEST(MediaDetails, RotationSwapsOnlyQuarterTurns) {
    // Odd multiples of 90 in either direction swap width and height. The text "90" and the
    // floating-point 90.0 are not integers and leave the size alone.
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
    // The entry without a rotation is skipped, 90 then swaps 640x480, and the later 0 does not
    // undo it.
    EXPECT_EQ(parseStreams(json::array({stream})).width, 480);
    // A single object in place of the list is ignored, even though it holds a rotation.
    const json notAList = videoStream({{"width", 640}, {"height", 480}, {"side_data_list", {{"rotation", 90}}}});
    EXPECT_EQ(parseStreams(json::array({notAList})).width, 640);
    // One entry that is not an object makes the whole list count as absent, so the rotation of 90
    // beside it has no effect.
    const json mixedList =
        videoStream({{"width", 640}, {"height", 480}, {"side_data_list", json::parse(R"(["x", {"rotation": 90}])")}});
    EXPECT_EQ(parseStreams(json::array({mixedList})).width, 640);
    // A width given as text is not read and stays 0.
    EXPECT_EQ(parseStreams(json::array({videoStream({{"width", "640"}, {"height", 48.0}})})).width, 0);
}

TEST(MediaDetails, FrameRateAndBitrateFallbacks) {
    struct Case {
        json fields;
        double frameRate;
        std::int64_t bitrate;
    };
    // The frame rate goes from avg_frame_rate to r_frame_rate to 30, passing over values that are
    // zero, negative or too high: 1000 is still taken, 120000 is not. The bit rate must be text
    // holding a whole number that fits 64 bits. A sign is allowed, so "-5" comes through as -5,
    // and everything else gives 0.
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
        // The format carries a bit rate of 777 in every case, and no case expects it: the
        // container's rate does not replace a missing stream rate.
        const MediaDetails details = parseStreams(json::array({videoStream(c.fields)}), {{"bit_rate", "777"}});
        EXPECT_DOUBLE_EQ(details.frameRate, c.frameRate);
        EXPECT_EQ(details.bitrate, c.bitrate);
    }
}

TEST(MediaDetails, TheClockOfTheFirstVideoStream) {
    // The first picture lies at 1536 / 15360 = 0.1 s although the file starts at 0, so the two
    // starts have to be kept apart.
    const MediaDetails late = parseStreams(json::array({videoStream({{"time_base", "1/15360"}, {"start_pts", 1536}})}),
                                           {{"start_time", "0.000000"}});
    EXPECT_EQ(late.timeBaseNumerator, 1);
    EXPECT_EQ(late.timeBaseDenominator, 15360);
    EXPECT_EQ(late.firstFrameTick, 1536);
    EXPECT_EQ(late.startMicroseconds, 0);
    // A file that starts at 1.4 s with its picture, as MPEG-TS does.
    const MediaDetails broadcast = parseStreams(
        json::array({videoStream({{"time_base", "1/90000"}, {"start_pts", 126000}})}), {{"start_time", "1.400000"}});
    // 126000 / 90000 is 1.4 s, the same moment as the file's start, but in stream ticks instead of
    // microseconds.
    EXPECT_EQ(broadcast.startMicroseconds, 1'400'000);
    EXPECT_EQ(broadcast.firstFrameTick, 126000);

    // Without a readable time base the clock is the microsecond, and the
    // picture starts with the file.
    for (const json& timeBase : {json("0/1"), json("1/0"), json("abc"), json("1/x"), json(15360), json("-1/25")}) {
        SCOPED_TRACE(timeBase.dump());
        // The start_pts of 99 has no meaning without its time base and must be dropped. The first
        // tick comes from the file's start instead: 0.5 s is 500,000 microseconds.
        const MediaDetails details =
            parseStreams(json::array({videoStream({{"time_base", timeBase}, {"start_pts", 99}})}),
                         {{"start_time", "0.500000"}});
        EXPECT_EQ(details.timeBaseNumerator, 1);
        EXPECT_EQ(details.timeBaseDenominator, 1'000'000);
        EXPECT_EQ(details.firstFrameTick, 500'000);
    }
    // With no start_pts and an unreadable file start, both starts fall back to 0.
    const MediaDetails noStart = parseStreams(json::array({videoStream({{"time_base", "1/1000"}})}),
                                              {{"start_time", "N/A"}});
    EXPECT_EQ(noStart.startMicroseconds, 0);
    EXPECT_EQ(noStart.firstFrameTick, 0);
}

// The frame an input seek gives: the first whose stamp is at or after the
// seek, rounded to the stream's ticks as ffmpeg rounds it.
TEST(MediaDetails, TheFrameASeekGives) {
    // Builds details without frameTicks, so frameAtSeek has to work from the frame rate and the
    // time base. The first tick is in stream ticks, the file's start in microseconds.
    const auto clock = [](double rate, std::int64_t numerator, std::int64_t denominator, std::int64_t first = 0,
                          std::int64_t start = 0) {
        MediaDetails details;
        details.frameRate = rate;
        details.timeBaseNumerator = numerator;
        details.timeBaseDenominator = denominator;
        details.firstFrameTick = first;
        details.startMicroseconds = start;
        return details;
    };
    // One frame lasts 15360 / 30 = 512 ticks, so frame 30 is stamped 15360.
    const MediaDetails mp4 = clock(30, 1, 15360);
    // One frame lasts 1001 ticks, so frame 30 is stamped 30030, which is 1.001 s.
    const MediaDetails ntsc = clock(30000.0 / 1001, 1, 30000);
    // A frame lasts 33.3 ticks here, so stamps are rounded: frame 2 belongs at 66.7 ms and is
    // stamped 67.
    const MediaDetails matroska = clock(30, 1, 1000);
    const MediaDetails microseconds = clock(25, 1, 1'000'000);
    // The picture starts 0.1 s into the file. A seek to 1.0 s is tick 15360, and (15360 - 1536) /
    // 512 gives frame 27.
    const MediaDetails late = clock(30, 1, 15360, 1536);
    // Seeks count from the file's start: 1.0 s means 2.4 s on the stream's clock, or tick 216000.
    // Less the first 126000 that leaves 90000, and at 3000 ticks a frame this is frame 30.
    const MediaDetails broadcast = clock(30, 1, 90000, 126000, 1'400'000);
    // The half-tick cases show the rounding. On the mp4 clock 1.00003 s is 15360.46 ticks, which
    // rounds to 15360 and still gives frame 30; 1.00004 s is 15360.61, which rounds to 15361 and
    // so gives frame 31. Times before the start and NaN give frame 0.
    const struct {
        const char* name;
        // A reference, so the details objects above have to outlive this table.
        const MediaDetails& details;
        double seconds;
        std::int64_t frame;
    } cases[] = {
        {"on a frame", mp4, 1.0, 30},
        {"just after", mp4, 1.003, 31},
        {"just before the next", mp4, 1.033, 31},
        {"a frame step", mp4, 31 / 30.0, 31},
        {"after the next", mp4, 1.034, 32},
        {"a microsecond before", mp4, 0.999999, 30},
        {"within half a tick after", mp4, 1.00003, 30},
        {"more than half a tick after", mp4, 1.00004, 31},
        {"the start", mp4, 0, 0},
        {"before the start", mp4, -1, 0},
        {"no time", mp4, std::nan(""), 0},
        {"29.97 on a frame", ntsc, 1.001, 30},
        {"29.97 before it", ntsc, 1.0, 30},
        {"29.97 half a tick after", ntsc, 1.001016, 30},
        {"29.97 more than half a tick after", ntsc, 1.001017, 31},
        {"29.97 a frame step rounded up", ntsc, 1001 / 30000.0, 1},
        {"stamps to the millisecond", matroska, 0.067, 2},
        {"after a millisecond stamp", matroska, 0.068, 3},
        {"no clock", microseconds, 0.9999, 25},
        {"no clock, after", microseconds, 1.0005, 26},
        {"picture starting late", late, 0.05, 0},
        {"picture starting late, on its first frame", late, 0.1, 0},
        {"picture starting late, after it", late, 1.0, 27},
        {"file starting late", broadcast, 1.0, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.details.frameAtSeek(c.seconds), c.frame);
    }
}

// With the frames' own stamps, each frame's time is one whose seek gives
// that frame, on clocks coarser and finer than a microsecond, with a start
// other than 0; a step goes to the next stamp, and stops at the first and
// the last.
TEST(MediaDetails, FramesCountedByTheirStamps) {
    const struct {
        std::int64_t denominator;
        std::int64_t start;  // microseconds
    } clocks[] = {{1000, 10'000'000}, {15360, 0}, {90000, 1'400'000}, {10'000'000, 0}, {1'000'000'000, 500'000}};
    for (const auto& clock : clocks) {
        SCOPED_TRACE(clock.denominator);
        // The time base numerator is left at its default, and the ticks below are computed as if
        // it were 1. The frame rate also keeps its default of 30, which these uneven stamps do not
        // follow, so right answers have to come from frameTicks.
        MediaDetails details;
        details.timeBaseDenominator = clock.denominator;
        details.startMicroseconds = clock.start;
        // 24 fps, then 60 fps, then every third frame 12 ms late.
        for (int frame = 0; frame < 90; ++frame) {
            // The parts join without a gap: 30 frames at 24 fps end at 1.25 s, and 30 more at 60
            // fps end at 1.75 s. The 12 ms delay is shorter than the 33 ms frame step, so the
            // stamps still rise.
            const double seconds = frame < 30   ? frame / 24.0
                                   : frame < 60 ? 1.25 + (frame - 30) / 60.0
                                                : 1.75 + (frame - 60) / 30.0 + (frame % 3 == 2 ? 0.012 : 0);
            // Ticks are absolute and include the file's start, so frame 0 on the 90000 clock is
            // 126000. Rounding to whole ticks makes the steps uneven: on the 1000 clock, frame 1
            // at 41.7 ms lands on 10042.
            details.frameTicks.push_back(
                std::llround((seconds + clock.start / 1e6) * static_cast<double>(clock.denominator)));
        }
        details.firstFrameTick = details.frameTicks.front();
        for (std::int64_t frame = 0; frame < 90; ++frame) {
            SCOPED_TRACE(frame);
            const double time = details.frameTime(frame);
            // The round trip is the key rule: the time reported for a frame must seek to that same
            // frame despite rounding to ticks and microseconds.
            EXPECT_EQ(details.frameAtSeek(time), frame);
            EXPECT_EQ(details.frameAtSeek(details.steppedFrameTime(time, 1)), std::min<std::int64_t>(frame + 1, 89));
            EXPECT_EQ(details.frameAtSeek(details.steppedFrameTime(time, -1)), std::max<std::int64_t>(frame - 1, 0));
        }
        // A seek past the last stamp gives 90, one more than the last frame number, and is not
        // held at 89. Stepping is different: from 100 s it comes back to the last frame.
        EXPECT_EQ(details.frameAtSeek(details.frameTime(89) + 1), 90);
        EXPECT_EQ(details.steppedFrameTime(100, 1), details.frameTime(89));
        EXPECT_EQ(details.steppedFrameTime(0, -5), 0);
    }
}

}  // namespace
}  // namespace tamarindle

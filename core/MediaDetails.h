#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    // The clock of the first video stream: its time base, a fraction of a
    // second, and the time stamp of its first frame in it. A seek counts
    // from the file's start time, in microseconds. A file that gives none of
    // them counts in microseconds from 0.
    std::int64_t timeBaseNumerator = 1;
    std::int64_t timeBaseDenominator = 1'000'000;
    std::int64_t firstFrameTick = 0;
    std::int64_t startMicroseconds = 0;
    // Seconds from the file's start to the end of the first video stream,
    // when that stream tells its length; 0 when it does not. A container may
    // outlast its video (a longer audio track), and no frame lies beyond it.
    double videoDuration = 0;
    // The time stamps of the first video stream's frames in its ticks,
    // ascending, each once: the frames a decoder shows, none that an edit
    // list leaves out. Empty when they were not read; the frame rules below
    // then count frames at the frame rate. The probe does not give them.
    std::vector<std::int64_t> frameTicks;
    // The file ends before the end its index promises (a download or copy
    // cut short): frameTicks holds the frames that are there.
    bool endsEarly = false;

    // The frame, counted from 0, that ffmpeg gives for a seek of its input to
    // `seconds` ("-ss" before "-i", written as SecondsFormat writes it): the
    // first frame whose time stamp is at or after the seek, once the seek is
    // rounded to the stream's time base, for frames at the frame rate. A time
    // past the last frame gives a frame past it. The frames' own time
    // stamps when they are known, else frames at the frame rate.
    std::int64_t frameAtSeek(double seconds) const;
    // Seconds from the file's start whose seek gives frame `frame` of
    // frameTicks: its own time, to the microsecond above. Needs frameTicks;
    // `frame` is clamped to them.
    double frameTime(std::int64_t frame) const;
    // The time of the frame `frames` on from the one a seek to `seconds`
    // gives, the first or the last frame when there are not so many. Needs
    // frameTicks.
    double steppedFrameTime(double seconds, std::int64_t frames) const;
    // Microseconds in the stream's ticks, rounded as ffmpeg rescales them.
    std::int64_t ticksOf(std::int64_t microseconds) const;

    // Never fails.
    static MediaDetails parse(const nlohmann::json& probe);
    static MediaDetails parse(const nlohmann::ordered_json& probe);

    friend bool operator==(const MediaDetails&, const MediaDetails&) = default;
};

// A frame rate written as a fraction ("30000/1001") or a plain number ("25");
// 0 when nothing in it can be read.
double parseFrameRate(std::string_view text);

}  // namespace tamarindle

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/EngineRunner.h"
#include "core/FileFormat.h"
#include "core/ProgressScope.h"
#include "core/ToolKind.h"
#include "core/ToolOptions.h"
#include "engines/media/EncoderArguments.h"
#include "engines/media/MediaProbe.h"

namespace tamarindle {

// What the media tools use of the tool dispatcher that built their job: the
// runner of its helper runs (the editor's analyses run with it). The
// dispatcher implements this and outlives every job it builds.
class MediaToolHost {
public:
    virtual ~MediaToolHost() = default;
    virtual const EngineRunner& runner() const = 0;
};

// One run of a media tool on one item, built by the tool dispatcher: the
// sources, the source's probe, where the result goes, the options and the
// progress slice. The run appends its notices; the dispatcher then commits
// `output` and passes the notices on (each text once).
struct MediaToolJob {
    EngineRunner runner;
    const MediaToolHost* tools = nullptr;
    ToolKind kind = ToolKind::compress;
    // Every input of the item (several only for joining videos).
    std::vector<std::filesystem::path> sources;
    // The first input.
    std::filesystem::path source;
    // The first input's format, from its file name.
    FileFormat format = FileFormat::mp4;
    // ffprobe's JSON of `source`; empty when removing a GIF's metadata.
    nlohmann::json json = nlohmann::json::object();
    MediaProbe probe;
    // "output.<extension>" in the staging folder, or "output" for a folder.
    std::filesystem::path output;
    ToolOptions options;
    // The staging folder: working folder of every helper and home of every
    // temporary file of the tool.
    std::filesystem::path workspace;
    ProgressScope progress;
    std::vector<std::string> notices;

    // Runs the tool of `kind`; the result is the file or folder at `output`.
    // Throws ConversionFailure ("This media tool is not supported." for a
    // tool that is not a media tool) and the file errors of the tools that
    // copy or rewrite a file themselves.
    void run();

    // The output container of a video tool. WebM stays Matroska only for the
    // two tools that copy streams (removing metadata, muting).
    static ContainerFamily containerFamily(FileFormat format, ToolKind kind);
    ContainerFamily containerFamily() const { return containerFamily(format, kind); }
    // "mp4", "mov" or "mkv": the output's extension and, upper-cased, the
    // container's name in notices.
    static std::string_view familyExtension(ContainerFamily family);

    // Checks that the file (none: `output`) decodes to about the expected
    // length in seconds; fails with the damaged-file failure when it is more
    // than 5 % (at least 0.5 s) short. With `measurePackets` the length is
    // measured from the packets of one stream (`streamSelector`, else the
    // first video stream, else the first audio stream) instead of taken from
    // the container. Expected lengths up to 1 s, and MP3 sources whose length
    // is only an estimate, pass unchecked.
    void verifyDecodedLength(const std::optional<std::filesystem::path>& file, bool measurePackets,
                             const std::optional<std::string>& streamSelector, double expected) const;

    // The source's subtitle streams that the output's container can hold.
    std::vector<MediaStream> carriedSubtitleStreams() const;
    // Adds the notice about the subtitle streams left out, when there are any.
    void noteDroppedSubtitles();

    // The audio codec of an audio tool's output (the job's own format) with
    // `channels` output channels, and the extra audio filters it needs.
    std::pair<ArgumentList, ArgumentList> audioOutputArguments(const MediaStream& stream, std::int64_t channels) const;
    // The cover picture copied along and the metadata kept, for audio tools.
    ArgumentList coverArtArguments() const;
    // "-t" and the gapless length of AAC audio in MP4, so that the encoder's
    // padding is not carried over; otherwise nothing.
    ArgumentList exactAudioLengthArguments(const MediaStream& stream) const;

    // One line of ffmpeg's "-progress" output: "out_time_us=<n>" reports
    // n / divisor; every other line, the end included, is ignored.
    static void parseProgressLine(std::string_view line, const ProgressScope& scope, double divisor);

    // The tools of this job; each writes `output` or throws.
    void removeMetadata();
    void muteVideo();
    void compressAudio();
    void compressVideo();
};

// The "setts" bitstream filter that retimes the subtitle packets of a
// segment: their durations end at `duration` seconds and their times are
// divided by the speed. None for speed 1 without a duration.
std::optional<std::string> subtitleTimingFilter(std::optional<double> duration, double speed);

// The bit rate (kb/s) of the ladder 192, 224, 256, 320 that matches the
// stream's stereo-equivalent rate, at least `floor`.
std::int64_t matchedAudioBitrate(const MediaStream& stream, std::int64_t floor);

}  // namespace tamarindle

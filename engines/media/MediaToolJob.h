#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ConversionQuality.h"
#include "core/EngineRunner.h"
#include "core/FileFormat.h"
#include "core/MediaDetails.h"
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

// A host that lends a runner and nothing else, for callers that run a media
// tool without a tool dispatcher (the benchmarks).
class RunnerToolHost final : public MediaToolHost {
public:
    explicit RunnerToolHost(EngineRunner runner) : runner_(std::move(runner)) {}
    const EngineRunner& runner() const override { return runner_; }

private:
    EngineRunner runner_;
};

// Where the subtitles of a re-encoded segment come from.
enum class SubtitleSegmentState : std::uint8_t {
    fromSource = 0,  // mapped from the source itself (input 0)
    extracted = 1,   // copied from the side file at `inputIndex`
    dropped = 2,     // the side file held nothing: the segment has no subtitles
};

// The subtitles of one segment: the inputs to add after the source and where
// the streams are mapped from.
struct SubtitleSegment {
    ArgumentList arguments;  // empty, or "-i" and the side file
    std::int64_t inputIndex = 0;
    SubtitleSegmentState state = SubtitleSegmentState::fromSource;
    // The side file's times are already divided by the speed.
    bool retimed = false;

    friend bool operator==(const SubtitleSegment&, const SubtitleSegment&) = default;
};

// The integrated loudness measurement of one recording: loudnorm's JSON
// members ("input_i", "input_tp", "input_lra", "input_thresh",
// "target_offset", ...) as numbers, "-inf" and "inf" included.
using LoudnessMeasurement = std::map<std::string, double>;

// One run of a media tool on one item, built by the tool dispatcher: the
// sources, the source's probe, where the result goes, the options and the
// progress slice. The run appends its notices; the dispatcher then commits
// `output` and passes the notices on (each text once).
struct MediaToolJob {
    // One input of a join.
    struct Clip {
        std::filesystem::path url;
        MediaProbe probe;
        // The first video stream that is not a cover picture.
        MediaStream video;
        // The default audio stream, else the first; none without audio.
        std::optional<MediaStream> audio;
        // The display size (width, height): sample aspect and rotation
        // applied.
        std::pair<double, double> shown;
        // Seconds in the joined video.
        double length = 0;
    };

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
    // The lengths of a fragmented movie's probe are first replaced by what
    // its packets cover (withHeldLengths).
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
    // the container. A file that states no length at all fails the same way,
    // and so does one without a video stream where the tool makes a video
    // (from a video, or Create Video's).
    // Expected lengths up to 1 s pass unchecked, and so does the length of an
    // output of an MP3 source whose length is only an estimate.
    void verifyDecodedLength(const std::optional<std::filesystem::path>& file, bool measurePackets,
                             const std::optional<std::string>& streamSelector, double expected) const;
    // The same check of a length already read from the output.
    void verifyDecodedLength(double decoded, double expected) const;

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

    // The editor's analyses of one file. They run with the caller's runner
    // (so its cancellation stops them), in `folder`, and report no progress.
    //
    // The first and the last sound between `start` and `end` seconds, on the
    // file's timeline: silence below `threshold` dB (-80...-10) at either end
    // of the range is left out. Fails when the range holds only silence.
    static std::pair<double, double> detectSilence(const EngineRunner& runner, const std::filesystem::path& file,
                                                   const std::filesystem::path& folder, double start, double end,
                                                   double threshold);
    // The loudest sample of each of 600 equal slices of the first audio
    // stream, as a linear amplitude (1 is full scale); 0 where nothing fell.
    static std::vector<double> waveformPeaks(const EngineRunner& runner, const std::filesystem::path& file,
                                             const std::filesystem::path& folder);
    // A small H.264/AAC copy that any player plays ("playback-<UUID>.mp4" in
    // `folder`), owned by the caller. Nothing is left behind when it fails.
    static std::filesystem::path makePlaybackProxy(const EngineRunner& runner, const std::filesystem::path& file,
                                                   const std::filesystem::path& folder);

    // An FFMETADATA chapter file in the workspace with the chapters that
    // overlap start...end seconds, cut to it and timed from its start; none
    // when no chapter is left.
    std::optional<std::filesystem::path> writeChapterMetadata(double start, double end) const;
    // The same with every chapter time divided by the speed.
    std::optional<std::filesystem::path> writeSpeedChapterMetadata(double speed) const;

    // Measures the stream's loudness with one loudnorm pass (a recording
    // shorter than 3 s is looped until the pass has heard 3 s; one whose
    // length is unknown is played once), reporting into `scope`.
    LoudnessMeasurement measureLoudness(const MediaStream& stream, const ProgressScope& scope, double length) const;

    // The subtitles of a segment from `start` seconds, `length` long (none:
    // to the end). Subtitles that the segment's encode cannot copy as they
    // are (a segment after the start, or a codec the container does not
    // take) are first written into a side file in the workspace, in the
    // output's subtitle codec, so that the encode copies them.
    SubtitleSegment extractSubtitleSegment(double start, std::optional<double> length) const;
    // The subtitles of the whole file with every time divided by the speed,
    // in a side file in the workspace that the encode reads as input
    // `inputIndex`. A copy run retimes them: ffmpeg counts "-t" in input
    // time on copied streams, so cues copied from the source itself would
    // end at the source's time instead of the output's.
    SubtitleSegment retimedSubtitleSegment(double speed, std::int64_t inputIndex) const;
    // The whole argument list that re-encodes the video stream with every
    // audio stream and the subtitles of `subtitles`, at `speed` (none: 1).
    // `beforeInput` precedes the source's "-i" (an input seek), `extraInputs`
    // follow it, `videoFilters` go into the filter chain before the even-size
    // crop, `duration` (seconds) ends the subtitles. The caller adds its own
    // output options; runEncoder adds the output. May add notices.
    ArgumentList segmentArguments(const MediaStream& video, const ArgumentList& beforeInput,
                                  const ArgumentList& extraInputs, const std::vector<std::string>& videoFilters,
                                  std::optional<int> quality, std::optional<double> speed,
                                  const SubtitleSegment& subtitles, std::optional<double> duration);

    // The start time of every packet of the stream, sorted: the frames of a
    // video stream.
    std::vector<double> keyframeTimes(const MediaStream& stream) const;
    // Whether the stream's frames follow each other every den / num seconds,
    // give or take 1.5 ms.
    bool hasConstantFrameRate(const MediaStream& stream, std::int64_t num, std::int64_t den) const;
    // The video bit rate (bits per second) that the source declares, else
    // the one its first video stream's packets add up to; 0 when neither is
    // known. Runs ffprobe with the tool dispatcher's runner.
    std::int64_t scanPackets(const std::filesystem::path& file, const MediaDetails& details,
                             const std::filesystem::path& folder) const;
    // Creates the folder at `output` for the tools whose result is a folder;
    // fails when it exists.
    void createOutputFolder() const;

    // The tools of this job; each writes `output` or throws.
    void removeMetadata();
    void muteVideo();
    void compressAudio();
    void compressVideo();
    void trimVideo();
    void trimAudio();
    void normalizeAudio();
    void audioChannels();
    void changeSpeed();
    void snapshots();
    void cropVideo();
    void splitVideo();
    void joinVideos();
    void audioToVideo();
};

// The kept range (start, end) in seconds of the options' start and end (an
// end of 0 is the end of the file) on a file of `duration` seconds. Fails
// with ConversionFailure::invalid unless 0 <= start < end <= duration (an end
// at most 1 ms past the duration is taken as the duration).
std::pair<double, double> validatedTimeRange(const ToolOptions& options, double duration);

// The video quality (0...100) of a re-encoded segment.
int segmentQuality(ConversionQuality quality);

// The codec of the k-th audio stream of a re-encoded segment: AAC for lossy
// sources, a lossless codec the container holds for lossless ones.
ArgumentList segmentAudioArguments(const MediaStream& audio, int k, ContainerFamily family);

// The "setts" bitstream filter that retimes the subtitle packets of a
// segment: their durations end at `duration` seconds and their times are
// divided by the speed. None for speed 1 without a duration.
std::optional<std::string> subtitleTimingFilter(std::optional<double> duration, double speed);

// A frame rate as a whole number of frames per second (n, 1) or per 1001
// seconds (n, 1001), as video rates are; none for any other rate.
std::optional<std::pair<std::int64_t, std::int64_t>> rationalFrameRate(double rate);

// The bit rate (kb/s) of the ladder 192, 224, 256, 320 that matches the
// stream's stereo-equivalent rate, at least `floor`.
std::int64_t matchedAudioBitrate(const MediaStream& stream, std::int64_t floor);

}  // namespace tamarindle

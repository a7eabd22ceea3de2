#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamarindle {

// One stream of an ffprobe result. Reading is lenient: a missing or malformed
// value gives the neutral value (empty, 0, false), never a failure.
struct MediaStream {
    std::int64_t index = 0;
    std::string type;  // "video", "audio", "subtitle", or another ffprobe type
    std::string codec;
    bool attachedPicture = false;
    bool isDefault = false;
    std::string pixelFormat;
    std::string profile;
    std::string colorPrimaries;
    std::string colorTransfer;
    std::string colorSpace;
    std::string colorRange;
    std::int64_t bitsPerRawSample = 0;
    std::string sampleFormat;
    std::int64_t sampleRate = 0;  // Hz
    std::int64_t channels = 0;
    std::string channelLayout;
    // The coded size; rotation is not applied.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // (numerator, denominator), or (0, 0) when unknown.
    std::pair<std::int64_t, std::int64_t> sampleAspect{0, 0};
    std::string fieldOrder;
    double frameRate = 0;  // the average rate, else the nominal one
    double nominalFrameRate = 0;
    std::int64_t rotation = 0;  // degrees, as ffprobe wrote it
    double duration = 0;        // seconds, never negative
    std::int64_t bitRate = 0;   // bit/s, never negative
    // Every string tag, keys lower-cased (Matroska's DURATION is "duration").
    std::map<std::string, std::string> tags;

    MediaStream() = default;
    explicit MediaStream(const nlohmann::json& stream);

    // Whether an 8-bit encoder would lose precision or the HDR transfer.
    bool needsHighBitDepth() const;
    // The channels without the LFE channel, at least 1.
    std::int64_t mainChannelCount() const;

    friend bool operator==(const MediaStream&, const MediaStream&) = default;
};

struct MediaChapter {
    double start = 0;  // seconds
    double end = 0;    // seconds; may lie before start
    std::string title;

    friend bool operator==(const MediaChapter&, const MediaChapter&) = default;
};

// A chapter of ffprobe's "chapters" list; none when its times are unreadable.
std::optional<MediaChapter> parseChapter(const nlohmann::json& chapter);

// The parsed ffprobe JSON of a media file: streams, duration, container name
// and tags, chapters.
struct MediaProbe {
    std::vector<MediaStream> streams;
    double duration = 0;  // seconds
    std::string formatName;
    std::map<std::string, std::string> formatTags;  // keys exactly as written
    std::int64_t chapterCount = 0;                  // entries of "chapters", readable or not
    std::vector<MediaChapter> chapters;

    MediaProbe() = default;
    explicit MediaProbe(const nlohmann::json& json);

    // The first video stream that is not an attached picture.
    std::optional<MediaStream> firstVideoStream() const;
    std::vector<MediaStream> audioStreams() const;
    // The audio stream of that stream index; else the default audio stream;
    // else the first one. A stored track that no longer exists falls back
    // silently.
    std::optional<MediaStream> chosenAudioStream(std::optional<std::int64_t> track) const;
    std::vector<MediaStream> subtitleStreams() const;
    // The first attached JPEG or PNG picture.
    std::optional<MediaStream> coverArtStream() const;
    bool isMP4Family() const;
    // The exact length of encoder-padded AAC audio from the iTunes gapless
    // tag, else the stream's own duration when it has one.
    std::optional<double> gaplessDuration(const MediaStream& audio) const;
};

}  // namespace tamarindle

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/MediaReader.h"

struct AVFormatContext;

namespace tamarindle {

class ProcessCancellation;

// The time stamps of a video stream's frames, as MediaDetails keeps them.
struct VideoFrameStamps {
    std::vector<std::int64_t> ticks;
    // The reading stopped at data that is not there or cannot be read,
    // before the file's end.
    bool cutShort = false;
};

// One media file opened with libavformat, as ffprobe opens it: every demuxer
// but those that read further files named inside the file (hls, concat,
// dash), the file protocol alone, ffprobe's limits on how much is read to
// find the streams. A cancelled token (the one of the current request,
// which may change between requests) interrupts any read at once.
// One thread at a time.
class MediaInput {
public:
    // What the opening reads of the streams. For audio work, the pictures of
    // an MP4 or QuickTime movie's video (not its cover pictures) are not
    // decoded: the container states everything else of the file, and the
    // first pictures of a large video cost a fresh process many times what
    // the rest of the opening does. Its video streams then may lack a pixel
    // format, colours and profile.
    enum class Reading { everything, forAudio };

    // Throws ConversionFailure::invalid for a file that cannot be read as
    // media or that is a playlist.
    MediaInput(const std::filesystem::path& file, const ProcessCancellation* cancellation,
               Reading reading = Reading::everything);
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    // The token that interrupts reads from now on; none reads uninterrupted.
    void watch(const ProcessCancellation* cancellation) { cancellation_ = cancellation; }

    // The description in ffprobe's JSON shape: "format", "streams",
    // "chapters".
    nlohmann::json description() const;
    // The stream that ffprobe's stream specifier names ("v:0", "a:1", "3");
    // none when it names none.
    std::optional<int> selectStream(const std::string& specifier) const;
    // Every packet of `stream` (all streams when none) from the file's start.
    void scanPackets(std::optional<int> stream, const MediaReader::PacketHandler& packet);
    // The stamps of the frames of the first video stream that is not an
    // attached picture that a seek to some time shows, read from its packets
    // (no other stream's data is read) from the file's start: none when
    // there is no such stream, when a packet has no stamp or when stamps may
    // jump (MPEG transport and program streams), for then they cannot count
    // its frames.
    VideoFrameStamps videoFrameStamps();

    AVFormatContext* context() const { return context_; }
    // Throws ConversionFailure::cancelled() when the watched token was
    // cancelled.
    void checkCancelled() const;

private:
    static int interrupted(void* input);

    AVFormatContext* context_ = nullptr;
    const ProcessCancellation* cancellation_ = nullptr;
};

// Every demuxer of the libraries but the list formats, as a
// "format_whitelist" value.
const std::string& readableMediaFormats();

// Readies in this process what the libraries work out on their first
// opening of a file and keep: the lists of formats and codecs, and the
// tables of the decoders of the audio most often read (AAC, MP3), which
// reading a file's streams opens and a conversion's output is read back
// with. A process that forks copies for its media work calls it once, so
// that no copy works them out again. The facts read are the same either way.
void prepareMediaReading();

}  // namespace tamarindle

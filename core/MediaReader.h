#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tamarindle {

class ProcessCancellation;

// One packet of a media file as its description lists it: the stream it
// belongs to, its time stamp in the stream's ticks and its time and duration
// in seconds, when it has them.
struct MediaPacket {
    std::int64_t stream = 0;
    std::optional<std::int64_t> ticks;
    std::optional<double> time;
    std::optional<double> duration;
};

// Reads what the engines ask of a media file (its description, its packets'
// times) in the engine's own process, where starting ffprobe for each
// question would cost more than the question. The description has the shape
// of ffprobe's JSON ("-show_format -show_streams -show_chapters"), so the
// probe model reads either. Files that ffmpeg reads as lists of other files
// (hls, concat, dash) are refused as ffprobe's runs refuse them. Throws
// ConversionFailure; a cancelled token stops a read at its next packet.
class MediaReader {
public:
    using PacketHandler = std::function<void(const MediaPacket& packet)>;

    virtual ~MediaReader() = default;

    // The description, with the first `firstPackets` packets of the stream
    // that `packetStreams` selects ("v:0", "a:0", an index) as "packets"
    // ({"pts": ticks} each) when that count is above 0.
    virtual nlohmann::json describe(const std::filesystem::path& file, const ProcessCancellation* cancellation,
                                    const std::string& packetStreams = {}, int firstPackets = 0) const = 0;
    // The description for work that reads the audio alone: the same, but for
    // what only decoding the pictures of a video stream tells (its pixel
    // format, colours, profile), which it may lack.
    virtual nlohmann::json describeForAudio(const std::filesystem::path& file,
                                            const ProcessCancellation* cancellation) const = 0;
    // Every packet of the selected stream (all streams for an empty
    // selector), in file order.
    virtual void scanPackets(const std::filesystem::path& file, const std::string& streamSelector,
                             const ProcessCancellation* cancellation, const PacketHandler& packet) const = 0;
};

}  // namespace tamarindle

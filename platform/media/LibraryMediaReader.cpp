/*
 * Answers each question about a media file through a MediaInput built for that call, so the file
 * is closed when the call returns or throws. A description comes straight from the input, with the
 * first packets of one stream added on request. A scan passes the caller's handler through and
 * reads to the file's end unless the handler throws.
 */
#include "platform/media/LibraryMediaReader.h"

#include "core/ConversionFailure.h"
#include "platform/media/MediaInput.h"

namespace tamarindle {

namespace {

// Stops a scan once it has what it asked for.
struct EnoughPackets {};

}  // namespace

std::shared_ptr<const LibraryMediaReader> LibraryMediaReader::shared() {
    static const auto reader = std::make_shared<const LibraryMediaReader>();
    return reader;
}

nlohmann::json LibraryMediaReader::describe(const std::filesystem::path& file, const ProcessCancellation* cancellation,
                                            const std::string& packetStreams, int firstPackets) const {
    MediaInput input(file, cancellation);
    nlohmann::json description = input.description();
    if (firstPackets <= 0) return description;
    nlohmann::json packets = nlohmann::json::array();
    if (const auto stream = input.selectStream(packetStreams.empty() ? "0" : packetStreams)) {
        try {
            // Throwing is the handler's only way to stop the scan early; scanPackets() frees its
            // packet and rethrows. With firstPackets at 2, the second entry throws, while a
            // shorter stream simply yields fewer entries.
            input.scanPackets(*stream, [&](const MediaPacket& packet) {
                nlohmann::json entry = nlohmann::json::object();
                // A packet without a stamp still adds an empty object, so it counts towards
                // firstPackets.
                if (packet.ticks) entry["pts"] = *packet.ticks;
                packets.push_back(std::move(entry));
                if (static_cast<int>(packets.size()) >= firstPackets) throw EnoughPackets{};
            });
        } catch (const EnoughPackets&) {
        }
    }
    description["packets"] = std::move(packets);
    return description;
}

nlohmann::json LibraryMediaReader::describeForAudio(const std::filesystem::path& file,
                                                    const ProcessCancellation* cancellation) const {
    return MediaInput(file, cancellation, MediaInput::Reading::forAudio).description();
}

void LibraryMediaReader::scanPackets(const std::filesystem::path& file, const std::string& streamSelector,
                                     const ProcessCancellation* cancellation, const PacketHandler& packet) const {
    MediaInput input(file, cancellation);
    std::optional<int> stream;
    if (!streamSelector.empty()) {
        stream = input.selectStream(streamSelector);
        // ffprobe lists nothing for a stream the file lacks.
        if (!stream) return;
    }
    input.scanPackets(stream, packet);
}

}  // namespace tamarindle

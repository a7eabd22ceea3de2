#pragma once

#include <memory>

#include "core/MediaReader.h"

namespace tamarindle {

// The media reader over FFmpeg's libraries (MediaInput): each question opens
// the file anew, reads what it needs and closes it.
class LibraryMediaReader final : public MediaReader {
public:
    // One for the process; the libraries load on its first question.
    static std::shared_ptr<const LibraryMediaReader> shared();

    nlohmann::json describe(const std::filesystem::path& file, const ProcessCancellation* cancellation,
                            const std::string& packetStreams = {}, int firstPackets = 0) const override;
    nlohmann::json describeForAudio(const std::filesystem::path& file,
                                    const ProcessCancellation* cancellation) const override;
    void scanPackets(const std::filesystem::path& file, const std::string& streamSelector,
                     const ProcessCancellation* cancellation, const PacketHandler& packet) const override;
};

}  // namespace tamarindle

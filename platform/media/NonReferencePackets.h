#pragma once

#include <cstddef>

struct AVCodecParameters;
struct AVPacket;

namespace tamarindle {

// Tells the packets of an H.264 or HEVC stream that hold only pictures no
// other picture refers to, which a decoder told to skip such pictures
// (AVDISCARD_NONREF) takes nothing from. Left out before they reach a
// decoder of frame threads, they do not hold a thread each while the frames
// that are decoded wait for one; what the decoder gives is the same. Read
// from the NAL units' headers, whether the packets carry their lengths (MP4,
// Matroska) or start codes. Other codecs: no packet.
class NonReferencePackets {
public:
    // None of any stream.
    NonReferencePackets() = default;
    explicit NonReferencePackets(const AVCodecParameters& stream);

    // Whether every unit of the packet is one the decoder skips; false
    // where unsure (a unit it reads, or data that does not parse).
    bool skippedWhole(const AVPacket& packet) const;

private:
    bool skipped(const unsigned char* unit, std::size_t size) const;

    enum class Codec { other, h264, hevc };
    Codec codec_ = Codec::other;
    // The bytes of each unit's length before it; 0 for start codes.
    std::size_t lengthSize_ = 0;
};

}  // namespace tamarindle

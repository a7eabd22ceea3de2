#include "platform/media/NonReferencePackets.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tamarindle {

namespace {

constexpr int kH264Sei = 6;
// HEVC units a decoder passes over whatever it skips.
constexpr int kHevcAccessUnitDelimiter = 35;
constexpr int kHevcFiller = 38;

}  // namespace

NonReferencePackets::NonReferencePackets(const AVCodecParameters& stream) {
    const unsigned char* extra = stream.extradata;
    const auto extraSize = static_cast<std::size_t>(std::max(stream.extradata_size, 0));
    if (stream.codec_id == AV_CODEC_ID_H264) {
        codec_ = Codec::h264;
        // An avcC record, as the decoder tells one: version 1.
        if (extraSize > 0 && extra[0] == 1) {
            if (extraSize < 7) codec_ = Codec::other;
            else lengthSize_ = (extra[4] & 3u) + 1;
        }
    } else if (stream.codec_id == AV_CODEC_ID_HEVC) {
        codec_ = Codec::hevc;
        // An hvcC record, as the decoder tells one: no start code first.
        if (extraSize > 3 && (extra[0] || extra[1] || extra[2] > 1)) {
            if (extraSize < 23) codec_ = Codec::other;
            else lengthSize_ = (extra[21] & 3u) + 1;
        }
    }
}

bool NonReferencePackets::skipped(const unsigned char* unit, std::size_t size) const {
    if (codec_ == Codec::h264) {
        // Units of nal_ref_idc 0 but supplemental information.
        return size >= 1 && (unit[0] & 0x60) == 0 && (unit[0] & 0x1f) != kH264Sei;
    }
    if (size < 2) return false;
    // Units of another layer, the sub-layer non-reference pictures (the
    // even types below 16), delimiters and filler.
    const int type = (unit[0] >> 1) & 0x3f;
    const int layer = ((unit[0] & 1) << 5) | (unit[1] >> 3);
    return layer > 0 || (type < 16 && type % 2 == 0) || type == kHevcAccessUnitDelimiter || type == kHevcFiller;
}

bool NonReferencePackets::skippedWhole(const AVPacket& packet) const {
    if (codec_ == Codec::other || !packet.data || packet.size <= 0) return false;
    const unsigned char* data = packet.data;
    const auto size = static_cast<std::size_t>(packet.size);
    std::size_t units = 0;
    if (lengthSize_ > 0) {
        for (std::size_t at = 0; at < size; ++units) {
            if (size - at < lengthSize_) return false;
            std::size_t length = 0;
            for (std::size_t i = 0; i < lengthSize_; ++i) length = length << 8 | data[at + i];
            at += lengthSize_;
            if (length == 0 || length > size - at || !skipped(data + at, length)) return false;
            at += length;
        }
        return units > 0;
    }
    // Start codes: 0 0 1 before each unit, which its bytes never hold.
    for (std::size_t at = 0; at + 3 <= size; ++at) {
        if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) continue;
        at += 3;
        if (!skipped(data + at, size - at)) return false;
        ++units;
    }
    return units > 0;
}

}  // namespace tamarindle

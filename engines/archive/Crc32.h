#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "core/sys/Deflate.h"

namespace tamarindle {

// CRC-32 continued over a buffer of any length (the low-level call takes a
// 32-bit length).
inline uint32_t updateCrc32(uint32_t crc, std::span<const uint8_t> bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const size_t piece = std::min<size_t>(bytes.size() - done, std::numeric_limits<uint32_t>::max());
        crc = cc_crc32(crc, bytes.data() + done, static_cast<uint32_t>(piece));
        done += piece;
    }
    return crc;
}

}  // namespace tamarindle

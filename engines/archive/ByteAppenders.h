#pragma once

#include <cstdint>
#include <vector>

// Headers are built in memory as little-endian bytes and appended in one piece.
namespace tamarindle {

using Bytes = std::vector<uint8_t>;

inline void appendUInt16(Bytes& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

inline void appendUInt32(Bytes& bytes, uint64_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

inline void appendUInt64(Bytes& bytes, uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace tamarindle

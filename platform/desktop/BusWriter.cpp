/*
 * Appends values to the caller's string, padding each to its alignment as counted from the
 * string's start. An array takes two steps: beginArray() leaves a placeholder for the length, the
 * caller writes the elements, and endArray() fills the length in.
 */
#include "platform/desktop/BusWriter.h"

namespace tamarindle {

namespace {

constexpr std::size_t kMaxArrayLength = 64u << 20;

}  // namespace

// Rounds the size up, as from 5 to 8 for an alignment of 4; resize() fills the gap with zeros.
void BusWriter::align(std::size_t alignment) { bytes_.resize((bytes_.size() + alignment - 1) / alignment * alignment); }

void BusWriter::byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }

void BusWriter::put(std::uint32_t value, std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes_[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xff);
}

void BusWriter::u32(std::uint32_t value) {
    align(4);
    bytes_.resize(bytes_.size() + 4);
    put(value, bytes_.size() - 4);
}

void BusWriter::string(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    bytes_.append(value);
    bytes_.push_back('\0');
}

void BusWriter::signature(std::string_view value) {
    // The length is a single byte, so it needs no padding, and the value must be at most 255
    // characters.
    byte(static_cast<std::uint8_t>(value.size()));
    bytes_.append(value);
    bytes_.push_back('\0');
}

BusWriter::Array BusWriter::beginArray(std::size_t elementAlignment) {
    u32(0);
    const std::size_t lengthAt = bytes_.size() - 4;
    // The padding before the first element, there even when there is none,
    // is not counted in the length.
    align(elementAlignment);
    // Offsets rather than pointers, because the string may move in memory as elements are added.
    // Nested arrays each keep their own pair.
    return {lengthAt, bytes_.size()};
}

bool BusWriter::endArray(Array array) {
    const std::size_t length = bytes_.size() - array.elementsAt;
    put(static_cast<std::uint32_t>(length), array.lengthAt);
    // The length is written even when it is over the limit, so a caller must heed the result
    // before using the bytes.
    return length <= kMaxArrayLength;
}

}  // namespace tamarindle

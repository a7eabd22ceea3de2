/*
 * Reads wire values from a block of bytes it does not own, in either byte order, and refuses
 * whatever breaks the format. The lower methods move at_ through the bytes: align() and fixed() do
 * the groundwork, and string(), signature() and skip() build on them. The readers for callers go
 * through typed(), which also moves nextType_ through the signature, so a value is read only as
 * the type announced for it. at_ never passes the end of the bytes, which keeps the subtractions
 * for the remaining size from wrapping.
 */
#include "platform/desktop/BusReader.h"

#include <cstring>

#include "platform/desktop/BusSignature.h"

namespace tamarindle {

namespace {

// The wire's limits: an array's bytes, and containers (arrays, structures,
// variants) within each other.
constexpr std::uint32_t kMaxArrayLength = 64u << 20;
constexpr int kMaxDepth = 64;

}  // namespace

BusReader::BusReader(std::string_view bytes, bool bigEndian, std::string_view signature)
    : bytes_(bytes), bigEndian_(bigEndian), signature_(signature) {}

bool BusReader::align(std::size_t alignment) {
    // Rounds up: from 5 with an alignment of 4, (5 + 3) / 4 * 4 = 8.
    const std::size_t to = (at_ + alignment - 1) / alignment * alignment;
    if (to > bytes_.size()) return false;
    // Padding has to be zero. On failure at_ may have moved already, so a caller that wants to go
    // on must restore it.
    for (; at_ < to; ++at_)
        if (bytes_[at_] != '\0') return false;
    return true;
}

std::optional<std::uint64_t> BusReader::fixed(std::size_t size) {
    if (!align(size) || bytes_.size() - at_ < size) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Takes the most significant byte first in either order: the little-endian bytes 2C 01 00
        // 00 are read from the last to the first and give 0x12C = 300.
        const auto octet = static_cast<std::uint8_t>(bytes_[at_ + (bigEndian_ ? i : size - 1 - i)]);
        value = value << 8 | octet;
    }
    at_ += size;
    return value;
}

std::optional<std::uint8_t> BusReader::byte() {
    const auto value = fixed(1);
    return value ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*value)) : std::nullopt;
}

std::optional<std::uint32_t> BusReader::u32() {
    const auto value = fixed(4);
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

std::optional<std::string_view> BusReader::string() {
    const auto length = u32();
    // "<=" rather than "<" leaves room for the closing NUL, which the length does not count.
    if (!length || bytes_.size() - at_ <= *length || bytes_[at_ + *length] != '\0') return std::nullopt;
    const std::string_view value = bytes_.substr(at_, *length);
    // A NUL inside would make the text end early for code that treats it as a C string.
    if (std::memchr(value.data(), '\0', value.size())) return std::nullopt;
    at_ += *length + 1;
    return value;
}

std::optional<std::string_view> BusReader::signature() {
    const auto length = byte();
    if (!length || bytes_.size() - at_ <= *length || bytes_[at_ + *length] != '\0') return std::nullopt;
    const std::string_view value = bytes_.substr(at_, *length);
    if (!busSignature::isValid(value)) return std::nullopt;
    at_ += *length + 1;
    return value;
}

bool BusReader::skipArray(std::string_view element, int depth) {
    const auto length = u32();
    // The padding before the first element is not part of the length, so it is skipped before the
    // remaining bytes are measured, and it is there even for an empty array.
    if (!length || *length > kMaxArrayLength || !align(busSignature::alignmentOf(element.front())) ||
        bytes_.size() - at_ < *length)
        return false;
    // Every value takes at least a byte: the loop ends.
    const std::size_t end = at_ + *length;
    while (at_ < end)
        if (!skip(element, depth + 1)) return false;
    // An element that runs past the announced end makes the array malformed, even if the bytes
    // themselves were there.
    return at_ == end;
}

bool BusReader::skip(std::string_view type, int depth) {
    // Bounds the recursion: variants carry their own types, so the bytes received could otherwise
    // nest without limit.
    if (depth > kMaxDepth || type.empty()) return false;
    switch (type.front()) {
    case 'y': return byte().has_value();
    case 'b': {
        const auto value = u32();
        // A boolean takes four bytes, and only 0 and 1 are valid.
        return value && *value <= 1;
    }
    case 'n':
    case 'q': return fixed(2).has_value();
    case 'i':
    case 'u':
    case 'h': return fixed(4).has_value();
    case 'x':
    case 't':
    case 'd': return fixed(8).has_value();
    case 's':
    case 'o': return string().has_value();
    case 'g': return signature().has_value();
    case 'v': {
        const auto inner = signature();
        return inner && !inner->empty() && busSignature::firstTypeLength(*inner) == inner->size() &&
               skip(*inner, depth + 1);
    }
    case 'a': return skipArray(type.substr(1), depth);
    case '(':
    case '{': {
        if (!align(8)) return false;
        // Between the brackets, each complete type in turn.
        std::string_view fields = type.substr(1, type.size() - 2);
        while (!fields.empty()) {
            const std::size_t length = busSignature::firstTypeLength(fields);
            if (length == 0 || !skip(fields.substr(0, length), depth + 1)) return false;
            fields.remove_prefix(length);
        }
        return true;
    }
    default: return false;
    }
}

// Runs the read only if the next complete type of the signature is exactly this one. On failure
// both positions stay as they were, so the caller may try another type; on success both move past
// the value.
template <typename Read>
auto BusReader::typed(std::string_view type, Read read) -> decltype(read()) {
    const std::string_view rest = signature_.substr(nextType_);
    if (!rest.starts_with(type) || busSignature::firstTypeLength(rest) != type.size()) return std::nullopt;
    const std::size_t start = at_;
    auto value = read();
    if (!value) {
        at_ = start;
        return std::nullopt;
    }
    nextType_ += type.size();
    return value;
}

std::optional<bool> BusReader::readBool() {
    return typed("b", [this]() -> std::optional<bool> {
        const auto value = u32();
        if (!value || *value > 1) return std::nullopt;
        return *value == 1;
    });
}

std::optional<std::string> BusReader::readString() {
    return typed("s", [this]() -> std::optional<std::string> {
        const auto value = string();
        return value ? std::optional<std::string>(*value) : std::nullopt;
    });
}

std::optional<std::vector<std::string>> BusReader::readStrings() {
    return typed("as", [this]() -> std::optional<std::vector<std::string>> {
        const auto length = u32();
        // The elements' own alignment is 4, which the length just read already ends on.
        if (!length || *length > kMaxArrayLength || !align(4) || bytes_.size() - at_ < *length) return std::nullopt;
        const std::size_t end = at_ + *length;
        std::vector<std::string> values;
        while (at_ < end) {
            const auto value = string();
            if (!value) return std::nullopt;
            values.emplace_back(*value);
        }
        if (at_ != end) return std::nullopt;
        return values;
    });
}

std::optional<std::vector<std::vector<std::string>>> BusReader::readStringStructures(std::size_t fields) {
    // Two fields give "a(ss)", so structures with another number of strings are refused by
    // typed().
    const std::string type = "a(" + std::string(fields, 's') + ")";
    return typed(type, [this, fields]() -> std::optional<std::vector<std::vector<std::string>>> {
        const auto length = u32();
        if (!length || *length > kMaxArrayLength || !align(8) || bytes_.size() - at_ < *length) return std::nullopt;
        const std::size_t end = at_ + *length;
        std::vector<std::vector<std::string>> structures;
        while (at_ < end) {
            // A structure starts at a multiple of 8, while the strings before it may end anywhere.
            if (!align(8)) return std::nullopt;
            std::vector<std::string>& structure = structures.emplace_back();
            for (std::size_t i = 0; i < fields; ++i) {
                const auto value = string();
                if (!value) return std::nullopt;
                structure.emplace_back(*value);
            }
        }
        if (at_ != end) return std::nullopt;
        return structures;
    });
}

// Checks the values from the current position on without keeping them, and uses the reader up in
// doing so.
bool BusReader::readsWhole() {
    while (nextType_ < signature_.size()) {
        const std::size_t length = busSignature::firstTypeLength(signature_.substr(nextType_));
        if (length == 0 || !skip(signature_.substr(nextType_, length))) return false;
        nextType_ += length;
    }
    // Bytes left after the last type are an error, so an empty signature demands an empty body.
    return at_ == bytes_.size();
}

}  // namespace tamarindle

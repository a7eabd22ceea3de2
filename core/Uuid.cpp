/*
 * Generates, parses and prints identifiers with libuuid, copying the 16 raw bytes between its
 * uuid_t and the class's own array.
 */
#include "core/Uuid.h"

#include <uuid/uuid.h>

#include <cstring>

namespace tamarindle {

static_assert(sizeof(uuid_t) == 16);

Uuid Uuid::random() {
    uuid_t raw;
    uuid_generate_random(raw);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), raw, bytes.size());
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // uuid_parse reads exactly 36 characters from a NUL-terminated text.
    if (text.size() != 36) return std::nullopt;
    // A string_view need not end in NUL, so the copy supplies the terminator.
    const std::string terminated(text);
    uuid_t raw;
    if (uuid_parse(terminated.c_str(), raw) != 0) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), raw, bytes.size());
    return Uuid(bytes);
}

std::string Uuid::text() const {
    uuid_t raw;
    std::memcpy(raw, bytes_.data(), bytes_.size());
    // Holds the 36 characters and the terminating NUL.
    char text[37];
    uuid_unparse_upper(raw, text);
    return text;
}

}  // namespace tamarindle

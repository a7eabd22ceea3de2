#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tamarindle::image {

// Inflates a zlib stream (as PNG's compressed text and profile chunks hold)
// into at most maxSize bytes; none when the stream is damaged or longer.
std::optional<std::string> inflateZlib(std::span<const std::uint8_t> compressed, std::size_t maxSize);

}  // namespace tamarindle::image

#pragma once

#include <cstdint>
#include <span>

namespace tamarindle::image {

// Whether the bytes hold a whole file of the format, judged by walking its
// structure: the PNG chunks up to IEND, the JPEG segments and entropy-coded
// data up to EOI, or the pixel-data size that an uncompressed BMP's header
// promises.
bool isCompletePNG(std::span<const std::uint8_t> bytes);
bool isCompleteJPEG(std::span<const std::uint8_t> bytes);
bool isCompleteBMP(std::span<const std::uint8_t> bytes);

}  // namespace tamarindle::image

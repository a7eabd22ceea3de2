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

// Whether a JPEG's coded data decode without a gap: a scan whose data end
// early, or that hold codes that cannot be decoded, leave part of the picture
// grey. Decodes the whole file at the smallest scale; other faults (those
// that stop a decoder) count as whole here and are the decoder's to report.
bool isWholeJPEGData(std::span<const std::uint8_t> bytes);

}  // namespace tamarindle::image

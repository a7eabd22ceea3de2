#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace tamarindle::image {

// Whether the bytes hold a whole file of the format, judged by walking its
// structure: the PNG chunks up to IEND, the JPEG segments and entropy-coded
// data up to EOI, or the pixel-data size that an uncompressed BMP's header
// promises. A still PNG cut short after its image data (in its end chunk or
// one after the data), or without IEND, is whole when the data's stream
// ends. A JPEG whose last scan's data run to the file's end, missing only
// EOI, is whole when every component has had its scan and the data decode
// with nothing filled in.
bool isCompletePNG(std::span<const std::uint8_t> bytes);
bool isCompleteJPEG(std::span<const std::uint8_t> bytes);
bool isCompleteBMP(std::span<const std::uint8_t> bytes);

// How a PNG's image data (its whole IDAT chunks, as one zlib stream) end:
// at the stream's end, before it (the file was cut short), or in data that
// cannot be inflated (or there are none).
enum class PngImageData { ended, endsEarly, damaged };
PngImageData pngImageData(std::span<const std::uint8_t> bytes);

// Whether a GIF's blocks run whole from its header to its trailer or to the
// file's end: every frame's and every extension's data end, with their
// terminator, before the file does. Stray zeros between blocks are passed
// over; a block of a kind GIF does not have makes the file incomplete.
bool isCompleteGIF(std::span<const std::uint8_t> bytes);
// The same for the file at `path`, read a piece at a time however large it
// is. A file that cannot be opened counts as whole: whatever reads it next
// reports that.
bool isCompleteGIFFile(const std::filesystem::path& path);

// Whether a JPEG's coded data decode without a gap: a scan whose data end
// early, or that hold codes that cannot be decoded, leave part of the picture
// grey. Decodes the whole file at the smallest scale; other faults (those
// that stop a decoder) count as whole here and are the decoder's to report.
bool isWholeJPEGData(std::span<const std::uint8_t> bytes);
// Whether a JPEG opens and decodes with nothing filled in: its data whole,
// and no other fault.
bool decodesWholeJPEG(std::span<const std::uint8_t> bytes);

}  // namespace tamarindle::image

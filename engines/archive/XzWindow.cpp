/*
 * Finds the largest LZMA2 dictionary that an xz file's block headers declare, without
 * decompressing anything. xzDeclaredWindow() walks the streams from last to first: the footer
 * gives the index size, the index gives the block sizes, and these give the offsets at which
 * blockDictionary() reads. Whatever cannot be read or does not fit ends the walk, and the largest
 * value found so far is returned, 0 if there is none.
 */
#include "engines/archive/XzWindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "core/Descriptor.h"

namespace tamarindle {

namespace {

constexpr std::array<std::uint8_t, 6> kStreamMagic{0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr std::uint64_t kHeaderSize = 12;  // stream header and footer alike
constexpr std::uint64_t kLzma2Filter = 0x21;
// Block headers read at most: a file of more blocks is judged by these.
constexpr std::size_t kMostBlocks = 100'000;
// The longest index read; a larger one is not walked.
constexpr std::uint64_t kMostIndexBytes = std::uint64_t{16} << 20;

// True only when the whole span was filled; the end of the file and a read error both give false.
bool readAt(int fd, std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// A variable-length integer of at most nine bytes; none when it runs past
// the end or is longer.
std::optional<std::uint64_t> readNumber(std::span<const std::uint8_t> bytes, std::size_t& at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= bytes.size()) return std::nullopt;
        const std::uint8_t byte = bytes[at++];
        // Seven bits a byte, lowest first: 0xAC 0x02 gives 44 + (2 << 7) = 300.
        value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

// The dictionary an LZMA2 properties byte states.
std::uint64_t lzma2Dictionary(std::uint8_t properties) {
    // Sizes alternate between 2 and 3 times a power of two: 22 gives 2 << 22, or 8 MiB, and 23
    // gives 12 MiB. Values above 40 are undefined and count as no dictionary.
    if (properties > 40) return 0;
    if (properties == 40) return 0xFFFFFFFFu;
    return std::uint64_t{2u | (properties & 1u)} << (properties / 2 + 11);
}

// The LZMA2 dictionary a block header at the offset declares; 0 for none.
std::uint64_t blockDictionary(int fd, std::uint64_t offset) {
    std::uint8_t first = 0;
    if (!readAt(fd, offset, {&first, 1}) || first == 0) return 0;
    // The first byte holds the header's length in four-byte words, less one: 2 means 12 bytes. A
    // zero there marks an index instead of a block.
    std::vector<std::uint8_t> header((std::size_t{first} + 1) * 4);
    if (!readAt(fd, offset, header)) return 0;
    const std::uint8_t flags = header[1];
    std::size_t at = 2;
    // The two optional sizes are read only to move `at` to the first filter.
    if ((flags & 0x40) && !readNumber(header, at)) return 0;  // compressed size
    if ((flags & 0x80) && !readNumber(header, at)) return 0;  // uncompressed size
    std::uint64_t dictionary = 0;
    // The low two flag bits hold the number of filters less one, so one to four are read.
    for (int filter = 0; filter <= (flags & 0x03); ++filter) {
        const auto id = readNumber(header, at);
        const auto size = readNumber(header, at);
        if (!id || !size || *size > header.size() - at) return dictionary;
        if (*id == kLzma2Filter && *size == 1) dictionary = std::max(dictionary, lzma2Dictionary(header[at]));
        at += static_cast<std::size_t>(*size);
    }
    return dictionary;
}

}  // namespace

std::uint64_t xzDeclaredWindow(const std::filesystem::path& source) {
    const Descriptor fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return 0;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    std::array<std::uint8_t, 6> magic{};
    if (!readAt(fd.get(), 0, magic) || magic != kStreamMagic) return 0;

    // The streams are walked from the end, as each footer leads to its index
    // and the index to the stream's blocks.
    std::uint64_t end = static_cast<std::uint64_t>(status.st_size);
    std::uint64_t window = 0;
    std::size_t blocks = 0;
    while (end >= 2 * kHeaderSize && blocks < kMostBlocks) {
        std::array<std::uint8_t, 4> word{};
        // Stream padding: zero words between streams.
        while (end >= 2 * kHeaderSize && readAt(fd.get(), end - 4, word) && littleEndian32(word.data()) == 0)
            end -= 4;
        std::array<std::uint8_t, kHeaderSize> footer{};
        if (end < 2 * kHeaderSize || !readAt(fd.get(), end - kHeaderSize, footer) || footer[10] != 'Y' ||
            footer[11] != 'Z')
            break;
        // Stored in four-byte words, less one: 1 means 8 bytes. Widening to 64 bits first keeps
        // the largest value from wrapping.
        const std::uint64_t indexSize = (std::uint64_t{littleEndian32(footer.data() + 4)} + 1) * 4;
        if (indexSize > kMostIndexBytes || indexSize + 2 * kHeaderSize > end) break;
        const std::uint64_t indexStart = end - kHeaderSize - indexSize;
        std::vector<std::uint8_t> index(static_cast<std::size_t>(indexSize));
        if (!readAt(fd.get(), indexStart, index) || index[0] != 0) break;
        std::size_t at = 1;
        const auto records = readNumber(index, at);
        if (!records) break;
        // Not reserved from the stated record count, which may be huge; it grows only as records
        // are really read.
        std::vector<std::uint64_t> sizes;
        std::uint64_t total = 0;
        bool whole = true;
        for (std::uint64_t i = 0; i < *records; ++i) {
            const auto unpadded = readNumber(index, at);
            if (!unpadded || !readNumber(index, at) || *unpadded > end) {
                whole = false;
                break;
            }
            // Blocks are padded to four bytes, but the index states sizes without padding: 61
            // occupies 64.
            const std::uint64_t padded = (*unpadded + 3) & ~std::uint64_t{3};
            sizes.push_back(padded);
            total += padded;
            // Stopping here keeps the total within the file, so the sum cannot overflow.
            if (total > indexStart) {
                whole = false;
                break;
            }
        }
        if (!whole || total + kHeaderSize > indexStart) break;
        // A stream is its header, blocks, index and footer in that order. With the index at 1000
        // and 900 bytes of blocks, it starts at 88 and its first block at 100.
        const std::uint64_t streamStart = indexStart - total - kHeaderSize;
        std::uint64_t offset = streamStart + kHeaderSize;
        for (const std::uint64_t size : sizes) {
            if (blocks++ >= kMostBlocks) break;
            window = std::max(window, blockDictionary(fd.get(), offset));
            offset += size;
        }
        // The stream before this one ends here. `end` shrinks each round, so the walk terminates.
        end = streamStart;
    }
    return window;
}

}  // namespace tamarindle

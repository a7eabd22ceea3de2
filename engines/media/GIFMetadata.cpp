/*
 * Copies a GIF block by block while leaving out the blocks that hold metadata. The header, screen
 * descriptor and global colour table are taken whole; then a loop reads the introducer byte at the
 * current position, finds where that block ends and either appends its bytes or passes over them.
 * Block lengths come from the data itself, so bounds are checked before bytes are read, and a
 * block that runs past the end raises the damaged-file failure. Only the trailer byte ends the
 * loop with a result.
 */
#include "engines/media/GIFMetadata.h"

#include <algorithm>
#include <cstdint>

#include <unicode/unistr.h>

#include "core/ConversionFailure.h"

namespace tamarindle {

namespace {

ConversionFailure damaged() {
    return ConversionFailure::failed("The file appears to be damaged or incomplete; only part of it could be read.",
                                     "Open the file in another app to check it, or try a different copy.");
}

// Without the unsigned cast, a size byte above 127 would turn negative where char is signed.
std::uint8_t byteAt(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

// The low three bits hold the size exponent less one: 0xF7 gives 3 * 2^8 = 768 bytes. A clear top
// bit means that no table follows.
std::size_t colorTableSize(std::uint8_t packed) {
    return (packed & 0x80) ? 3 * (std::size_t(1) << ((packed & 7) + 1)) : 0;
}

// The position after the size-prefixed sub-blocks that start at `at`, the
// zero-size terminator included.
std::size_t skipSubBlocks(std::string_view bytes, std::size_t at) {
    for (;;) {
        if (at >= bytes.size()) throw damaged();
        const std::size_t size = byteAt(bytes, at);
        // A size that points past the end is caught by the next pass's check, so the returned
        // position is at most bytes.size().
        at += size + 1;
        if (size == 0) return at;
    }
}

std::string lossyUTF8(std::string_view bytes) {
    std::string text;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())))
        .toUTF8String(text);
    return text;
}

}  // namespace

std::string stripGIFMetadata(std::string_view bytes) {
    const std::size_t n = bytes.size();
    if (n <= 12 || !bytes.starts_with("GIF8")) throw damaged();
    std::size_t pos = 13 + colorTableSize(byteAt(bytes, 10));
    if (pos > n) throw damaged();
    std::string result(bytes.substr(0, pos));
    while (pos < n) {
        switch (byteAt(bytes, pos)) {
        case 0x21: {
            if (pos + 2 >= n) throw damaged();
            const std::size_t end = skipSubBlocks(bytes, pos + 2);
            const std::uint8_t label = byteAt(bytes, pos + 1);
            bool keep = label != 0xFE;
            if (label == 0xFF) {
                std::string identifier;
                // A first sub-block of another length leaves the name empty, which matches no kept
                // entry, so that extension is dropped.
                if (byteAt(bytes, pos + 2) == 11 && pos + 14 <= n) identifier = lossyUTF8(bytes.substr(pos + 3, 11));
                keep = std::find(std::begin(keptApplicationExtensions), std::end(keptApplicationExtensions),
                                 identifier) != std::end(keptApplicationExtensions);
            }
            if (keep) result.append(bytes.substr(pos, end - pos));
            pos = end;
            break;
        }
        case 0x2C: {
            if (pos + 10 >= n) throw damaged();
            // The code-size byte follows the ten-byte descriptor and the optional local colour
            // table; the sub-blocks start one byte later.
            const std::size_t codeSize = pos + 10 + colorTableSize(byteAt(bytes, pos + 9));
            const std::size_t end = skipSubBlocks(bytes, codeSize + 1);
            result.append(bytes.substr(pos, end - pos));
            pos = end;
            break;
        }
        case 0x3B: result.push_back('\x3B'); return result;
        default: throw damaged();
        }
    }
    // The data ended on a block boundary without a trailer, so the file was cut off.
    throw damaged();
}

}  // namespace tamarindle

/*
 * Splits a JPEG into marker segments and entropy-coded data without decoding it, and builds
 * altered copies from those pieces. One walk checks the structure and hands each piece to a
 * callback as a view into the caller's bytes, so nothing is copied until a callback does so. Both
 * rewriting functions are such callbacks: one patches restart numbers inside a copy of equal size,
 * the other appends the pieces it keeps to a new file. No state outlives a call.
 */
#include "platform/image/JpegMarkers.h"

#include "platform/image/ByteReader.h"
#include "platform/image/Completeness.h"

#include <cstring>
#include <string_view>

namespace tamarindle::image {

namespace {

constexpr std::uint8_t app0 = 0xE0;
constexpr std::uint8_t app2 = 0xE2;
constexpr std::uint8_t app14 = 0xEE;
constexpr std::uint8_t comment = 0xFE;
constexpr std::uint8_t startOfScan = 0xDA;
constexpr std::uint8_t endOfImage = 0xD9;

// "JFIF\0", version, units, densities, then the thumbnail's size.
constexpr std::size_t jfifHeaderSize = 14;

bool startsWith(std::span<const std::uint8_t> payload, std::string_view prefix) {
    return payload.size() >= prefix.size() && std::memcmp(payload.data(), prefix.data(), prefix.size()) == 0;
}

// Whether an APPn segment stays, by its marker and identifier.
bool keepsApplicationSegment(std::uint8_t marker, std::span<const std::uint8_t> payload) {
    // The explicit length makes the closing NUL part of the match; a view built from the bare
    // literal would stop before it.
    if (marker == app0) return startsWith(payload, {"JFIF\0", 5});
    if (marker == app2) return startsWith(payload, {"ICC_PROFILE\0", 12});
    // This segment tells decoders which colour transform the samples use, so losing it could
    // change the colours.
    if (marker == app14) return startsWith(payload, "Adobe");
    return false;
}

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::optional<std::size_t> nextJpegMarker(std::span<const std::uint8_t> d, std::size_t p) {
    const std::size_t n = d.size();
    // From the start of 12 FF FF E1 the result is 2: the search stops at the first 0xFF, then
    // moves to the last one before E1.
    while (true) {
        while (p < n && d[p] != 0xFF) ++p;
        // Fill bytes before a marker.
        while (p + 1 < n && d[p + 1] == 0xFF) ++p;
        if (p + 1 >= n) return std::nullopt;
        if (d[p + 1] != 0x00) return p;
        p += 2;
    }
}

bool walkJpegMarkers(std::span<const std::uint8_t> d, const std::function<void(const JpegPiece&)>& visit) {
    const std::size_t n = d.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    std::size_t p = 2;
    while (true) {
        const std::optional<std::size_t> next = nextJpegMarker(d, p);
        if (!next) return false;
        p = *next;
        const std::uint8_t marker = d[p + 1];
        const std::size_t start = p;
        p += 2;
        // These markers have no length field; reading one would take the bytes after them for a
        // segment.
        if (marker == endOfImage || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            visit({marker, d.subspan(start, 2), {}});
            if (marker == endOfImage) return true;
            continue;
        }
        if (p + 1 >= n) return false;
        const std::size_t length = readBE16(d.data() + p);
        // The length counts its own two bytes, so 2 means an empty payload and anything less is
        // broken. The upper bound keeps the spans below inside the data.
        if (length < 2 || length > n - p) return false;
        const std::size_t end = p + length;
        visit({marker, d.subspan(start, end - start), d.subspan(p + 2, length - 2)});
        p = end;
        if (marker != startOfScan) continue;
        // The entropy-coded data runs to the next marker other than a
        // stuffed zero, a restart marker or a fill byte.
        std::size_t i = p;
        // In 12 FF 00 34 FF D9, `i` goes 0, 1, 3, 4 and stops at D9's 0xFF, giving a piece of four
        // bytes.
        while (true) {
            if (i + 1 >= n) {
                visit({0, d.subspan(p), {}});
                return false;
            }
            if (d[i] != 0xFF) {
                ++i;
                continue;
            }
            const std::uint8_t next = d[i + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) i += 2;
            else if (next == 0xFF) i += 1;
            else break;
        }
        visit({0, d.subspan(p, i - p), {}});
        p = i;
    }
}

std::optional<std::vector<std::uint8_t>> jpegWithRestartsInSequence(std::span<const std::uint8_t> jpeg) {
    std::vector<std::uint8_t> out;
    // The walk's result is ignored, so scans in a file that ends early are renumbered too.
    walkJpegMarkers(jpeg, [&](const JpegPiece& piece) {
        if (piece.marker != 0) return;
        // Each scan counts its restart markers from RST0. A 0xFF in the data
        // is a stuffed zero's, a fill byte or a marker's.
        const std::size_t start = static_cast<std::size_t>(piece.bytes.data() - jpeg.data());
        int expected = 0;
        for (std::size_t i = 0; i + 1 < piece.bytes.size(); ++i) {
            const std::uint8_t next = piece.bytes[i + 1];
            if (piece.bytes[i] != 0xFF || next < 0xD0 || next > 0xD7) continue;
            const auto wanted = static_cast<std::uint8_t>(0xD0 + expected);
            // Counts by position, not by the number found: D0 D2 D2 becomes D0 D1 D2, with one
            // byte changed.
            expected = (expected + 1) % 8;
            if (next == wanted) continue;
            // Copied at the first mismatch only, so an empty `out` means that nothing needed
            // changing.
            if (out.empty()) out.assign(jpeg.begin(), jpeg.end());
            out[start + i + 1] = wanted;
        }
    });
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> jpegWithoutMetadata(std::span<const std::uint8_t> jpeg) {
    // The walk checks SOI but hands over no piece for it.
    std::vector<std::uint8_t> out{0xFF, 0xD8};
    out.reserve(jpeg.size());
    const bool whole = walkJpegMarkers(jpeg, [&](const JpegPiece& piece) {
        const std::uint8_t m = piece.marker;
        if (m == comment) return;
        // Entropy-coded data pass here too, as marker 0. COM lies above the APPn range, so it has
        // to be dropped before this test.
        if (m < 0xE0 || m > 0xEF) {
            append(out, piece.bytes);
            return;
        }
        if (!keepsApplicationSegment(m, piece.payload)) return;
        if (m == app0 && piece.payload.size() > jfifHeaderSize) {
            // The JFIF segment again, its thumbnail left out.
            out.insert(out.end(), {0xFF, app0, 0x00, static_cast<std::uint8_t>(jfifHeaderSize + 2)});
            // The first 12 bytes run through the densities; the two zeros after them declare a
            // thumbnail of 0 by 0. The length above is 14 + 2 = 16, as it counts itself.
            append(out, piece.payload.first(jfifHeaderSize - 2));
            out.insert(out.end(), {0x00, 0x00});
            return;
        }
        append(out, piece.bytes);
    });
    if (whole) return out;
    // A file missing only its end marker holds its whole picture, as every
    // other road reads it: the copy gets the marker.
    if (!isCompleteJPEG(jpeg)) return std::nullopt;
    out.insert(out.end(), {0xFF, endOfImage});
    return out;
}

}  // namespace tamarindle::image

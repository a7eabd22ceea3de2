#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tamarindle::image {

// One piece of a JPEG file after its SOI marker, as stored.
struct JpegPiece {
    // The marker; 0 for the entropy-coded data that follows a scan header.
    std::uint8_t marker = 0;
    // All of its bytes: the marker alone (RSTn, EOI), the marker with its
    // length and payload, or the entropy-coded data (with its stuffed zeros,
    // restart markers and fill bytes).
    std::span<const std::uint8_t> bytes;
    // A segment's payload after its length; empty otherwise.
    std::span<const std::uint8_t> payload;
};

// Where the marker after position `p` starts (its 0xFF, after any fill
// bytes); none when the data end first. Bytes that stand where a marker
// should are passed over as libjpeg passes them (with its "extraneous bytes
// before marker" warning), a stuffed zero among them included.
std::optional<std::size_t> nextJpegMarker(std::span<const std::uint8_t> jpeg, std::size_t p);

// Walks a JPEG file's markers from SOI to EOI, handing every piece to
// `visit` in file order, EOI last; stray bytes before a marker are no piece.
// False when the structure breaks or the data end before EOI; entropy-coded
// data that run to the file's end are still handed over, as the last piece.
// Whatever follows EOI is never looked at.
bool walkJpegMarkers(std::span<const std::uint8_t> jpeg, const std::function<void(const JpegPiece&)>& visit);

// The JPEG file with the restart markers of every scan numbered in sequence
// (RST0, RST1, … RST7, RST0, …), when any of them is not; none when all are.
// A marker merely misnumbered hides no data, yet libjpeg would pass over the
// segments up to one numbered as it expects, and paint them grey; a segment
// really lost leaves the scan too short, which decoding then finds.
std::optional<std::vector<std::uint8_t>> jpegWithRestartsInSequence(std::span<const std::uint8_t> jpeg);

// The JPEG file without its metadata, its compressed data copied byte for
// byte. Kept: SOI, an APP0 JFIF segment (without its thumbnail), the APP2
// ICC_PROFILE and APP14 Adobe segments, the tables, every frame header,
// DRI and the scans with their entropy-coded data, up to and including EOI.
// Dropped: APP1 (EXIF, XMP), APP13 (IPTC), COM, APP2 MPF and FlashPix, every
// other APPn, and whatever follows EOI (an MPF file's secondary images,
// which carry EXIF and GPS of their own). A file that isCompleteJPEG finds
// whole without its EOI gets one. None when the walk fails otherwise.
std::optional<std::vector<std::uint8_t>> jpegWithoutMetadata(std::span<const std::uint8_t> jpeg);

}  // namespace tamarindle::image

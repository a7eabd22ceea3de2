#pragma once

// JPEG fixtures assembled segment by segment: marker segments, and files
// with an MPF index and a second image (an HDR gain map) after the first.
#include "tests/support/ImageTools.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tamarindle::test {

// One marker segment: the marker, its length and the payload.
inline std::string jpegSegment(std::uint8_t marker, const std::string& payload) {
    const std::size_t n = payload.size() + 2;
    return std::string{char(0xFF), char(marker), char(n >> 8), char(n & 0xFF)} + payload;
}

inline std::string xmpSegment(const std::string& packet) {
    return jpegSegment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet);
}

// XMP that marks an ISO gain map in the primary image, and the auxiliary
// image type of an Apple-style gain map in the second image.
inline const std::string isoGainMapXmp =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description xmlns:hdrgm='http://ns.adobe.com/hdr-gain-map/1.0/' hdrgm:Version='1.0'/>"
    "</rdf:RDF></x:xmpmeta>";
inline const std::string appleGainMapXmp =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description xmlns:apdi='http://ns.apple.com/pixeldatainfo/1.0/' "
    "apdi:AuxiliaryImageType='urn:com:apple:photo:2020:aux:hdrgainmap'/></rdf:RDF></x:xmpmeta>";

// The JPEG `primary` with segments inserted after its SOI, followed by the
// bytes of `after` (a second image, or anything else).
inline std::string jpegWith(const std::string& primary, const std::string& inserted, const std::string& after = "") {
    return primary.substr(0, 2) + inserted + primary.substr(2) + after;
}

// A 16 × 16 grey JPEG with an MPF index, XMP in the primary image and a
// second image (the gain map) after it with XMP of its own.
inline std::filesystem::path gainMapJpeg(const TempDir& dir, const std::string& name, bool withMPF,
                                         const std::string& xmpBody, const std::string& secondaryXmp = "") {
    const auto base = dir / "base.jpg";
    mustRun("convert -size 16x16 xc:gray " + quoted(base));
    const std::string jpeg = readFile(base);
    std::string inserted;
    if (!xmpBody.empty()) inserted += xmpSegment(xmpBody);
    if (withMPF) inserted += jpegSegment(0xE2, std::string("MPF\0II*\0\x08\0\0\0", 12));
    const std::string secondary = secondaryXmp.empty() ? "" : jpegWith(jpeg, xmpSegment(secondaryXmp));
    return dir.write(name, jpegWith(jpeg, inserted, secondary));
}

}  // namespace tamarindle::test

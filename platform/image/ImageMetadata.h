#pragma once

#include "platform/image/ImageCodec.h"

#include <exiv2/exiv2.hpp>

#include <optional>

namespace tamarindle::image {

// The metadata of one frame: EXIF, XMP and IPTC, kept apart as exiv2 keeps
// them. Edits that concern a property stored in more than one of them
// (orientation, pixel dimensions) are made in each.
class ImageMetadata {
public:
    // None when the blocks hold nothing that parses.
    static std::optional<ImageMetadata> parse(const RawMetadata& raw);

    Exiv2::ExifData& exif() { return exif_; }
    const Exiv2::ExifData& exif() const { return exif_; }
    Exiv2::XmpData& xmp() { return xmp_; }
    const Exiv2::XmpData& xmp() const { return xmp_; }
    Exiv2::IptcData& iptc() { return iptc_; }
    const Exiv2::IptcData& iptc() const { return iptc_; }
    bool empty() const { return exif_.empty() && xmp_.empty() && iptc_.empty(); }

    // The EXIF orientation, else the XMP one; 0 when neither states one.
    int orientation() const;
    // Orientation 1 in EXIF, and in XMP when there is XMP.
    void setUpright();
    // Removes the pixel-dimension tags from EXIF and XMP.
    void removePixelDimensions();

private:
    Exiv2::ExifData exif_;
    Exiv2::XmpData xmp_;
    Exiv2::IptcData iptc_;
};

// Initialises exiv2's XMP toolkit and silences its log, once per process;
// every use of exiv2 in the image layer goes through this first.
void ensureExiv2Ready();

}  // namespace tamarindle::image

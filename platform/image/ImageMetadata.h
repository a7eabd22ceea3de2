#pragma once

#include "platform/image/ImageCodec.h"

#include <exiv2/exiv2.hpp>

#include <optional>
#include <string_view>

namespace tamarindle::image {

// The EXIF directories a property dictionary shows, each as a dictionary of
// its own (IPTC datasets go into "{IPTC}").
struct ExifPropertyGroup {
    std::string_view ifd;         // exiv2's group name
    std::string_view dictionary;  // the property key
};
inline constexpr ExifPropertyGroup exifPropertyGroups[] = {
    {"Image", property::tiffDictionary},
    {"Photo", property::exifDictionary},
    {"GPSInfo", property::gpsDictionary},
};

// The metadata of one frame: EXIF, XMP and IPTC, kept apart as exiv2 keeps
// them. Edits that concern a property stored in more than one of them
// (orientation, pixel dimensions) are made in each.
class ImageMetadata {
public:
    // None when the blocks hold nothing that parses.
    static std::optional<ImageMetadata> parse(const RawMetadata& raw);
    // The metadata a property dictionary describes (as ImageSource shows
    // it): the entries of its EXIF directory dictionaries and of "{IPTC}",
    // by their tag names. Names exiv2 does not know and values it cannot read
    // are left out. None when nothing is left.
    static std::optional<ImageMetadata> fromProperties(const ImageProperties& properties);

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

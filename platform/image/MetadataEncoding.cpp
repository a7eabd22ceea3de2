/*
 * Serialises the Exiv2 trees of an ImageMetadata into byte strings ready to embed. Each encoder
 * returns early when its source is empty, prepares Exiv2, then encodes inside a try block, so a
 * failure costs the caller that metadata block and not the whole image. EXIF passes through one
 * shared filter first, whether it ends up as a TIFF structure or mapped into XMP.
 */
#include "platform/image/MetadataEncoding.h"

#include <exiv2/exiv2.hpp>

namespace tamarindle::image {

namespace {

// Tags of IFD0 that describe the pixels of the file they came from; the new
// file states its own.
constexpr const char* layoutTags[] = {
    "Exif.Image.NewSubfileType",   "Exif.Image.SubfileType",        "Exif.Image.ImageWidth",
    "Exif.Image.ImageLength",      "Exif.Image.BitsPerSample",      "Exif.Image.Compression",
    "Exif.Image.PhotometricInterpretation", "Exif.Image.FillOrder", "Exif.Image.StripOffsets",
    "Exif.Image.SamplesPerPixel",  "Exif.Image.RowsPerStrip",       "Exif.Image.StripByteCounts",
    "Exif.Image.PlanarConfiguration", "Exif.Image.Predictor",       "Exif.Image.TileWidth",
    "Exif.Image.TileLength",       "Exif.Image.TileOffsets",        "Exif.Image.TileByteCounts",
    "Exif.Image.SubIFDs",          "Exif.Image.ExtraSamples",       "Exif.Image.SampleFormat",
    "Exif.Image.InterColorProfile", "Exif.Image.XMLPacket",         "Exif.Image.IPTCNAA",
    "Exif.Image.ImageResources",   "Exif.Image.JPEGTables",         "Exif.Image.YCbCrSubSampling",
    "Exif.Image.YCbCrPositioning", "Exif.Image.XResolution",        "Exif.Image.YResolution",
    "Exif.Image.ResolutionUnit",
};

// Filters its own copy, so the caller's metadata keeps the layout tags.
Exiv2::ExifData writableExif(const ImageMetadata& metadata) {
    Exiv2::ExifData exif = metadata.exif();
    for (const char* key : layoutTags) {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it != exif.end()) exif.erase(it);
    }
    return exif;
}

}  // namespace

std::string encodeExif(const ImageMetadata& metadata) {
    if (metadata.exif().empty()) return {};
    ensureExiv2Ready();
    try {
        const Exiv2::ExifData exif = writableExif(metadata);
        // A tree that held nothing but layout tags is empty only now, after filtering, so the
        // check at the top cannot catch it.
        if (exif.empty()) return {};
        Exiv2::Blob blob;
        // The null pointer and zero size say there is no earlier EXIF block to update, so the
        // structure is built from scratch.
        Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::bigEndian, exif);
        return {blob.begin(), blob.end()};
    } catch (...) {
        return {};
    }
}

std::string encodeXmp(const ImageMetadata& metadata) {
    if (metadata.xmp().empty()) return {};
    ensureExiv2Ready();
    try {
        std::string packet;
        // The encoder can report failure by a nonzero result as well as by throwing; both end as
        // an empty string.
        if (Exiv2::XmpParser::encode(packet, metadata.xmp(), Exiv2::XmpParser::useCompactFormat) != 0) return {};
        return packet;
    } catch (...) {
        return {};
    }
}

std::string encodeCombinedXmp(const ImageMetadata& metadata) {
    if (metadata.empty()) return {};
    ensureExiv2Ready();
    try {
        // EXIF and IPTC first, so that what the XMP itself says wins.
        Exiv2::XmpData xmp;
        Exiv2::copyExifToXmp(writableExif(metadata), xmp);
        Exiv2::copyIptcToXmp(metadata.iptc(), xmp);
        // Assigning by key replaces a value mapped in above: an EXIF artist mapped to
        // Xmp.dc.creator gives way to a dc.creator the XMP already has.
        for (const auto& datum : metadata.xmp()) xmp[datum.key()] = datum.value();
        if (xmp.empty()) return {};
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0) return {};
        return packet;
    } catch (...) {
        return {};
    }
}

std::string encodeIptc(const ImageMetadata& metadata) {
    if (metadata.iptc().empty()) return {};
    ensureExiv2Ready();
    try {
        const Exiv2::DataBuf buffer = Exiv2::IptcParser::encode(metadata.iptc());
        // The explicit length keeps zero bytes, which binary IPTC records contain, from ending the
        // string.
        return {reinterpret_cast<const char*>(buffer.pData_), static_cast<std::size_t>(buffer.size_)};
    } catch (...) {
        return {};
    }
}

std::string encodeIptcResource(const ImageMetadata& metadata) {
    if (metadata.iptc().empty()) return {};
    ensureExiv2Ready();
    try {
        // Null and zero mean there are no existing Photoshop resources to merge the IPTC into.
        const Exiv2::DataBuf buffer = Exiv2::Photoshop::setIptcIrb(nullptr, 0, metadata.iptc());
        return {reinterpret_cast<const char*>(buffer.pData_), static_cast<std::size_t>(buffer.size_)};
    } catch (...) {
        return {};
    }
}

}  // namespace tamarindle::image

#pragma once

#include "platform/image/ImageMetadata.h"

#include <string>

namespace tamarindle::image {

// The serialised blocks a writer embeds. Each is empty when there is nothing
// to write or it cannot be serialised.

// The EXIF block as a TIFF structure (without the "Exif\0\0" prefix),
// without the tags that describe another file's pixel layout.
std::string encodeExif(const ImageMetadata& metadata);
// The XMP packet of the XMP tree alone.
std::string encodeXmp(const ImageMetadata& metadata);
// One XMP packet that carries the whole tree: the XMP, with the EXIF and IPTC
// mapped into it, for formats that hold nothing but XMP.
std::string encodeCombinedXmp(const ImageMetadata& metadata);
// The IPTC records wrapped in a Photoshop image-resource block (what JPEG's
// APP13 segment carries).
std::string encodeIptcResource(const ImageMetadata& metadata);
// The plain IPTC records (what TIFF's IPTC tag carries).
std::string encodeIptc(const ImageMetadata& metadata);

}  // namespace tamarindle::image

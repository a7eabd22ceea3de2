#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace tamarindle::image {

// A property dictionary of an image frame or of a whole file: a JSON object
// whose keys are the names below. Nested dictionaries ("{TIFF}", "{Exif}",
// "{GPS}", "{PNG}", ...) hold the format's own entries.
using ImageProperties = nlohmann::json;

namespace property {
inline constexpr std::string_view pixelWidth = "PixelWidth";
inline constexpr std::string_view pixelHeight = "PixelHeight";
inline constexpr std::string_view depth = "Depth";
inline constexpr std::string_view colorModel = "ColorModel";
inline constexpr std::string_view profileName = "ProfileName";
inline constexpr std::string_view hasAlpha = "HasAlpha";
inline constexpr std::string_view isFloat = "IsFloat";
inline constexpr std::string_view isIndexed = "IsIndexed";
inline constexpr std::string_view orientation = "Orientation";
inline constexpr std::string_view dpiWidth = "DPIWidth";
inline constexpr std::string_view dpiHeight = "DPIHeight";
inline constexpr std::string_view fileSize = "FileSize";
inline constexpr std::string_view primaryImage = "PrimaryImage";

inline constexpr std::string_view tiffDictionary = "{TIFF}";
inline constexpr std::string_view exifDictionary = "{Exif}";
inline constexpr std::string_view gpsDictionary = "{GPS}";
inline constexpr std::string_view iptcDictionary = "{IPTC}";
inline constexpr std::string_view pngDictionary = "{PNG}";
inline constexpr std::string_view gifDictionary = "{GIF}";
inline constexpr std::string_view jfifDictionary = "{JFIF}";
inline constexpr std::string_view heicsDictionary = "{HEICS}";
inline constexpr std::string_view webpDictionary = "{WebP}";

// Inside the "{TIFF}" dictionary.
inline constexpr std::string_view tiffOrientation = "Orientation";
inline constexpr std::string_view tiffCompression = "Compression";

// Inside the animation dictionaries ("{PNG}", "{GIF}", "{WebP}", "{HEICS}").
inline constexpr std::string_view delayTime = "DelayTime";
inline constexpr std::string_view unclampedDelayTime = "UnclampedDelayTime";
inline constexpr std::string_view loopCount = "LoopCount";

// Values of colorModel.
inline constexpr std::string_view colorModelGrey = "Gray";
inline constexpr std::string_view colorModelRGB = "RGB";
inline constexpr std::string_view colorModelCMYK = "CMYK";
}  // namespace property

// Type identifiers of the formats the image source reads.
namespace imagetype {
inline constexpr std::string_view jpeg = "public.jpeg";
inline constexpr std::string_view png = "public.png";
inline constexpr std::string_view gif = "com.compuserve.gif";
inline constexpr std::string_view bmp = "com.microsoft.bmp";
inline constexpr std::string_view webp = "org.webmproject.webp";
inline constexpr std::string_view tiff = "public.tiff";
inline constexpr std::string_view heic = "public.heic";
inline constexpr std::string_view heif = "public.heif";
inline constexpr std::string_view heics = "public.heics";
inline constexpr std::string_view avif = "public.avif";
inline constexpr std::string_view avis = "public.avis";
}  // namespace imagetype

}  // namespace tamarindle::image

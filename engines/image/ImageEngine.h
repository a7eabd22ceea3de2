#pragma once

#include "platform/image/Bitmap.h"
#include "platform/image/ColorConversion.h"
#include "platform/image/ImageMetadata.h"
#include "platform/image/ImageProperties.h"
#include "platform/image/ImageSource.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tamarindle {

// The image engine: a stateless value whose operations are plain functions.
// This half reads images (opening, completeness, upright decoding, the small
// frame readers) and adapts decoded frames to a writer.
class ImageEngine {
public:
    using Source = std::shared_ptr<const image::ImageSource>;

    // An opened image: the file and its image source. Copies share the source.
    struct SourceImage {
        std::filesystem::path url;
        Source source;
    };

    // A drawing transform: a stored point (x, y) lands at
    // (a·x + c·y + tx, b·x + d·y + ty) of the upright canvas, whose origin is
    // its bottom-left corner.
    struct AffineTransform {
        double a, b, c, d, tx, ty;
        friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
    };

    // An opaque colour to draw a canvas over, in the canvas's space.
    struct CanvasColor {
        float red = 1.0f;
        float green = 1.0f;
        float blue = 1.0f;
        static CanvasColor white() { return {}; }
    };

    struct PreparedImage {
        image::Bitmap image;
        bool flattened = false;
    };

    static constexpr std::uint32_t maxSide = 100'000;
    static constexpr double maxPixels = 150'000'000.0;

    // Opens and validates an image file. Fails with ConversionFailure::invalid.
    static Source openSource(const std::filesystem::path& url);
    // Whether a JPEG, PNG or BMP file holds all of its data; every other type,
    // and a file that cannot be read, counts as complete.
    static bool isComplete(const std::filesystem::path& url, std::string_view typeIdentifier);

    // The frame at full size, upright, fully decoded, at its own depth (8-bit
    // CMYK arrives converted to sRGB). Fails with ConversionFailure::invalid.
    static image::Bitmap decode(const Source& source, std::size_t index);
    // As decode(), but an 8-bit CMYK frame stays CMYK.
    static image::Bitmap decodePreservingCMYK(const Source& source, std::size_t index);
    static AffineTransform orientationTransform(int orientation, double width, double height);

    // The longer side of the file's first image as its properties state it;
    // 0 when it cannot be read. Decodes nothing.
    static std::int64_t pixelSize(const std::filesystem::path& url);
    static int orientation(const Source& source, std::size_t index);
    static std::optional<std::pair<double, double>> resolution(const Source& source, std::size_t index);
    // The frame's metadata as a writer may copy it: upright, without pixel
    // dimensions. None when not preserving or when there is none.
    static std::optional<image::ImageMetadata> keptMetadata(const Source& source, std::size_t index,
                                                            bool preserveMetadata);
    // The properties without their structural entries, TIFF orientation 1.
    static image::ImageProperties structuralPropertyKeys(image::ImageProperties properties);
    static bool hasGainMap(const Source& source, std::size_t index);

    // Redraws an image into a new 8-bit canvas (grey; RGBA premultiplied;
    // or RGBX), over a background when one is given. Deeper images are
    // reduced with ordered dithering. Fails with invalid or engine.
    static image::Bitmap makeCanvas(const image::Bitmap& image, std::optional<CanvasColor> background,
                                    bool requireRGB);
    // Adapts a frame to the writer of a format, named by its raw value
    // ("jpg", "webp", "heic", ...); the image itself comes back when the
    // writer can take it.
    static PreparedImage prepareForWriter(image::Bitmap image, std::string_view format);
    static bool hasTransparency(const image::Bitmap& image);

    // The name of page or frame `index` (from 0) of `count` written into one
    // folder: "Page " and index + 1 padded with zeros to at least three
    // digits, or to as many as `count` has, then "." and the extension
    // ("Page 007.png" for 6 of 12, "Page 0012.jpg" for 11 of 1000).
    static std::string frameFileName(long long index, long long count, std::string_view extension);
    static image::ColorSpace colorSpaceForDrawing(const image::Bitmap& image);
};

}  // namespace tamarindle

#pragma once

#include "core/ConversionSettings.h"
#include "core/FileFormat.h"
#include "core/RouteOutcome.h"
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
#include <vector>

namespace tamarindle {

class ConversionFailure;
class EngineRunner;
class PdfCanvas;

namespace image {
class SvgDocument;
}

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
    // The failure of a frame the decoder could not read: invalid ("This image
    // cannot be decoded."), or failed with the same message when the decoder
    // said why, its words in the details.
    static ConversionFailure undecodable(const image::ImageError& error);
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
    // Adapts a frame to the writer of a format (JPEG, WebP, HEIC, ...); the
    // image itself comes back when the writer can take it.
    static PreparedImage prepareForWriter(image::Bitmap image, FileFormat format);
    static bool hasTransparency(const image::Bitmap& image);

    // The name of page or frame `index` (from 0) of `count` written into one
    // folder: "Page " and index + 1 padded with zeros to at least three
    // digits, or to as many as `count` has, then "." and the extension
    // ("Page 007.png" for 6 of 12, "Page 0012.jpg" for 11 of 1000).
    static std::string frameFileName(long long index, long long count, std::string_view extension);
    static image::ColorSpace colorSpaceForDrawing(const image::Bitmap& image);

    // Writes one still image with the writer of a format (JPEG, PNG, HEIC,
    // TIFF), orientation 1. Fails with unavailable ("JPG encoding is
    // unavailable on this computer.") when the format has no writer, with
    // engine ("The image could not be saved as JPG.") when the writer fails.
    static void writeImage(const image::Bitmap& image, FileFormat format, const std::filesystem::path& output,
                           const image::WriteSettings& settings);

    // WebP, written by ffmpeg's libwebp encoder; chunks edited by webpmux.

    // A chunk to embed: the webpmux chunk name ("icc", "xmp", "exif") and
    // its bytes.
    struct WebPChunk {
        std::string name;
        std::string bytes;
    };
    static constexpr std::uint32_t maxWebPSide = 16'383;

    // Encodes the image as a still WebP at `output` (which must not exist),
    // then embeds its colour profile and, when given, the metadata as one
    // XMP packet that carries the EXIF and IPTC too. Intermediate files go
    // into the work folder.
    static void encodeWebP(const image::Bitmap& image, const std::filesystem::path& output, bool lossless,
                           const image::ImageMetadata* metadata, const EngineRunner& runner,
                           const std::filesystem::path& workFolder, double quality);
    // Sets each chunk in the WebP file with webpmux, in order. File errors
    // are thrown as std::filesystem::filesystem_error.
    static void embedWebPChunks(const std::vector<WebPChunk>& chunks, const std::filesystem::path& webp,
                                const EngineRunner& runner, const std::filesystem::path& workFolder);
    // Embeds the image's profile and the source's kept metadata.
    static void embedWebPMetadata(const std::filesystem::path& source, const image::Bitmap& image,
                                  const std::filesystem::path& webp, bool preserveMetadata, const EngineRunner& runner,
                                  const std::filesystem::path& workFolder);
    // The chunk identifiers of a RIFF/WebP file in file order, without
    // decoding it; empty for anything else. Never fails.
    static std::vector<std::string> webpChunkNames(const std::filesystem::path& file);
    // The 26-byte big-endian TIFF structure that holds only an orientation
    // (clamped to 0...255).
    static std::string orientationEXIF(int orientation);
    // Writes `output` from the WebP `source` without its EXIF and XMP chunks,
    // with an orientation-only EXIF chunk when the orientation is not 1.
    static void removeWebPMetadata(const std::filesystem::path& source, int orientation,
                                   const std::filesystem::path& output, const EngineRunner& runner,
                                   const std::filesystem::path& workFolder);

    // SVG, drawn by librsvg at one pixel per point.

    static constexpr double maxSVGPageSide = 14'400;
    static constexpr double minSVGRenderSide = 1'024;

    // Opens an SVG and checks its natural size. Fails with invalid ("This SVG
    // is damaged or uses features Tamarindle can't read.", "The image is
    // empty or too large.").
    static std::unique_ptr<image::SvgDocument> loadSVG(const std::filesystem::path& url);
    // The SVG as an sRGB bitmap, RGBA premultiplied, at one pixel per point
    // and enlarged so that its longer side is at least 1,024 pixels.
    static image::Bitmap renderSVG(const std::filesystem::path& url);
    // Adds the SVG as one vector page (at most 14,400 points on its longer
    // side, never enlarged) to the canvas. Fails before beginning a page when
    // the SVG cannot be loaded.
    static void drawSVGIntoPDF(const std::filesystem::path& url, PdfCanvas& canvas);
    // Converts an SVG to a PDF page or to a still image (WebP through the
    // runner, intermediate files in the work folder).
    static RouteOutcome convertSVG(const std::filesystem::path& source, FileFormat target,
                                   const std::filesystem::path& output, const ConversionSettings& settings,
                                   const EngineRunner& runner, const std::filesystem::path& workFolder);

    // Previews.

    // Any still image, SVG included, as one upright bitmap at full size.
    static image::Bitmap loadImage(const std::filesystem::path& url);
    // The whole image stretched to width × height: 8-bit RGBA premultiplied
    // (R, G, B, A byte order) in the image's RGB space or sRGB, over white or
    // transparent. Fails with invalid ("The requested image is too large.")
    // or engine.
    static image::Bitmap previewBitmap(const image::Bitmap& image, std::int64_t width, std::int64_t height,
                                       bool fillWhite);
    // The file's first image upright, decoded at about the size that covers
    // (or fits in) a box of width × height pixels, never enlarged.
    static image::Bitmap decodeThumbnail(const std::filesystem::path& url, bool cover, double width, double height);
};

}  // namespace tamarindle

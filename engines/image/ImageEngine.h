#pragma once

#include "core/ConversionSettings.h"
#include "core/FileFormat.h"
#include "core/ProgressScope.h"
#include "core/Rect.h"
#include "core/RouteOutcome.h"
#include "engines/document/docx/DocxBlock.h"
#include "platform/image/Bitmap.h"
#include "platform/image/ColorConversion.h"
#include "platform/image/ImageMetadata.h"
#include "platform/image/ImageProperties.h"
#include "platform/image/ImageSource.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamarindle {

class ConversionFailure;
class EngineRunner;
class PdfCanvas;
class ProcessCancellation;

namespace image {
class SvgDocument;
}

// The image engine: a stateless value whose operations are plain functions.
// It reads images (opening, completeness, upright decoding, the small frame
// readers), adapts decoded frames to a writer, and converts image files to
// images, animations, PDF, TIFF and DOCX.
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
    // Whether a JPEG, PNG or BMP file's bytes hold all of its data; every
    // other type counts as complete.
    static bool isComplete(std::span<const std::uint8_t> bytes, std::string_view typeIdentifier);
    // Refuses, as missing data, a JPEG whose bytes go on unchanged (into a
    // PDF, a document, a copy without metadata) when part of its coded data
    // is missing; decoding refuses such a file on its own.
    static void requireWholeJPEGData(const Source& source);
    // The failure for an image whose file ends before its data do.
    static ConversionFailure incompleteFailure();
    // The failure for an image that lost part of its data where its file
    // goes on.
    static ConversionFailure missingDataFailure();
    // The failure for either (ImageError::Reason::incomplete, missingData).
    static ConversionFailure lostDataFailure(const image::ImageError& error);
    // The failure for an image whose pixels do not fit in the memory the
    // work may take: its dimensions are too large, the file is not damaged.
    static ConversionFailure tooLargeFailure();

    // Refuses a frame whose stated dimensions are beyond what any road
    // decodes (maxSide, maxPixels) with the dimensions message, also where
    // the road copies the data without decoding it.
    static void requireDecodableSize(const Source& source, std::size_t index);
    // The frame at full size, upright, fully decoded, at its own depth (8-bit
    // CMYK arrives converted to sRGB). Fails with ConversionFailure::invalid.
    static image::Bitmap decode(const Source& source, std::size_t index);
    // The failure of a frame the decoder could not read: invalid ("This image
    // cannot be decoded."), or failed with the same message when the decoder
    // said why, its words in the details.
    static ConversionFailure undecodable(const image::ImageError& error);
    // The failure of an image of this size, outside the limits: invalid
    // when a side is below 1; else failed, the limits in its suggestion and
    // the image's size in its details.
    static ConversionFailure dimensionsFailure(std::int64_t width, std::int64_t height);
    // The failure of any frame the decoder refused: the dimensions message
    // for one too large, unavailable for a HEIC sequence, lostDataFailure()
    // for data that end early or are missing, else undecodable().
    static ConversionFailure decodingFailure(const image::ImageError& error);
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

    // WebP, encoded by libwebp in this process; chunks set and removed with
    // its mux.

    // A chunk to embed: its name ("icc", "xmp", "exif") and its bytes.
    struct WebPChunk {
        std::string name;
        std::string bytes;
    };
    static constexpr std::uint32_t maxWebPSide = 16'383;

    // Encodes the image as a still WebP at `output` (which must not exist)
    // with its colour profile and, when given, the metadata as one XMP packet
    // that carries the EXIF and IPTC too. Reports the encoder's progress and
    // stops when the runner's cancellation is set (failing with cancelled);
    // fails with engine ("The image could not be saved as WEBP.") when the
    // encoder fails, and with the file's POSIX failure (no space...) when it
    // cannot be written to its end, leaving no file at `output`.
    static void encodeWebP(const image::Bitmap& image, const std::filesystem::path& output, bool lossless,
                           const image::ImageMetadata* metadata, const EngineRunner& runner, double quality,
                           const ProgressScope& progress = ProgressScope::silent());
    // Sets each chunk in the WebP file, in order, replacing the file through
    // a new one in the work folder. Fails with engine ("The image metadata
    // could not be saved.") when the file is no WebP the mux reads, and with
    // the files' errors.
    static void embedWebPChunks(const std::vector<WebPChunk>& chunks, const std::filesystem::path& webp,
                                const std::filesystem::path& workFolder);
    // Embeds the image's profile and the source's kept metadata.
    static void embedWebPMetadata(const std::filesystem::path& source, const image::Bitmap& image,
                                  const std::filesystem::path& webp, bool preserveMetadata,
                                  const std::filesystem::path& workFolder);
    // The chunk identifiers of a RIFF/WebP file in file order, without
    // decoding it; empty for anything else. Never fails.
    static std::vector<std::string> webpChunkNames(const std::filesystem::path& file);
    // The 26-byte big-endian TIFF structure that holds only an orientation
    // (clamped to 0...255).
    static std::string orientationEXIF(int orientation);
    // Writes `output` from the WebP `source` without its EXIF and XMP chunks,
    // with an orientation-only EXIF chunk when the orientation is not 1; a
    // copy of the source when there is nothing to change. Fails with engine
    // ("The image metadata could not be removed.") when the source is no
    // WebP the mux reads, and with the files' errors.
    static void removeWebPMetadata(const std::filesystem::path& source, int orientation,
                                   const std::filesystem::path& output);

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
    // Converts an SVG to a PDF page or to a still image.
    static RouteOutcome convertSVG(const std::filesystem::path& source, FileFormat target,
                                   const std::filesystem::path& output, const ConversionSettings& settings,
                                   const EngineRunner& runner);

    // Conversion.

    static constexpr std::string_view hdrNotice =
        "This HDR photo was saved as standard dynamic range because the target format can’t store its HDR gain map.";
    static constexpr std::string_view jpegTransparencyNotice =
        "JPEG has no transparency, so transparent areas were filled with white.";

    // Converts one image file (SVG and compressed SVG included) to a target:
    // one file at `output`, or for a source of several still frames and an
    // image target, a new folder there of "Page 001.png", ... Intermediate
    // files go into the work folder. Checks the runner's cancellation before
    // every frame; fails with ConversionFailure or a file error.
    static RouteOutcome convert(const std::filesystem::path& source, FileFormat target,
                                const std::filesystem::path& output, const ConversionSettings& settings,
                                const EngineRunner& runner, const std::filesystem::path& workFolder,
                                const ProgressScope& progress);
    // Whether convert() writes anything into its work folder for the pair:
    // only a compressed SVG (expanded there) and a DOCX target (built there).
    // For every other pair the folder need not exist.
    static bool writesBesideOutput(const std::filesystem::path& source, FileFormat target);
    static RouteOutcome convert(const std::filesystem::path& source, FileFormat target,
                                const std::filesystem::path& output, const ConversionSettings& settings,
                                const EngineRunner& runner, const std::filesystem::path& workFolder);
    // Writes frame `index` as one file of the target (JPEG, PNG, WebP, HEIC,
    // TIFF): upright, prepared for the writer, with the settings' quality,
    // the frame's resolution and, when preserving, its kept metadata. The
    // WebP encoder reports its progress into `progress`.
    static RouteOutcome saveSingleImage(const SourceImage& source, std::size_t index, FileFormat target,
                                        const std::filesystem::path& output, const ConversionSettings& settings,
                                        const EngineRunner& runner,
                                        const ProgressScope& progress = ProgressScope::silent());
    // Applied to a decoded HDR frame before it is written (the crop tool's
    // crop). May throw.
    using ImageTransform = std::function<image::Bitmap(image::Bitmap)>;
    // The writer that keeps a frame's HDR gain map: the outcome when it wrote
    // the frame, none when the caller must write it its own way. No library
    // here writes gain maps, so it always declines and touches nothing; the
    // standard path then writes the frame with the HDR notice.
    static std::optional<RouteOutcome> writeImage(const SourceImage& source, std::size_t index, FileFormat format,
                                                  const std::filesystem::path& output,
                                                  const ConversionSettings& settings, std::optional<double> quality,
                                                  const ImageTransform& transform);

    // The image tools: remove metadata, compress, crop. Each writes one file
    // of the source's own format at `output` (which must not exist), checks
    // the runner's cancellation before every frame and every attempt, and
    // keeps its intermediate files in the work folder.

    static constexpr std::string_view hdrEditNotice =
        "This HDR photo was saved in standard dynamic range: its HDR gain map can’t be kept for this edit on this "
        "computer.";
    // The lossy quality of every image the metadata and crop tools encode.
    static constexpr double toolQuality = 0.95;

    // Writes a copy of a still JPEG, PNG, WebP, HEIC or TIFF file without its
    // camera, location, editing and text metadata, the picture still the same
    // way up: a JPEG's compressed data and a PNG's or WebP's chunks are copied
    // as they are; HEIC, TIFF and a JPEG whose copy lost its HDR gain map are
    // encoded again (at 0.95, orientation 1, their resolution kept).
    static RouteOutcome removeMetadata(const std::filesystem::path& source, FileFormat format,
                                       const std::filesystem::path& output, const EngineRunner& runner,
                                       const ProgressScope& progress);
    // Copies the JPEG's compressed data byte for byte into `output` with no
    // metadata but, for an orientation other than 1, an EXIF block holding
    // only it. False when the copy lost the source's HDR gain map. Fails
    // with engine ("The image metadata could not be removed.").
    static bool removeJPEGMetadata(const Source& source, int orientation, const std::filesystem::path& output);
    // Adds hdrEditNotice to the outcome, once, when the frame carries an HDR
    // gain map.
    static void noteGainMapLoss(std::size_t index, const SourceImage& image, RouteOutcome& outcome);

    static constexpr std::array<double, 4> balancedQualityLadder{0.86, 0.80, 0.74, 0.70};
    static constexpr std::array<double, 4> strongQualityLadder{0.70, 0.60, 0.50, 0.42};
    static constexpr double balancedTargetFactor = 0.8;
    static constexpr double strongTargetFactor = 0.5;

    // Writes a smaller copy of a still JPEG, HEIC or WebP (re-encoded at
    // falling qualities until one is small enough; the smallest is kept), PNG
    // (through the PNG optimizer) or TIFF (rewritten once with LZW), its
    // metadata kept. With an image limit above 0, frames whose longer side is
    // greater are first reduced to it.
    static RouteOutcome compress(const std::filesystem::path& source, FileFormat format,
                                 const std::filesystem::path& output, bool strong, std::int64_t imageLimit,
                                 const EngineRunner& runner, const std::filesystem::path& workFolder,
                                 const ProgressScope& progress);
    // The image reduced so that its longer side is `limit`, as 8-bit RGBA
    // (RGBX for an opaque image) in its RGB space or sRGB; the image itself
    // when it is no larger. Fails with invalid ("The requested image is too
    // large.") or engine.
    static image::Bitmap downscaleToLimit(image::Bitmap image, std::int64_t limit);

    // The largest right and bottom edge of a crop rectangle.
    static constexpr double maxCropEdge = 1.000001;

    // Cuts the rectangle (fractions of the upright picture, from its top
    // left) out of every image of a still file and writes them in the
    // source's format, metadata kept.
    static RouteOutcome crop(const std::filesystem::path& source, FileFormat format,
                             const std::filesystem::path& output, const EngineRunner& runner,
                             const ProgressScope& progress, const Rect& rect);
    // The pixels of the rectangle, at the image's own depth and colours.
    // Fails with invalid ("Keep the crop inside the image.").
    static image::Bitmap cropFrame(const image::Bitmap& image, const Rect& rect);
    // Writes one image with orientation 1: the source properties' metadata
    // when preserving, the settings' quality or the given one, the
    // resolution (dots per inch) when given. Fails with unavailable, engine
    // or the failures of prepareForWriter.
    static void writeStillImage(const image::Bitmap& image, FileFormat format, const std::filesystem::path& output,
                                const ConversionSettings& settings, const image::ImageProperties& sourceProperties,
                                std::optional<double> resolution, double quality, bool useSettingsQuality);

    // Animations: animated PNG, WebP and GIF, HEIC and AVIF sequences.

    // The property keys of one kind of animation: its dictionary and the
    // delay, unclamped delay and loop-count keys inside it.
    struct AnimationKeys {
        std::string_view dictionary;
        std::string_view delay;
        std::string_view unclampedDelay;
        std::string_view loopCount;
    };
    // The PNG, WebP, GIF and HEICS rows, in this order.
    static const std::array<AnimationKeys, 4>& animationPropertyKeys();

    // Every frame as stored (not upright), its display time in seconds (more
    // than 0) and the number of repetitions (0: endless).
    struct Animation {
        std::vector<image::Bitmap> frames;
        std::vector<double> delays;
        std::int64_t loopCount = 0;
    };
    static constexpr double maxAnimationPixels = 600'000'000.0;
    // Writes the animation as an animated WebP at `output` (which must not
    // exist): lossy at `quality` (0...1), every frame whole with its delay in
    // whole milliseconds, the loop count kept. Stops when the runner's
    // cancellation is set (failing with cancelled); fails with engine ("The
    // animation could not be saved.") when the encoder fails, and with the
    // file's POSIX failure when it cannot be written, leaving no file.
    static void encodeAnimatedWebP(const Animation& animation, const std::filesystem::path& output, double quality,
                                   const EngineRunner& runner);

    // Whether the file holds an animation of at least two frames. Never fails.
    static bool isAnimated(const std::filesystem::path& url);
    static bool isAnimated(const Source& source);
    // Decodes every frame, checking the cancellation before each. Fails with
    // invalid, unavailable (a HEIC sequence) or cancelled.
    static Animation decodeAnimation(const std::filesystem::path& url,
                                     const std::shared_ptr<ProcessCancellation>& cancellation);
    // Writes the frames as an animation of the type (public.png; public.heics
    // is refused as unavailable). Fails with unavailable or engine.
    static void writeAnimation(std::span<const image::Bitmap> frames, std::span<const double> delays,
                               std::int64_t loopCount, const std::filesystem::path& output, std::string_view type);
    // An animated source converted to PNG, HEIC or WebP; any other target
    // fails as holding a single frame.
    static RouteOutcome convertAnimated(const std::filesystem::path& source, FileFormat target,
                                        const std::filesystem::path& output, const ConversionSettings& settings,
                                        const EngineRunner& runner);

    // Documents of several pages.

    static constexpr double maxPDFPageSide = 14'400;
    // The smallest side of a PDF page (PDF readers' own lower limit), and the
    // length below which a stated resolution may not shrink a page's longer
    // side (unless the frame is smaller at 72 dpi).
    static constexpr double minPDFPageSide = 3;
    static constexpr double minPDFPageLongerSide = 72;
    static constexpr double docxPictureQuality = 0.92;

    // The canvas of a new PDF at `output`; fails with engine ("Unable to
    // create PDF."), or with the POSIX failure of a file that cannot be made.
    static std::unique_ptr<PdfCanvas> createPDF(const std::filesystem::path& output);
    // Draws `count` frames of the source as pages of the canvas, each sized
    // by its resolution (72 dpi when it states none), upright, at most 14,400
    // points on its longer side, at least 3 points on each side, and never
    // shrunk by its resolution below an inch on its longer side (or below its
    // size at 72 dpi, when that is smaller). A JPEG that PDF can show as it is
    // goes in as its own bytes (without metadata unless keepMetadata); every
    // other frame is drawn in sRGB. The runner serves only its cancellation.
    static RouteOutcome writePDF(const SourceImage& source, std::size_t count, PdfCanvas& canvas, bool keepMetadata,
                                 const EngineRunner& runner, const ProgressScope& progress);
    // Writes `count` frames as the pages of one LZW-compressed TIFF, each
    // upright at its own size with its resolution and kept metadata.
    static RouteOutcome writeTIFF(const SourceImage& source, std::size_t count, const std::filesystem::path& output,
                                  const ConversionSettings& settings, const EngineRunner& runner,
                                  const ProgressScope& progress);
    // Frame `index` as a DOCX picture: an upright JPEG as it is, any other
    // frame re-encoded (a JPEG as JPEG, everything else as PNG), sized by its
    // resolution (96 dpi when it states none). May add the transparency
    // notice to `notices`.
    static DOCXPicture makeDOCXPicture(const SourceImage& source, std::size_t index, const ConversionSettings& settings,
                                       std::vector<std::string>& notices);
    // The JPEG file's bytes, or without keepMetadata the same file without
    // its metadata (engine "The image metadata could not be removed." when
    // its markers are broken). A read error throws the POSIX failure.
    static std::vector<std::uint8_t> jpegDataForEmbedding(const std::filesystem::path& url, bool keepMetadata);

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

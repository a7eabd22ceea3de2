#pragma once

#include "platform/image/Bitmap.h"
#include "platform/image/ImageProperties.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamarindle::image {

// Why a frame could not be decoded.
class ImageError : public std::runtime_error {
public:
    // incomplete: the coded pixels end before the picture does (the file
    // was cut short). missingData: part of the coded pixels is missing or
    // unreadable in the middle of a file that goes on after it.
    enum class Reason { undecodable, tooLarge, unsupported, incomplete, missingData };
    ImageError(Reason reason, const std::string& what, std::string details = {})
        : std::runtime_error(what), reason_(reason), details_(std::move(details)) {}
    Reason reason() const { return reason_; }
    // The decoding library's own words about the fault, when it gave any.
    const std::string& details() const { return details_; }

private:
    Reason reason_;
    std::string details_;
};

// The most a decoder may allocate for one frame, checked against the
// dimensions in the file's header before any pixel memory is taken.
struct DecodeLimits {
    std::uint32_t maxSide = 100'000;
    double maxPixels = 150'000'000.0;

    bool accepts(std::uint32_t width, std::uint32_t height) const;
    // Throws ImageError(tooLarge) unless accepts().
    void check(std::uint32_t width, std::uint32_t height) const;
};

// Metadata blocks as a file stores them, parsed only when asked for.
struct RawMetadata {
    std::string exif;  // TIFF-structured EXIF (without the "Exif\0\0" prefix)
    std::string xmp;   // the XMP packet
    std::string iptc;  // IPTC IIM records
    // A TIFF file is its own EXIF block, and its first IFD may also hold XMP
    // and IPTC: the file's bytes, read in place.
    std::span<const std::uint8_t> tiffFile;
};

// What a container says of one frame before it is decoded.
struct FrameInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 8;  // bits per stored component
    ColorModel model = ColorModel::rgb;
    bool hasAlpha = false;
    bool isFloat = false;
    bool isIndexed = false;
    // The orientation the container itself states (a TIFF tag); 0 leaves it
    // to the EXIF block. Decoders that apply a container's own transform
    // (HEIF) state 1.
    int orientation = 0;
    std::optional<double> dpiX;
    std::optional<double> dpiY;
    std::vector<std::uint8_t> icc;
    RawMetadata metadata;
    bool hasGainMap = false;
    // A later frame of an animation: the ICC profile is the first frame's,
    // kept there once (an animation may have many thousands of frames).
    bool inheritsProfile = false;
    // Format dictionaries merged into the frame's properties ("{PNG}": {...}).
    ImageProperties formatProperties = ImageProperties::object();

    // A later frame of the animation this frame starts: its size, depth,
    // model, alpha and orientation, its profile inherited, no metadata and no
    // format dictionaries of its own yet.
    FrameInfo laterFrame() const {
        FrameInfo later;
        later.width = width;
        later.height = height;
        later.depth = depth;
        later.model = model;
        later.hasAlpha = hasAlpha;
        later.orientation = orientation;
        later.inheritsProfile = true;
        return later;
    }
};

// One opened file of one format. Decoding is const and thread-safe; a
// container that caches (animation canvases) locks internally.
class ImageContainer {
public:
    virtual ~ImageContainer() = default;
    virtual std::size_t frameCount() const = 0;
    virtual const FrameInfo& frame(std::size_t index) const = 0;
    // Properties of the file as a whole (loop counts).
    virtual ImageProperties containerProperties() const { return ImageProperties::object(); }
    // The frame as stored (no orientation applied), at its own depth, with
    // straight alpha. Throws ImageError.
    virtual Bitmap decode(std::size_t index, const DecodeLimits& limits) const = 0;
    // The frame as stored, possibly reduced by the decoder itself (JPEG's DCT
    // scaling) but never so far that its longer side falls below
    // minimumLongerSide. The limits apply to the full size.
    virtual Bitmap decodeReduced(std::size_t index, std::uint32_t minimumLongerSide, const DecodeLimits& limits) const {
        (void)minimumLongerSide;
        return decode(index, limits);
    }
    // Takes the first `rows` rows of a band, the frame's next rows.
    using BandSink = std::function<void(const Bitmap& band, std::uint32_t rows)>;
    // The frame as decode gives it, handed to `sink` a band of rows at a time
    // from the top, without the whole frame in memory where the decoder
    // allows (JPEG); else as one band. A failure may come after some bands.
    virtual void decodeInBands(std::size_t index, const DecodeLimits& limits, const BandSink& sink) const {
        const Bitmap frame = decode(index, limits);
        sink(frame, frame.height());
    }
};

class ImageMetadata;

// Why an image could not be written: the library's own words, for details.
class ImageWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a writer records besides the pixels. Orientation is always 1.
struct WriteSettings {
    double quality = 0.86;  // lossy quality, 0...1
    // Dots per inch (horizontal, vertical), when the image states a valid one.
    std::optional<std::pair<double, double>> resolution;
    // The metadata to carry over (already upright, without pixel
    // dimensions); none writes no metadata at all.
    const ImageMetadata* metadata = nullptr;
    // A file that another program reads at once and then deletes: written
    // as fast as the format allows, whatever its size (a PNG is stored
    // without compression).
    bool transient = false;
};

// Writes one image to a new file; throws ImageWriteError (or std::bad_alloc),
// and the POSIX failure for the path when the file cannot be created,
// written or closed.
using ImageWriter = void (*)(const Bitmap& image, const WriteSettings& settings, const std::filesystem::path& path);
// Writes one image into memory and returns the file's bytes; throws as
// ImageWriter does.
using ImageEncoder = std::vector<std::uint8_t> (*)(const Bitmap& image, const WriteSettings& settings);

// One file of several images, written one image after the other. Every
// call throws ImageWriteError (or std::bad_alloc); a file left unfinished is
// the caller's to discard.
class MultiImageWriter {
public:
    virtual ~MultiImageWriter() = default;
    virtual void add(const Bitmap& image, const WriteSettings& settings) = 0;
    virtual void finish() = 0;
};
// Creates the file for `count` images.
using MultiImageWriterFactory = std::unique_ptr<MultiImageWriter> (*)(const std::filesystem::path& path,
                                                                      std::size_t count);

// Writes an animation to a new file: frames of one size, each shown for its
// delay in seconds (one delay per frame), played `loopCount` times (0:
// endlessly). Throws as ImageWriter does.
using AnimationWriter = void (*)(std::span<const Bitmap> frames, std::span<const double> delays,
                                 std::int64_t loopCount, const std::filesystem::path& path);

// One row of the codec table: a format's sniffer and opener, and for the
// formats the program writes, the type it writes and its writers. The bytes
// given to open() outlive the container.
struct ImageCodec {
    // The type identifier when the bytes start like this format, else empty.
    std::string_view (*sniff)(std::span<const std::uint8_t> bytes);
    // Parses the file's structure; returns null (or throws ImageError) when
    // it cannot be read at all.
    std::unique_ptr<ImageContainer> (*open)(std::span<const std::uint8_t> bytes, std::string_view type);
    std::string_view writerType = {};
    ImageWriter write = nullptr;
    ImageEncoder encode = nullptr;
    MultiImageWriterFactory writeMany = nullptr;
    AnimationWriter writeAnimation = nullptr;
};

// The codecs, in the order they are asked.
std::span<const ImageCodec> imageCodecs();

// The rows of the table, one per codec file.
extern const ImageCodec jpegCodec;
extern const ImageCodec pngCodec;
extern const ImageCodec gifCodec;
extern const ImageCodec bmpCodec;
extern const ImageCodec webpCodec;
extern const ImageCodec tiffCodec;
extern const ImageCodec avifSequenceCodec;
extern const ImageCodec heifCodec;

// The writers, one file each, named in their formats' rows.
void writeJpeg(const Bitmap& image, const WriteSettings& settings, const std::filesystem::path& path);
void writePng(const Bitmap& image, const WriteSettings& settings, const std::filesystem::path& path);
void writeHeic(const Bitmap& image, const WriteSettings& settings, const std::filesystem::path& path);
void writeTiff(const Bitmap& image, const WriteSettings& settings, const std::filesystem::path& path);
std::vector<std::uint8_t> encodeJpeg(const Bitmap& image, const WriteSettings& settings);
std::vector<std::uint8_t> encodePng(const Bitmap& image, const WriteSettings& settings);
std::unique_ptr<MultiImageWriter> writeTiffPages(const std::filesystem::path& path, std::size_t count);
std::unique_ptr<MultiImageWriter> writeHeicImages(const std::filesystem::path& path, std::size_t count);
void writeApng(std::span<const Bitmap> frames, std::span<const double> delays, std::int64_t loopCount,
               const std::filesystem::path& path);

}  // namespace tamarindle::image

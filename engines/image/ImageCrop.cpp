// The crop tool for still images, the cut itself, and the one-image writer
// that takes a source's property dictionary.
#include "core/ConversionFailure.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageToolSupport.h"
#include "engines/image/ImageWriterTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tamarindle {

namespace fs = std::filesystem;

// Cuts a rectangle, given as fractions of the width and height, out of each frame and writes the
// result in the requested format. crop passes cropFrame on as a transform, so the direct writer,
// the WebP writer and the frame writer all apply the same cut. writeStillImage is a separate way
// to a file: it takes a finished bitmap with its source's property dictionary, derives metadata
// and resolution from that, and sends the bitmap through prepareForWriter.
RouteOutcome ImageEngine::crop(const fs::path& source, FileFormat format, const fs::path& output,
                               const EngineRunner& runner, const ProgressScope& progress,
                               const Rect& rect) {
    bool lossless = false;
    if (format == FileFormat::webp) {
        const std::vector<std::string> names = webpChunkNames(source);
        const auto has = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
        // VP8L is WebP's lossless bitstream and ANMF marks an animation frame, so only a still
        // lossless source is written losslessly again.
        lossless = has("VP8L") && !has("ANMF");
    }
    const SourceImage record{source, openSource(source)};
    const std::size_t count = record.source->count();
    // Holds the rectangle by reference, so it must not be kept after crop returns.
    const ImageTransform cut = [&rect](image::Bitmap frame) { return cropFrame(frame, rect); };
    if (count == 1) {
        // An empty result means the frame could not be written this way, and the roads below take
        // over.
        if (std::optional<RouteOutcome> kept =
                writeImage(record, 0, format, output, ConversionSettings::standard(), toolQuality, cut))
            return *kept;
        if (format == FileFormat::webp)
            return writeWebPFrame(record, output, lossless, toolQuality, cut, runner, progress);
    }
    // Reached by sources with several frames, and by a single frame in a format other than WebP.
    FrameWriting writing;
    writing.quality = toolQuality;
    writing.transform = cut;
    return writeFrames(record, format, output, writing, runner, progress);
}

// Copies pixels without converting them, so depth, colour model, alpha layout and profile all
// survive the cut.
image::Bitmap ImageEngine::cropFrame(const image::Bitmap& image, const Rect& rect) {
    const Rect r = rect.standardized();
    const bool finite = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
    // Infinities and NaN are turned away first, since llround has no defined result for them. The
    // far edges are measured against maxCropEdge.
    if (!finite || !(r.width > 0) || !(r.height > 0) || r.x < 0 || r.y < 0 || r.maxX() > maxCropEdge ||
        r.maxY() > maxCropEdge)
        throw ConversionFailure::invalid("Keep the crop inside the image.");
    // Without pixels the bounds below would turn around: w - 1 would be -1.
    if (image.empty()) throw ConversionFailure::invalid("The crop is too small.");
    // Rounded with halves away from zero.
    const std::int64_t w = image.width();
    const std::int64_t h = image.height();
    // The start stays on the last column at most: 0.999 of 100 pixels rounds to 100 and is brought
    // back to 99, which leaves one column to copy.
    const std::int64_t left = std::min<std::int64_t>(std::llround(r.x * static_cast<double>(w)), w - 1);
    const std::int64_t top = std::min<std::int64_t>(std::llround(r.y * static_cast<double>(h)), h - 1);
    // Start and width are rounded separately and may together pass the edge. For 5 pixels, a start
    // of 0.5 and a width of 0.5 both round to 3, so the width is cut to the 2 that remain.
    const std::int64_t width = std::clamp<std::int64_t>(std::llround(r.width * static_cast<double>(w)), 1, w - left);
    const std::int64_t height = std::clamp<std::int64_t>(std::llround(r.height * static_cast<double>(h)), 1, h - top);

    image::Bitmap cut;
    try {
        cut = image::Bitmap(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), image.sampleType(),
                            image.colorModel(), image.alphaMode());
    } catch (const std::bad_alloc&) {
        throw ImageEngine::tooLargeFailure();
    }
    const std::size_t pixel = image.bytesPerPixel();
    // Copied row by row, because the rows of the cut are shorter than those of the image.
    for (std::int64_t y = 0; y < height; ++y)
        std::memcpy(cut.row(static_cast<std::uint32_t>(y)),
                    image.row(static_cast<std::uint32_t>(top + y)) + static_cast<std::size_t>(left) * pixel,
                    static_cast<std::size_t>(width) * pixel);
    // The constructor takes no profile; without this line the colours would lose their meaning in
    // the written file.
    cut.setIccProfile(image.iccProfile());
    return cut;
}

// Writes a bitmap that is already in memory. Without preserved metadata the dictionary stays
// empty, so neither metadata nor a resolution is taken from the source's properties.
void ImageEngine::writeStillImage(const image::Bitmap& image, FileFormat format, const fs::path& output,
                                  const ConversionSettings& settings, const image::ImageProperties& sourceProperties,
                                  std::optional<double> resolution, double quality, bool useSettingsQuality) {
    image::ImageProperties properties = image::ImageProperties::object();
    if (settings.preserveMetadata) properties = structuralPropertyKeys(sourceProperties);
    std::optional<image::ImageMetadata> metadata = image::ImageMetadata::fromProperties(properties);
    if (metadata) metadata->setUpright();

    image::WriteSettings write;
    // The quality argument counts only when the settings are not used. The lossy table then serves
    // all formats here, JPEG included.
    write.quality = useSettingsQuality ? lossyQualityTable[static_cast<std::size_t>(settings.quality)] : quality;
    write.metadata = metadata ? &*metadata : nullptr;
    // A resolution given by the caller applies to both axes and wins over the one in the
    // properties.
    if (resolution) {
        write.resolution = std::pair{*resolution, *resolution};
    } else if (properties.is_object()) {
        // Without a resolution of its own the properties' resolution stays.
        const auto dpi = [&](std::string_view key) -> std::optional<double> {
            const auto it = properties.find(key);
            // A value of another type is treated like a missing one, as reading it as a number
            // would throw.
            if (it == properties.end() || !it->is_number()) return std::nullopt;
            return it->get<double>();
        };
        // Both axes are required; a single one is ignored rather than copied to the other.
        if (const auto x = dpi(image::property::dpiWidth), y = dpi(image::property::dpiHeight); x && y)
            write.resolution = std::pair{*x, *y};
    }
    // Fails with unavailable for a format without a writer.
    writeImage(prepareForWriter(image.clone(), format).image, format, output, write);
}

}  // namespace tamarindle

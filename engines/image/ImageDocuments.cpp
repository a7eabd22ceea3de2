// Every frame of a source gathered into one document: the pages of a TIFF,
// or the pictures of a DOCX body, and the JPEG bytes that documents embed.
#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/WholeFile.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageToolSupport.h"
#include "engines/image/ImageWriterTables.h"
#include "platform/image/ImageDestination.h"
#include "platform/image/JpegMarkers.h"

#include <algorithm>
#include <new>

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

// Gathers frames into documents. writeTIFF decodes each frame and adds it to one destination that
// is finalized at the end. makeDOCXPicture yields one picture: an upright JPEG's own bytes by way
// of jpegDataForEmbedding, or a frame that is decoded and encoded again, and in both cases a size
// in points worked out from pixels and resolution. Encoding errors and exhausted memory at the
// encoders are turned into the two messages kept here.
const char* const notSavedAsTIFF = "The image could not be saved as TIFF.";
const char* const notEmbedded = "The image could not be embedded in the document.";
// Used when a frame states no resolution: 960 pixels then take 720 points, or ten inches.
constexpr double defaultDOCXResolution = 96;

}  // namespace

// Checks for a TIFF writer before it touches the output. Pages are decoded one at a time, so only
// one decoded frame is held by the loop.
RouteOutcome ImageEngine::writeTIFF(const SourceImage& source, std::size_t count, const fs::path& output,
                                    const ConversionSettings& settings, const EngineRunner& runner,
                                    const ProgressScope& progress) {
    if (!image::ImageDestination::canWriteMany(image::imagetype::tiff))
        throw ConversionFailure::unavailable("TIFF encoding is unavailable on this computer.");
    RouteOutcome outcome;
    try {
        // The number of pages is fixed here, and the loop must add exactly that many.
        image::ImageDestination destination(image::imagetype::tiff, count, output);
        for (std::size_t i = 0; i < count; ++i) {
            checkCancelled(runner);
            if (hasGainMap(source.source, i)) outcome.addNotice(hdrNotice);
            const image::Bitmap page = decode(source.source, i);
            // Declared inside the loop and alive until the page is added, because the settings
            // only point to it.
            const std::optional<image::ImageMetadata> metadata =
                keptMetadata(source.source, i, settings.preserveMetadata);
            image::WriteSettings write;
            write.quality = 1.0;
            write.resolution = resolution(source.source, i);
            write.metadata = metadata ? &*metadata : nullptr;
            destination.add(page, write);
            progress.report(static_cast<double>(i + 1) / static_cast<double>(count));
        }
        // Comes after the last page. A failure or cancellation leaves the loop before this point,
        // so the document is not finalized.
        destination.finalize();
    } catch (const image::ImageWriteError&) {
        throw ConversionFailure::engine(notSavedAsTIFF);
    } catch (const std::bad_alloc&) {
        throw ConversionFailure::engine(notSavedAsTIFF);
    }
    return outcome;
}

// Called once per frame with a shared list of notices. Width and height start at zero, so a frame
// whose size cannot be found is refused by the check near the end.
DOCXPicture ImageEngine::makeDOCXPicture(const SourceImage& source, std::size_t index,
                                         const ConversionSettings& settings, std::vector<std::string>& notices) {
    const int o = orientation(source.source, index);
    const std::optional<std::pair<double, double>> dpi = resolution(source.source, index);
    const bool jpeg = source.source->typeIdentifier() == image::imagetype::jpeg;
    DOCXPicture picture;
    double width = 0;
    double height = 0;
    // Orientation 1 means the stored pixels are already upright. A turned JPEG is decoded and
    // encoded again instead.
    if (jpeg && o == 1) {
        // An upright JPEG goes in as it is.
        requireWholeJPEGData(source.source);
        picture.data = jpegDataForEmbedding(source.url, settings.preserveMetadata);
        picture.fileExtension = "jpeg";
        if (const image::FrameInfo* info = source.source->frameInfo(index)) {
            width = info->width;
            height = info->height;
        }
    } else {
        // A turned JPEG stays JPEG, and all other sources become PNG, which can keep their
        // transparency.
        const FileFormat format = jpeg ? FileFormat::jpg : FileFormat::png;
        const PreparedImage prepared = prepareForWriter(decode(source.source, index), format);
        // The list spans all the frames of the document, so the notice is added only once.
        if (prepared.flattened && std::find(notices.begin(), notices.end(), jpegTransparencyNotice) == notices.end())
            notices.emplace_back(jpegTransparencyNotice);
        width = prepared.image.width();
        height = prepared.image.height();
        // Dereferenced without a check, so both JPEG and PNG must have an entry in the writer
        // table.
        const std::string_view type = *imageWriterType(format);
        if (!image::ImageDestination::canEncode(type))
            throw ConversionFailure::unavailable("Image encoding is unavailable on this computer.");
        const std::optional<image::ImageMetadata> metadata =
            keptMetadata(source.source, index, settings.preserveMetadata);
        image::WriteSettings write;
        write.quality = docxPictureQuality;
        write.resolution = dpi;
        write.metadata = metadata ? &*metadata : nullptr;
        try {
            picture.data = image::ImageDestination::encode(prepared.image, type, write);
        } catch (const image::ImageWriteError&) {
            throw ConversionFailure::engine(notEmbedded);
        } catch (const std::bad_alloc&) {
            throw ConversionFailure::engine(notEmbedded);
        }
        picture.fileExtension = jpeg ? "jpeg" : "png";
    }
    if (width < 1 || height < 1) throw ConversionFailure::invalid("Image dimensions are invalid or too large.");
    const auto [dx, dy] = dpi.value_or(std::pair{defaultDOCXResolution, defaultDOCXResolution});
    // A turned frame's width and height are already upright here; its
    // resolutions trade places with them.
    const bool turned = o >= 5;
    // Pixels times 72 over the resolution gives points. A JPEG stored as 3000 by 2000 at 300 by
    // 150 dpi with orientation 6 arrives as 2000 by 3000: the width is 2000 * 72 / 150 = 960
    // points, the height 3000 * 72 / 300 = 720.
    picture.width = width * 72 / (turned ? dy : dx);
    picture.height = height * 72 / (turned ? dx : dy);
    return picture;
}

// Returns the file's bytes unchanged or with the metadata taken out; the picture is not encoded
// again, so it loses no quality.
std::vector<std::uint8_t> ImageEngine::jpegDataForEmbedding(const fs::path& url, bool keepMetadata) {
    const std::string file = readWholeFile(url);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    // A copy is needed, since the span only views the local string.
    if (keepMetadata) return {bytes.begin(), bytes.end()};
    std::optional<std::vector<std::uint8_t>> clean = image::jpegWithoutMetadata(bytes);
    // Failing here keeps metadata the user wanted removed from slipping into the document.
    if (!clean) throw ConversionFailure::engine("The image metadata could not be removed.");
    // The explicit move matters: the value sits inside the optional and would otherwise be copied.
    return std::move(*clean);
}

}  // namespace tamarindle

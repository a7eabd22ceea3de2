/*
 * Turns a whole PDF page into one picture for a DOCX. pagePicture either hands over a JPEG already
 * stored in the page or renders the page and gives the bitmap to encodePicture. The picture's
 * width and height stay in the page's points, whatever its pixel count.
 */
#include <algorithm>
#include <new>
#include <utility>

#include "core/ConversionFailure.h"
#include "core/FileFormat.h"
#include "engines/document/DocumentEngine.h"
#include "engines/image/ImageEngine.h"
#include "platform/image/ImageDestination.h"
#include "platform/image/ImageProperties.h"

namespace tamarindle {

namespace {

// A stored JPEG that covers this share of the page stands for the page.
constexpr double passThroughCover = 0.95;

}  // namespace

std::vector<std::uint8_t> DocumentEngine::encodePicture(image::Bitmap image, bool jpeg) {
    const std::string_view type = jpeg ? image::imagetype::jpeg : image::imagetype::png;
    if (!image::ImageDestination::canWrite(type)) {
        throw ConversionFailure::unavailable("Image encoding is unavailable on this computer.");
    }
    // Running out of memory while preparing or encoding ends in the same failure as a writer
    // error.
    try {
        const ImageEngine::PreparedImage prepared =
            ImageEngine::prepareForWriter(std::move(image), jpeg ? FileFormat::jpg : FileFormat::png);
        image::WriteSettings settings;
        settings.quality = 0.9;
        return image::ImageDestination::encode(prepared.image, type, settings);
    } catch (const image::ImageWriteError&) {
        throw ConversionFailure::engine("The picture could not be encoded.");
    } catch (const std::bad_alloc&) {
        throw ConversionFailure::engine("The picture could not be encoded.");
    }
}

DOCXPicture DocumentEngine::pagePicture(const PdfPage& page, const std::vector<PdfImagePlacement>& placements) {
    const double width = page.width(), height = page.height();
    // Only areas are compared: on a 600 by 800 page the image must cover at least 456,000 of
    // 480,000 square points. Its stored bytes are then reused, which avoids a second lossy
    // encoding.
    if (placements.size() == 1 && placements.front().jpeg &&
        placements.front().rect.width * placements.front().rect.height >= passThroughCover * width * height) {
        const std::vector<std::uint8_t>& jpeg = *placements.front().jpeg;
        return DOCXPicture{jpeg, "jpeg", width, height};
    }
    double dotsPerInch = 150;
    // The finest image sets the resolution, with 72 as the floor: images at 100 and 200 give 200.
    // The page's own cap below still wins.
    if (!placements.empty()) {
        dotsPerInch = 72;
        for (const PdfImagePlacement& placement : placements) dotsPerInch = std::max(dotsPerInch, placement.dpi);
    }
    dotsPerInch = std::min(dotsPerInch, renderResolution(page));
    // all_of is true for an empty list, so the first test is what keeps a page without images a
    // PNG. One image without JPEG data also makes it a PNG.
    const bool photographs =
        !placements.empty() &&
        std::all_of(placements.begin(), placements.end(), [](const PdfImagePlacement& p) { return p.jpeg != nullptr; });
    return DOCXPicture{encodePicture(renderPage(page, dotsPerInch), photographs), photographs ? "jpeg" : "png", width,
                       height};
}

}  // namespace tamarindle

// SVG documents: opened and drawn by librsvg, into a bitmap for every raster
// use or as vectors onto a page of the shared PDF canvas.
#include "core/ConversionFailure.h"
#include "core/DisplayText.h"
#include "core/EngineRunner.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageWriterTables.h"
#include "platform/image/SvgDocument.h"
#include "platform/pdf/PdfCanvas.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tamarindle {

namespace {

const char* const damagedMessage = "This SVG is damaged or uses features Tamarindle can’t read.";
const char* const emptyOrLargeMessage = "The image is empty or too large.";

// Lets a unique_ptr release the surface on every way out, exceptions included.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

// Both the bitmap and the PDF road load through here, so the callers can divide by the sides
// without checking them for zero or infinity.
std::unique_ptr<image::SvgDocument> ImageEngine::loadSVG(const std::filesystem::path& url) {
    std::string irregular;
    auto document = image::SvgDocument::open(url, &irregular);
    // Tested before the general failure, because a reference to something other than a regular
    // file can be named to the user, while other failures to open cannot be explained further.
    if (!document && !irregular.empty())
        throw ConversionFailure::failed(damagedMessage, std::nullopt,
                                        "It refers to \u201c" + displayText(irregular) +
                                            "\u201d, which is not a regular file.");
    if (!document) throw ConversionFailure::invalid(damagedMessage);
    const double w = document->width();
    const double h = document->height();
    // Written as a negated whole so that NaN, for which every comparison is false, is refused too.
    if (!(w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h) && w * h <= maxPixels))
        throw ConversionFailure::invalid(emptyOrLargeMessage);
    return document;
}

image::Bitmap ImageEngine::renderSVG(const std::filesystem::path& url) {
    const auto document = loadSVG(url);
    const double w = document->width();
    const double h = document->height();
    // Small drawings are enlarged until the longer side reaches minSVGRenderSide; at half that
    // length the scale is 2. Larger ones keep their own size.
    const double scale = std::max(minSVGRenderSide / std::max(w, h), 1.0);
    const double pixelWidth = std::round(w * scale);
    const double pixelHeight = std::round(h * scale);
    // Checked again because scaling and rounding change the size loadSVG approved: enlargement can
    // pass maxPixels, and a thin side of 0.4 pixels rounds to 0.
    if (!(std::isfinite(pixelWidth) && std::isfinite(pixelHeight) && pixelWidth >= 1 && pixelHeight >= 1 &&
          pixelWidth * pixelHeight <= maxPixels))
        throw ConversionFailure::invalid(emptyOrLargeMessage);
    const int width = static_cast<int>(pixelWidth);
    const int height = static_cast<int>(pixelHeight);
    // On failure cairo returns a surface in an error state, not null, so its status has to be
    // asked. A side above cairo's own limit fails here even when the pixel count is allowed.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw ConversionFailure::invalid(emptyOrLargeMessage);
    {
        // The inner scope ends the drawing context before the surface's pixels are read.
        std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
        if (!document->render(context.get(), pixelWidth, pixelHeight)) throw ConversionFailure::invalid(damagedMessage);
    }
    // Finishes any pending drawing; cairo requires this before its pixel memory is read directly.
    cairo_surface_flush(surface.get());
    image::Bitmap bitmap;
    try {
        bitmap = image::Bitmap(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                               image::SampleType::uint8, image::ColorModel::rgb, image::AlphaMode::premultiplied);
    } catch (const std::bad_alloc&) {
        throw ConversionFailure::engine("Unable to render the image.");
    }
    // cairo keeps premultiplied ARGB in native 32-bit words; the bitmap holds
    // R, G, B, A bytes.
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Rows are stepped by cairo's stride, which is in bytes and need not be taken as four times
    // the width.
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        std::uint8_t* out = bitmap.row(static_cast<std::uint32_t>(y));
        for (int x = 0; x < width; ++x) {
            // Shifting the whole word works in either byte order. The word 0x80402010 has alpha 80
            // and becomes the bytes 40, 20, 10, 80; the colours stay premultiplied, as the bitmap
            // was declared.
            const std::uint32_t p = in[x];
            out[4 * x] = static_cast<std::uint8_t>(p >> 16);
            out[4 * x + 1] = static_cast<std::uint8_t>(p >> 8);
            out[4 * x + 2] = static_cast<std::uint8_t>(p);
            out[4 * x + 3] = static_cast<std::uint8_t>(p >> 24);
        }
    }
    return bitmap;
}

// Adds one page to a canvas the caller owns, and leaves finishing the document to the caller.
void ImageEngine::drawSVGIntoPDF(const std::filesystem::path& url, PdfCanvas& canvas) {
    const auto document = loadSVG(url);
    const double w = document->width();
    const double h = document->height();
    // Only ever shrinks: a drawing twice as long as maxSVGPageSide is halved on both sides, so its
    // proportions stay.
    const double scale = std::min(maxSVGPageSide / std::max(w, h), 1.0);
    canvas.beginPage(w * scale, h * scale);
    // The result is held back until endPage has closed the page; only then is a failed drawing
    // reported.
    const bool drawn = document->render(canvas.context(), w * scale, h * scale);
    canvas.endPage();
    if (!drawn) throw ConversionFailure::invalid(damagedMessage);
}

// A PDF target keeps the drawing as vectors; every other target is rendered to a bitmap first and
// then encoded.
RouteOutcome ImageEngine::convertSVG(const std::filesystem::path& source, FileFormat target,
                                     const std::filesystem::path& output, const ConversionSettings& settings,
                                     const EngineRunner& runner) {
    RouteOutcome outcome;
    if (target == FileFormat::pdf) {
        const std::unique_ptr<PdfCanvas> canvas = createPDF(output);
        // A failed drawing leaves the canvas to close the file on its way out.
        drawSVGIntoPDF(source, *canvas);
        // Reached only when the drawing succeeded, since drawSVGIntoPDF throws otherwise.
        canvas->finish();
        return outcome;
    }
    // The bitmap is adapted to the target before encoding. If that flattened it, the outcome
    // carries a notice about the lost transparency.
    PreparedImage prepared = prepareForWriter(renderSVG(source), target);
    if (prepared.flattened) outcome.notices.emplace_back(jpegTransparencyNotice);
    // The setting serves directly as an index into the quality tables, so its values and the
    // tables' order must stay in step.
    const std::size_t quality = static_cast<std::size_t>(settings.quality);
    // WebP has its own encoder, which takes the runner, and returns here; the remaining formats
    // share writeImage.
    if (target == FileFormat::webp) {
        encodeWebP(prepared.image, output, false, nullptr, runner, lossyQualityTable[quality]);
        return outcome;
    }
    image::WriteSettings write;
    write.quality = target == FileFormat::jpg ? jpegQualityTable[quality] : lossyQualityTable[quality];
    writeImage(prepared.image, target, output, write);
    return outcome;
}

}  // namespace tamarindle

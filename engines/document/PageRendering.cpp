/*
 * Opens PDFs and renders their pages to bitmaps of bounded size. renderResolution proposes a
 * resolution, renderSize turns one into whole pixels or refuses it, and both renderPage forms pass
 * through renderSize before a bitmap is allocated. An area is given in pixels of the full page at
 * that resolution.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "core/ConversionFailure.h"
#include "engines/document/DocumentEngine.h"

namespace tamarindle {

namespace {

// The first is the goal renderResolution aims for; the second is the hard limit renderSize puts on
// whatever resolution a caller picks.
constexpr double targetPixels = 40'000'000;
constexpr double maximumPixels = 150'000'000;

}  // namespace

PdfDocument DocumentEngine::openPDF(const std::filesystem::path& file) {
    PdfDocument document(file);
    if (document.pageCount() <= 0) throw ConversionFailure::invalid("This PDF has no pages.");
    return document;
}

double DocumentEngine::renderResolution(const PdfPage& page) {
    const double area = page.width() * page.height();
    // Written as a negation so that NaN also lands here; refusing the page is left to renderSize.
    if (!(std::isfinite(area) && area > 0)) return 300;
    // A 2000 by 2000 point page gives sqrt(10) * 72, about 228; a 612 by 792 one would give about
    // 654 and is held to 300.
    return std::clamp(std::sqrt(targetPixels / area) * 72, 1.0, 300.0);
}

PixelSize DocumentEngine::renderSize(const PdfPage& page, double dotsPerInch) {
    const ConversionFailure unsupported = ConversionFailure::invalid("PDF page dimensions are unsupported.");
    if (!(std::isfinite(dotsPerInch) && dotsPerInch > 0)) throw unsupported;
    const double width = std::ceil(dotsPerInch * page.width() / 72);
    const double height = std::ceil(dotsPerInch * page.height() / 72);
    if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)) throw unsupported;
    // Tested while the values are still doubles, so the casts below cannot overflow 32 bits.
    if (width > maximumPixels || height > maximumPixels || width * height > maximumPixels) throw unsupported;
    return PixelSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

image::Bitmap DocumentEngine::renderPage(const PdfPage& page, double dotsPerInch) {
    const PixelSize size = renderSize(page, dotsPerInch);
    return renderPage(page, dotsPerInch, PixelRect{0, 0, size.width, size.height});
}

image::Bitmap DocumentEngine::renderPage(const PdfPage& page, double dotsPerInch, PixelRect area) {
    const PixelSize size = renderSize(page, dotsPerInch);
    // The sizes are compared before the offsets, so the subtractions cannot wrap below zero.
    if (area.width == 0 || area.height == 0 || area.width > size.width || area.height > size.height ||
        area.x > size.width - area.width || area.y > size.height - area.height) {
        throw ConversionFailure::invalid("PDF page dimensions are unsupported.");
    }
    image::Bitmap bitmap;
    try {
        bitmap = image::Bitmap(area.width, area.height, image::SampleType::uint8, image::ColorModel::rgb,
                               image::AlphaMode::skipLast);
    } catch (const std::bad_alloc&) {
        throw ConversionFailure::invalid("PDF page dimensions are unsupported.");
    }
    page.render(size, area, bitmap.data(), bitmap.rowBytes());
    return bitmap;
}

}  // namespace tamarindle

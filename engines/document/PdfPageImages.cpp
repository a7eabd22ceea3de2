#include "engines/document/PdfPageImages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <new>

#include "platform/pdf/QpdfFile.h"

namespace tamarindle {

namespace {

// The smallest width and height of a picture worth placing, in points.
constexpr double minimumSide = 24;

}  // namespace

PdfPageImages::PdfPageImages(const PdfDocument& document, const PdfImageScanner::Limits& limits) : limits_(limits) {
    try {
        std::unique_ptr<QPDF> qpdf = openQpdf(document.path());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*qpdf).getAllPages();
        if (pages.size() != static_cast<std::size_t>(document.pageCount())) return;
        qpdf_ = std::move(qpdf);
        pages_ = std::move(pages);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // Pictures are found only in a file that both readers see alike.
    }
}

PdfPageImages::~PdfPageImages() = default;

PdfMatrix PdfPageImages::displayTransform(const Rect& cropBox, int rotation) {
    const double left = cropBox.x, bottom = cropBox.y, right = cropBox.maxX(), top = cropBox.maxY();
    switch (rotation) {
    case 90:
        return {0, -1, 1, 0, -bottom, right};
    case 180:
        return {-1, 0, 0, -1, right, top};
    case 270:
        return {0, 1, -1, 0, top, -left};
    default:
        return {1, 0, 0, 1, -left, -bottom};
    }
}

std::vector<PdfImagePlacement> PdfPageImages::placements(int index, const PdfPage& page) const {
    if (index < 0 || static_cast<std::size_t>(index) >= pages_.size()) return {};
    const Rect cropBox = page.cropBox();
    const int rotation = PdfImageScanner::rotation(pages_[static_cast<std::size_t>(index)].getObjectHandle());
    // Both readers must agree on the displayed size, or the pictures would
    // land elsewhere than the text.
    const bool turned = rotation % 180 == 90;
    const double width = turned ? cropBox.height : cropBox.width;
    const double height = turned ? cropBox.width : cropBox.height;
    if (!(std::abs(width - page.width()) <= 1e-6 * std::max(1.0, width) &&
          std::abs(height - page.height()) <= 1e-6 * std::max(1.0, height))) {
        return {};
    }

    const PdfMatrix transform = displayTransform(cropBox, rotation);
    const Rect displayed{0, 0, width, height};
    std::vector<PdfImagePlacement> placements;
    for (PdfImagePlacement& placement :
         PdfImageScanner::scan(pages_[static_cast<std::size_t>(index)], limits_).placements) {
        const std::optional<Rect> cropped = placement.rect.intersection(cropBox);
        if (!cropped) continue;
        const std::optional<Rect> shown = transform.transform(*cropped).intersection(displayed);
        if (!shown || shown->width < minimumSide || shown->height < minimumSide) continue;
        placement.rect = *shown;
        placements.push_back(std::move(placement));
    }
    qpdf_->getWarnings();  // drops them: a damaged file may give one per read
    return placements;
}

}  // namespace tamarindle

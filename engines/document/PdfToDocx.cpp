/*
 * Converts a PDF to a Word document by collecting a flat list of blocks (paragraphs, pictures and
 * page breaks) and writing it in one go at the end. For each page, the text comes from the copy
 * with annotations drawn, while pictures and page sizes come from the original. Text and pictures
 * are merged from top to bottom by the height of their upper edges. A page without text becomes
 * one picture instead.
 */
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/ProcessCancellation.h"
#include "core/ProgressScope.h"
#include "engines/document/DocumentEngine.h"
#include "engines/document/PdfPageImages.h"
#include "engines/document/PdfTextLayout.h"
#include "engines/document/docx/DocxPackage.h"

namespace tamarindle {

namespace {

// A picture above a paragraph by more than this goes before it.
constexpr double aboveTolerance = 1;

// The picture of one placement: its stored JPEG, or its part of the page
// rendered at its own resolution (72 to 300 dpi) as PNG. None when that part
// cannot be rendered or encoded.
std::optional<DOCXPicture> placementPicture(const PdfPage& page, const PdfImagePlacement& placement) {
    const Rect& r = placement.rect;
    // Stored JPEG data goes in as it is, without rendering; the width and height are those of the
    // placement on the page.
    if (placement.jpeg) return DOCXPicture{*placement.jpeg, "jpeg", r.width, r.height};
    try {
        const double dotsPerInch = std::clamp(placement.dpi, 72.0, 300.0);
        const PixelSize size = DocumentEngine::renderSize(page, dotsPerInch);
        // The scales come from the real pixel size, not from dpi / 72, so that the area fits the
        // rendered image even if its size was rounded.
        const double scaleX = size.width / page.width(), scaleY = size.height / page.height();
        // The smallest whole-pixel rectangle holding the placement, within
        // the image (origin at its top left).
        const double left = std::max(0.0, std::floor(r.x * scaleX));
        // Page space has y up and the image y down, so the upper edge comes from maxY. On a page
        // 800 high at scale 2, a picture from y 100 to 300 covers rows 1000 to 1400.
        const double top = std::max(0.0, std::floor((page.height() - r.maxY()) * scaleY));
        const double right = std::min(static_cast<double>(size.width), std::ceil(r.maxX() * scaleX));
        const double bottom = std::min(static_cast<double>(size.height), std::ceil((page.height() - r.y) * scaleY));
        // Written as a negation so that a NaN is refused as well, before the casts to unsigned.
        if (!(right > left && bottom > top)) return std::nullopt;
        const PixelRect area{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                             static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
        return DOCXPicture{DocumentEngine::encodePicture(DocumentEngine::renderPage(page, dotsPerInch, area), false),
                           "png", r.width, r.height};
    } catch (const ConversionFailure&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        // Running out of memory for one picture costs that picture, not the whole document.
        return std::nullopt;
    }
}

// A picture that yields nothing is left out without a notice.
void appendPicture(std::vector<DOCXBlock>& blocks, const PdfPage& page, const PdfImagePlacement& placement) {
    if (std::optional<DOCXPicture> picture = placementPicture(page, placement))
        blocks.emplace_back(std::move(*picture));
}

}  // namespace

RouteOutcome DocumentEngine::pdfToDOCX(const PdfDocument& document, const std::filesystem::path& output,
                                       const EngineRunner& runner, const std::filesystem::path& workspace,
                                       const ProgressScope& progress) const {
    const int count = document.pageCount();
    const PdfPageImages images(document);
    if (const auto& cancellation = runner.cancellation()) cancellation->check();
    // The text that visible annotations draw belongs to the page, as in PDF
    // to text; pictures come from the document itself.
    const PdfDrawnPages drawn = document.withAnnotationsDrawn(workspace);
    std::vector<DOCXBlock> blocks;
    bool anyText = false;
    for (int index = 0; index < count; ++index) {
        if (const auto& cancellation = runner.cancellation()) cancellation->check();
        const PdfPage page = document.page(index);
        if (index > 0) blocks.emplace_back(DOCXPageBreak{});
        const std::vector<PdfTextLayout::Paragraph> paragraphs = PdfTextLayout::paragraphs(drawn.page(index));
        if (paragraphs.empty()) {
            // `images` returns placements in drawing order, and this path passes them on unsorted.
            blocks.emplace_back(pagePicture(page, images.placements(index, page)));
            continue;
        }
        // The merge below depends on this sort: `next` only moves forward, so a picture out of
        // order would hold back those behind it.
        std::vector<PdfImagePlacement> placements = images.placements(index, page);
        sortPlacementsByTop(placements);
        auto next = placements.begin();
        for (const PdfTextLayout::Paragraph& paragraph : paragraphs) {
            // For a paragraph top of 700, a picture reaching 701.5 goes before it and one reaching
            // 700.5 after it. Paragraphs without positions have top 0, and placements are at least
            // 24 points high, so there all pictures come before the first paragraph.
            for (; next != placements.end() && next->rect.maxY() > paragraph.top + aboveTolerance; ++next) {
                appendPicture(blocks, page, *next);
            }
            blocks.emplace_back(DOCXParagraph{paragraph.text});
        }
        // What remains does not rise above the last paragraph, so it follows the text.
        for (; next != placements.end(); ++next) appendPicture(blocks, page, *next);
        progress.report(static_cast<double>(index + 1) / count);
        // One page with paragraphs is enough to suppress the notice below.
        anyText = true;
    }

    PageSize pageSize = paperSize();
    // The first page sets the size for the whole document; the default paper size serves when it
    // cannot be read.
    if (const std::optional<PdfPage> first = document.pageIfReadable(0)) {
        pageSize = PageSize{first->width(), first->height()};
    }
    DocxPackage::writeDOCX(blocks, output, runner, workspace, pageSize);

    RouteOutcome outcome;
    if (!anyText) {
        outcome.notices.push_back(
            "This PDF has no selectable text (it may be scanned images), so each page was added as a picture.");
    }
    return outcome;
}

}  // namespace tamarindle

#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ConversionSettings.h"
#include "core/FileFormat.h"
#include "core/RouteOutcome.h"
#include "engines/document/PdfDocument.h"
#include "engines/document/PdfImagePlacement.h"
#include "engines/document/docx/DocxBlock.h"
#include "engines/document/docx/PageSize.h"
#include "platform/image/Bitmap.h"

namespace tamarindle {

class EngineRunner;
class ProcessCancellation;
class ProgressScope;

// The document engine: plain text to PDF, PDF to text, page bitmaps and DOCX
// packages. A plain value with no state beyond the paper region; every operation runs
// synchronously on the calling thread and fails with ConversionFailure.
struct DocumentEngine {
    // A region code ("US", "gb"); none lets the locale decide.
    std::optional<std::string> region;

    // The engine's region's paper when it has one, otherwise the locale's.
    PageSize paperSize() const { return region ? PageSize::ofRegion(*region) : PageSize::ofLocale(); }

    // The text of a file: UTF-8 (a leading byte-order mark dropped), then the
    // UTF-32 and UTF-16 byte-order marks, then UTF-16 without a mark when
    // many even or odd bytes are NUL, then Windows-1252 and Mac Roman when
    // the bytes hold no control characters other than tab, line feed,
    // carriage return and form feed. Read errors throw the POSIX failure;
    // anything else throws ConversionFailure::invalid with the encoding
    // message.
    static std::string decodeText(const std::filesystem::path& file);
    // The same rules over bytes already read.
    static std::string decodeTextBytes(std::string_view bytes);

    // Line ends made line feeds (CR LF and lone CR), tab and form feed kept,
    // every other C0 control, DEL and U+FEFF dropped. Takes and returns UTF-8.
    static std::string normalizedText(std::string_view text);

    // decodeText then normalizedText; an empty result throws
    // ConversionFailure::invalid ("This text file is empty, ...").
    static std::string readTextSource(const std::filesystem::path& file);

    // Lays the text (normalized here) into pages of the engine's paper, 10 pt
    // monospace inside 54-point margins, a form feed starting a new page, and
    // writes the PDF at `destination` with the title and the creator
    // "Tamarindle". Checks the cancellation before every page.
    void textToPDF(std::string_view text, const std::filesystem::path& destination,
                   const std::optional<std::string>& title = std::nullopt,
                   const std::shared_ptr<ProcessCancellation>& cancellation = nullptr) const;

    // The document routes of the conversion router, for a txt or pdf source:
    // txt to pdf, jpg or png (the text laid out into a PDF in the work folder
    // first, then its pages rendered), pdf to txt, docx, jpg or png. The output is
    // one file at `output`, or for a page image target of several pages, a
    // folder of page files there. Fails with ConversionFailure ("This
    // conversion is not supported." for any other pair) or a file error.
    RouteOutcome convert(const std::filesystem::path& source, FileFormat target, const std::filesystem::path& output,
                         const ConversionSettings& settings, const EngineRunner& runner,
                         const std::filesystem::path& workFolder, const ProgressScope& progress) const;
    RouteOutcome convert(const std::filesystem::path& source, FileFormat target, const std::filesystem::path& output,
                         const ConversionSettings& settings, const EngineRunner& runner,
                         const std::filesystem::path& workFolder) const;

    // Opens a PDF for conversion; fails with the damaged, password and
    // no-pages messages.
    static PdfDocument openPDF(const std::filesystem::path& file);

    // About 40 million pixels for the page, at most 300 and at least 1 dots
    // per inch.
    static double renderResolution(const PdfPage& page);

    // The pixel size of the page at `dotsPerInch`; throws
    // ConversionFailure::invalid ("PDF page dimensions are unsupported.") for
    // an unusable resolution, an empty side, or a side or an area above
    // 150,000,000 pixels.
    static PixelSize renderSize(const PdfPage& page, double dotsPerInch);

    // The page drawn at `dotsPerInch` onto opaque white: an 8-bit sRGB bitmap
    // without alpha (RGBX) of renderSize(). Fails as renderSize() does, and
    // with the same failure when the bitmap cannot be allocated.
    static image::Bitmap renderPage(const PdfPage& page, double dotsPerInch);
    // Only the `area` of that bitmap (which must lie inside renderSize()):
    // the same pixels, without the memory of the rest of the page.
    static image::Bitmap renderPage(const PdfPage& page, double dotsPerInch, PixelRect area);

    // Renders every page at renderResolution() into the target format, with
    // the settings' quality, the page's resolution and none of the PDF's
    // metadata. One page becomes one file at `output`; two or more become a
    // new folder at `output` (its parent must exist) of "Page 001.png",
    // "Page 002.png", ... Checks the runner's cancellation before every page
    // and reports each finished page. Fails with "A PDF page is unreadable.",
    // the rendering failures and the image writers' own; pages written
    // before a failure stay, for the caller to discard with its staging.
    RouteOutcome pdfToImages(const PdfDocument& document, FileFormat target, const std::filesystem::path& output,
                             const ConversionSettings& settings, const EngineRunner& runner,
                             const ProgressScope& progress) const;

    // Writes the selectable text of every page to `destination` as UTF-8,
    // pages separated by a line feed and a form feed. A page's text includes
    // what its visible annotations draw (PdfDocument::withAnnotationsDrawn,
    // with its copy in the destination's folder). Pages without text
    // stay empty and are named in the one notice; a PDF without any text
    // throws ConversionFailure::invalid. Checks the cancellation before every
    // page.
    // The runner's cancellation token is the one checked.
    RouteOutcome pdfToText(const PdfDocument& document, const std::filesystem::path& destination,
                           const EngineRunner& runner) const;

    // Ligatures and presentation forms (U+FB00 to U+FDFF, U+FE70 to U+FEFE)
    // replaced by their compatibility forms; UTF-8 in and out.
    static std::string expandPresentationForms(std::string_view text);

    // The notice naming the pages (one-based) that have no text.
    static std::string emptyPagesNotice(const std::vector<int>& pages);

    // Writes the document as a DOCX package at `output` (which should end in
    // ".docx"): each page's paragraphs, with its pictures between them by
    // their height on the page, JPEGs passed through as stored and other
    // pictures cut out of a rendering of the page; a page without text as
    // one picture of the whole page; page breaks between pages. The first
    // page's displayed size is the size of every page; the engine's paper
    // only when there is no page. A page's text includes what its visible
    // annotations draw, as in pdfToText (the copy that holds it goes in
    // `workspace`). Checks the runner's cancellation before every page and
    // reports each page with text. Returns the notice for a document without
    // any text. The package is built in `workspace`.
    RouteOutcome pdfToDOCX(const PdfDocument& document, const std::filesystem::path& output,
                           const EngineRunner& runner, const std::filesystem::path& workspace,
                           const ProgressScope& progress) const;

    // Writes a DOCX of the title's lines (when given), then one picture per
    // image (PNG, 96 pixels per inch), on the engine's paper.
    void imagesToDOCX(const std::optional<std::string>& title, const std::vector<image::Bitmap>& images,
                      const std::filesystem::path& output, const EngineRunner& runner,
                      const std::filesystem::path& workspace) const;

    // The image as a JPEG (quality 0.9) or PNG file in memory. Fails with
    // ConversionFailure::unavailable ("Image encoding is unavailable on this
    // computer.") or ::engine ("The picture could not be encoded.").
    static std::vector<std::uint8_t> encodePicture(image::Bitmap image, bool jpeg);

    // The whole page as one picture of its displayed size, given its
    // pictures: the stored JPEG when one JPEG covers at least 95 % of the
    // page, otherwise a rendering at the pictures' finest resolution (150
    // dpi without pictures, at least 72, at most renderResolution()), as
    // JPEG when every picture is a JPEG and as PNG otherwise. Fails as
    // renderPage() and encodePicture() do.
    static DOCXPicture pagePicture(const PdfPage& page, const std::vector<PdfImagePlacement>& placements);
};

}  // namespace tamarindle

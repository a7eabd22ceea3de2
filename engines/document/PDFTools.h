#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFOutlineObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/document/PdfDocument.h"

namespace tamarindle {

class ConversionFailure;
class EngineRunner;
class ProgressScope;

// The PDF tools: create, split, merge, compress and remove metadata, over
// qpdf and the image engine. Free operations that keep no state between
// calls; each runs on the calling thread and fails with ConversionFailure.
// The runner serves only its cancellation. Every file written from a source
// is unencrypted, whatever the source's owner password allowed.
struct PDFTools {
    // An internal link of a page: which annotation carries it (its index in
    // the page's /Annots), the target page's index in the document the page
    // belongs to, and the destination's view after the page ([/XYZ left top
    // zoom], [/Fit], [/FitH top] ...), kept as it was written.
    struct LinkRecord {
        int annotation = 0;
        int page = 0;
        QPDFObjectHandle view;
    };

    // The document attributes carried into a tool's output: title, author,
    // subject and keywords, in that order, each with the string it was found
    // with. Nothing else of /Info (creator, producer, dates) is carried.
    using Attributes = std::vector<std::pair<std::string, QPDFObjectHandle>>;

    static constexpr std::string_view linksRemovedNotice =
        "Links to other pages were removed, because each page is now its own file.";
    static constexpr std::string_view metadataKeptNotice =
        "The PDF’s embedded XMP metadata could not be removed; document properties were cleared.";

    // Opens a PDF for a tool with qpdf, trying no password but the empty
    // one. Fails with ConversionFailure::failed ("<name> is
    // password-protected.", with the way to an unprotected copy) for a PDF
    // locked by a password, and with ConversionFailure::invalid ("<name> is
    // damaged or isn't a PDF Tamarindle can read.") for anything else that
    // does not open or has no page.
    static std::unique_ptr<QPDF> open(const std::filesystem::path& file);
    // The same PDF opened with poppler, for reading its pages (the QR-code
    // reader renders them); the same failures.
    static PdfDocument openDocument(const std::filesystem::path& file);

    // Opens a PDF a tool has just written as its readers will, before it is
    // handed over: poppler (what viewers and this program's conversions
    // read it with) must find `pages` pages in it, and qpdf (what the tools
    // read it with) must open it and its page tree without rebuilding
    // anything. Throws `failure` otherwise: a tool never succeeds with a file
    // nothing can open.
    static void checkWritten(const std::filesystem::path& file, std::size_t pages, const ConversionFailure& failure);

    static Attributes copyAttributes(QPDF& document);
    // Sets the attributes as the document's only /Info entries.
    static void setAttributes(QPDF& document, const Attributes& attributes);

    // The page's links to pages of its own document (given through its
    // outline helper, which also resolves its named destinations), in
    // /Annots order: a link's own /Dest or its GoTo action's /D. Links to
    // other files, web links and destinations that name no page of the
    // document are not recorded.
    static std::vector<LinkRecord> remapDestinations(QPDFPageObjectHelper page, QPDFOutlineDocumentHelper& document);

    // Writes every page of the source as its own PDF into `folder`, which
    // this creates (its parent must exist): "Page 001.pdf", "Page 002.pdf"
    // ... A link to the same page keeps working; links to other pages are
    // removed, and the one notice says so. Checks the cancellation before
    // every page. Pages written before a failure stay.
    static std::vector<std::string> split(const std::filesystem::path& source, const std::filesystem::path& folder,
                                          const EngineRunner& runner, const ProgressScope& progress);

    // Writes the pages of every source, in order, as one PDF at `output`,
    // with the first source's attributes. Links between pages of one source
    // follow their pages. When a source has an outline, the merged file has
    // one entry per source (its file name without the extension), the
    // sources' own entries below theirs. Every source is opened before
    // anything is written; the cancellation is checked before each source.
    // Sources are read into memory while their bytes fit in `memoryBudget`;
    // the rest are read from their files, holding few descriptors.
    static constexpr std::size_t mergeMemoryBudget = 64 * 1024 * 1024;
    static void merge(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& output,
                      const EngineRunner& runner, const ProgressScope& progress,
                      std::size_t memoryBudget = mergeMemoryBudget);

    // Copies outline items of a source (and the items below them) as the
    // last children of `to`, an outline item of the merged document: each
    // with its title and open state, pointing at the merged page `offset`
    // pages further on with the same view, or keeping a web link; other
    // actions are dropped. The source's outline helper stops at loops and at
    // its depth limit.
    static void copyOutlineChildren(const std::vector<QPDFOutlineObjectHelper>& children,
                                    QPDFOutlineDocumentHelper& source, QPDFObjectHandle to, QPDF& merged,
                                    int offset);

    // Writes every image, in order, as pages of one new PDF at `output`: an
    // SVG as one page, any other image one page a frame (a multi-page TIFF
    // gives several), each drawn by the image engine. An animated image
    // fails the tool. Returns the image engine's notices, each once. Checks
    // the cancellation before every image.
    static std::vector<std::string> create(const std::vector<std::filesystem::path>& images,
                                           const std::filesystem::path& output, const EngineRunner& runner,
                                           const ProgressScope& progress);

    // Writes the source again with every image finer than the target
    // resolution where it is drawn largest resampled down and stored as JPEG
    // (150 pixels per inch at quality 0.8, strong: 110 at 0.6), where that
    // makes it smaller; see PdfCompress.cpp for the rules. Object streams
    // are made on writing. Checks the cancellation between images.
    static void compress(const std::filesystem::path& source, const std::filesystem::path& output, bool strong,
                         const EngineRunner& runner);

    // Removes the PDF's metadata: the document attributes, every /Metadata
    // entry, every annotation's date and author (a form field keeps its
    // name, which shares the author's key); then scrubs the bytes
    // with scrubXMPMetadata. Returns the notice when an XMP packet could not
    // be removed. `output` must not exist yet.
    static std::vector<std::string> clean(const std::filesystem::path& source, const std::filesystem::path& output);

    // Blanks the XMP metadata out of a whole PDF file's bytes: the /Metadata
    // references, the metadata streams' data and the entries that mark them,
    // each byte replaced by one space (reference and dictionary line breaks
    // kept), so every offset in the file stays right. Returns bytes of the
    // same length (unchanged when the file has no metadata at all), or none
    // when the metadata cannot be removed safely. Never fails.
    static std::optional<std::string> scrubXMPMetadata(std::string_view bytes);
};

}  // namespace tamarindle

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/Rect.h"

typedef struct _PopplerDocument PopplerDocument;
typedef struct _PopplerPage PopplerPage;

namespace tamarindle {

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// A rectangle of whole pixels, origin at the top-left corner.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// One page of an open PDF. Owns its reference to the page and to the page's
// document, so it may outlive the PdfDocument it came from. Not for use on
// two threads at once.
class PdfPage {
public:
    explicit PdfPage(PopplerPage* page);  // takes the reference
    ~PdfPage();
    PdfPage(PdfPage&& other) noexcept;
    PdfPage& operator=(PdfPage&& other) noexcept;
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;

    // The crop box's size in points, width and height swapped for a page
    // turned by 90 or 270 degrees: the size as the page is displayed.
    double width() const;
    double height() const;
    // The crop box in the page's default user space (points, y up), clipped
    // to the media box, before any rotation.
    Rect cropBox() const;

    // The page's text in reading order, UTF-8; empty when it has none.
    std::string text() const;

    // Draws the displayed crop box scaled to `size` onto white into 8-bit
    // RGBX pixels (the fourth byte 255), rows from the top, `rowBytes` apart
    // (at least 4 × width and a multiple of 4). Pages wider or taller than
    // cairo's 32,767-pixel limit are drawn tile by tile into the same pixels.
    // Throws ConversionFailure::engine ("Unable to render the PDF page.")
    // when drawing fails.
    void render(PixelSize size, std::uint8_t* pixels, std::size_t rowBytes) const;
    // Draws only the `area` of the page drawn at `size` (which must lie inside
    // it): the same pixels as that part of the whole drawing, without the
    // memory of the rest.
    void render(PixelSize size, PixelRect area, std::uint8_t* pixels, std::size_t rowBytes) const;

    PopplerPage* handle() const { return page_; }

private:
    PopplerPage* page_;
};

class PdfDrawnPages;

// An open, unlocked PDF document.
class PdfDocument {
public:
    // Opens the file by its URI, so any name opens ("x#1.pdf", "100%.pdf").
    // Throws ConversionFailure::invalid: the password message for a PDF that
    // the empty password does not unlock, the damaged message for anything
    // else that cannot be opened.
    explicit PdfDocument(const std::filesystem::path& file);
    ~PdfDocument();

    // Why a file did not open: locked by a password that the empty one does
    // not unlock, or anything else.
    enum class OpenFailure { damaged, locked };
    // Opens the file as the constructor does, or says why it cannot.
    static std::variant<PdfDocument, OpenFailure> open(const std::filesystem::path& file);

    PdfDocument(PdfDocument&& other) noexcept;
    PdfDocument& operator=(PdfDocument&& other) noexcept;
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // The file it was opened from, as an absolute path.
    const std::filesystem::path& path() const { return path_; }

    // The pages whose text is what a viewer shows on them: each page's own
    // text and the text its visible annotations draw (filled form fields,
    // free-text notes, signatures, stamps). This document's pages, where no
    // annotation draws anything or when the file cannot be read that way;
    // otherwise, for the pages with such annotations, those of a private copy
    // with them drawn into the pages, held in an unnamed file in
    // `scratchFolder` that goes away with it. In number, size and order they
    // are this document's pages. For reading text only: a copy is not for
    // rendering. Whether any page shows an annotation is asked of this
    // document first; only a copy needs the folder. Throws std::system_error
    // when a copy is needed and no file can be made in the folder.
    PdfDrawnPages withAnnotationsDrawn(const std::filesystem::path& scratchFolder) const;

    int pageCount() const;
    // The page at a zero-based index; throws ConversionFailure::invalid
    // ("A PDF page is unreadable.") when the document cannot give it.
    PdfPage page(int index) const;
    // The page at a zero-based index, or none when the document cannot give it.
    std::optional<PdfPage> pageIfReadable(int index) const;

    PopplerDocument* handle() const { return document_; }

private:
    PdfDocument(std::filesystem::path path, PopplerDocument* document)
        : path_(std::move(path)), document_(document) {}

    std::filesystem::path path_;
    PopplerDocument* document_;
};

// A document's pages as a viewer shows them, for their text (see
// PdfDocument::withAnnotationsDrawn).
class PdfDrawnPages {
public:
    // The page at a zero-based index, as PdfDocument's.
    PdfPage page(int index) const;
    std::optional<PdfPage> pageIfReadable(int index) const;

private:
    friend class PdfDocument;
    explicit PdfDrawnPages(PdfDocument document) : document_(std::move(document)) {}

    PdfDocument document_;
    // The copy with annotations drawn, and for each page of the document
    // the number of its drawn page in the copy, or -1 for its own.
    std::optional<PdfDocument> copy_;
    std::vector<int> inCopy_;
};

}  // namespace tamarindle

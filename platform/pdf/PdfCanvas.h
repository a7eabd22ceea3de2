#pragma once

#include <cairo.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tamarindle {

// A PDF file being drawn page by page through cairo: the one drawing layer
// that every engine writing PDF pages shares. Sizes are in points, so one
// unit of the context is one point, origin at the top-left corner of the page.
//
// The file is written as it is drawn and is complete only after finish(). A
// canvas dropped without finish() closes its file quietly; the partial file
// is the caller's to discard.
class PdfCanvas {
public:
    struct Metadata {
        std::optional<std::string> title;
        std::string creator = "Tamarindle";
    };

    // Creates (or truncates) the file. Throws the POSIX failure for the path
    // when the file cannot be created, ConversionFailure::engine ("Unable to
    // create the PDF.") when the surface cannot be made.
    PdfCanvas(const std::filesystem::path& path, const Metadata& metadata);
    ~PdfCanvas();
    PdfCanvas(const PdfCanvas&) = delete;
    PdfCanvas& operator=(const PdfCanvas&) = delete;

    // Starts a page of that size (ending a page still open). A side that is
    // not positive and finite throws ConversionFailure::invalid.
    void beginPage(double width, double height);
    // The drawing context of the current page; valid until endPage().
    cairo_t* context();
    // Ends the current page. Throws ConversionFailure::engine when the drawing
    // failed (cairo reported an error on the context).
    void endPage();

    // Ends a page still open, writes the rest of the file and closes it. A
    // write error throws the POSIX failure for the path (no space, read-only
    // volume...); any other error of the surface throws
    // ConversionFailure::engine ("Unable to create the PDF.").
    void finish();

    int pageCount() const { return pageCount_; }
    cairo_surface_t* surface() { return surface_; }

private:
    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length);
    void close();

    std::filesystem::path path_;
    int fd_ = -1;
    int writeErrno_ = 0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* context_ = nullptr;
    int pageCount_ = 0;
};

}  // namespace tamarindle

/*
 * Writes a PDF page by page through cairo into a file whose descriptor the canvas owns. Cairo
 * passes its output to write(), which records the first errno instead of throwing through C code;
 * endPage and finish turn it into an exception. Callers begin a page, draw on context(), and call
 * finish last: the destructor also closes everything, but reports no error.
 */
#include "platform/pdf/PdfCanvas.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "core/ConversionFailure.h"

namespace tamarindle {

namespace {

ConversionFailure creationFailure() { return ConversionFailure::engine("Unable to create the PDF."); }

}  // namespace

PdfCanvas::PdfCanvas(const std::filesystem::path& path, const Metadata& metadata) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int error = errno;
        throw posixFailure(error, path.string());
    }
    // The first page's size is set by beginPage; cairo needs one to start.
    surface_ = cairo_pdf_surface_create_for_stream(&PdfCanvas::write, this, 612, 792);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        // The destructor does not run for a constructor that throws, so the surface and descriptor
        // are released here.
        close();
        throw creationFailure();
    }
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, metadata.creator.c_str());
    if (metadata.title) cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, metadata.title->c_str());
}

PdfCanvas::~PdfCanvas() { close(); }

void PdfCanvas::beginPage(double width, double height) {
    if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)) {
        throw ConversionFailure::invalid("The PDF page size is invalid.");
    }
    // The page still open has to be shown first, or the new size would apply to it.
    if (context_) endPage();
    cairo_pdf_surface_set_size(surface_, width, height);
    context_ = cairo_create(surface_);
}

cairo_t* PdfCanvas::context() { return context_; }

void PdfCanvas::endPage() {
    if (!context_) return;
    cairo_show_page(context_);
    const cairo_status_t status = cairo_status(context_);
    // Released and counted before anything is thrown, so a later endPage or close does not meet
    // this context again.
    cairo_destroy(context_);
    context_ = nullptr;
    ++pageCount_;
    if (writeErrno_ != 0) throw posixFailure(writeErrno_, path_.string());
    if (status != CAIRO_STATUS_SUCCESS) throw creationFailure();
}

void PdfCanvas::finish() {
    endPage();
    // Cairo writes out what remains here, so the descriptor must still be open and writeErrno_ is
    // read only afterwards.
    cairo_surface_finish(surface_);
    const cairo_status_t status = cairo_surface_status(surface_);
    const int writeErrno = writeErrno_;
    // An interrupted close has released the descriptor with the bytes handed
    // over: not a failure on Linux.
    const bool closed = ::close(fd_) == 0 || errno == EINTR;
    const int closeErrno = errno;
    // Keeps close() from closing the same number again, which might by then belong to another
    // file.
    fd_ = -1;
    close();
    // The system's own error comes first, being more precise than cairo's status.
    if (writeErrno != 0) throw posixFailure(writeErrno, path_.string());
    if (!closed) throw posixFailure(closeErrno, path_.string());
    if (status != CAIRO_STATUS_SUCCESS) throw creationFailure();
}

cairo_status_t PdfCanvas::write(void* closure, const unsigned char* data, unsigned int length) {
    auto* canvas = static_cast<PdfCanvas*>(closure);
    if (canvas->writeErrno_ != 0 || canvas->fd_ < 0) return CAIRO_STATUS_WRITE_ERROR;
    // A write may take only part: of 100 bytes with 60 written, the next round sends the other 40.
    while (length > 0) {
        const ssize_t written = ::write(canvas->fd_, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            canvas->writeErrno_ = errno;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += written;
        length -= static_cast<unsigned int>(written);
    }
    return CAIRO_STATUS_SUCCESS;
}

void PdfCanvas::close() {
    // The context goes before the surface it draws on, and each member is reset, so a second call
    // does nothing.
    if (context_) {
        cairo_destroy(context_);
        context_ = nullptr;
    }
    if (surface_) {
        // Finishing writes the trailer through write(), so it happens before
        // the file is closed.
        cairo_surface_finish(surface_);
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace tamarindle

/*
 * Opens PDFs with poppler and draws their pages through cairo into pixel buffers the caller owns.
 * Opening prefers a copy of the file in memory and otherwise has poppler read the file by its URI;
 * failure is either returned as locked or damaged, or thrown by the constructor with a message for
 * the user. Documents and pages each own one GObject reference, which moves hand on and
 * destructors drop. For annotations, a second document is written to an unnamed scratch file, and
 * a table from original page index to copy index decides which of the two documents serves a page.
 */
#include "engines/document/PdfDocument.h"

#include <cairo.h>
#include <poppler.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "core/ConversionFailure.h"
#include "core/Descriptor.h"
#include "platform/pdf/AnnotationFlattening.h"

namespace tamarindle {

namespace {

// cairo's largest image surface side.
constexpr std::uint32_t maximumTileSide = 32767;

// Lets a unique_ptr own a GError. The pointer skips its deleter when null, so g_error_free is not
// reached when no error was set.
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

// Turns cairo's native-endian xRGB words into R, G, B, 255 bytes.
void convertRowToRgbx(std::uint8_t* row, std::uint32_t width) {
    // Each word is copied out before its four bytes are overwritten, as input and output share the
    // row. The word 0x00FF8040 becomes the bytes 255, 128, 64, 255. Shifting the value rather than
    // swapping bytes keeps this right on either byte order.
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint32_t word;
        std::memcpy(&word, row + std::size_t{x} * 4, 4);
        row[std::size_t{x} * 4 + 0] = static_cast<std::uint8_t>(word >> 16);
        row[std::size_t{x} * 4 + 1] = static_cast<std::uint8_t>(word >> 8);
        row[std::size_t{x} * 4 + 2] = static_cast<std::uint8_t>(word);
        row[std::size_t{x} * 4 + 3] = 255;
    }
}

// A new file in the folder that has no name, so nothing is left behind
// whatever happens; where the file system cannot make one, a named file
// that is unlinked at once.
Descriptor unnamedFile(const std::filesystem::path& folder) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These codes mean that the kernel or the file system lacks O_TMPFILE. Any other error, such
    // as a missing permission, goes straight to the throw below.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string name = (folder / "pdf-text-XXXXXX").string();
        // mkostemp writes the chosen name over the X's in place, so the unlink below removes the
        // file really made. The open descriptor keeps the data alive after that.
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) unlink(name.c_str());
    }
    if (fd < 0) {
        // Saved first, because building the message may itself change errno.
        const int error = errno;
        throw std::system_error(error, std::generic_category(), "cannot create a file in " + folder.string());
    }
    return Descriptor(fd);
}

// Documents up to this size are read whole before poppler opens them: it
// reads one held in memory faster than through its many small reads of the
// file (a book's text comes out in a tenth less time).
constexpr off_t kReadWholeUpTo = off_t{64} << 20;

// The file's bytes, where it is a regular file no larger than kReadWholeUpTo
// and reads whole; else none, and poppler reads the file itself (and says
// what fails).
GBytes* wholeFileBytes(const std::filesystem::path& path) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        status.st_size > kReadWholeUpTo)
        return nullptr;
    const auto size = static_cast<std::size_t>(status.st_size);
    // g_try_malloc gives null when memory is short, where g_malloc would end the process.
    std::unique_ptr<char, decltype(&g_free)> data(static_cast<char*>(g_try_malloc(size)), g_free);
    if (!data) return nullptr;
    // One read may return less than asked, so reading goes on from where it stopped. End of file
    // before `size` bytes means the file shrank, and counts as failure.
    for (std::size_t done = 0; done < size;) {
        const ssize_t count = ::read(fd.get(), data.get() + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return nullptr;
        done += static_cast<std::size_t>(count);
    }
    // A file that grew meanwhile is poppler's to read.
    char more = 0;
    if (::read(fd.get(), &more, 1) != 0) return nullptr;
    // The GBytes takes over the buffer and frees it with g_free; release() keeps the unique_ptr
    // from freeing it too.
    return g_bytes_new_take(data.release(), size);
}

// Whether any page has an annotation a viewer shows, by poppler's reading of
// the document already open: the only ones that may draw something. Much
// cheaper than a second reading of the whole file to find out. A page that
// cannot be read is left to that reading.
bool hasShownAnnotation(PopplerDocument* document) {
    // Any one of these flags is enough to keep an annotation off the screen.
    constexpr int offScreen = POPPLER_ANNOT_FLAG_INVISIBLE | POPPLER_ANNOT_FLAG_HIDDEN | POPPLER_ANNOT_FLAG_NO_VIEW;
    const int count = poppler_document_get_n_pages(document);
    for (int index = 0; index < count; ++index) {
        PopplerPage* page = poppler_document_get_page(document, index);
        if (!page) return true;
        GList* mapping = poppler_page_get_annot_mapping(page);
        bool shown = false;
        for (GList* item = mapping; item && !shown; item = item->next) {
            const auto* annotation = static_cast<const PopplerAnnotMapping*>(item->data);
            shown = (poppler_annot_get_flags(annotation->annot) & offScreen) == 0;
        }
        // The list and the page are released before the result is looked at, so the early return
        // leaks neither.
        poppler_page_free_annot_mapping(mapping);
        g_object_unref(page);
        if (shown) return true;
    }
    return false;
}

}  // namespace

// Takes over the caller's reference without adding one; the destructor drops it.
PdfPage::PdfPage(PopplerPage* page) : page_(page) {}

PdfPage::~PdfPage() {
    if (page_) g_object_unref(page_);
}

PdfPage::PdfPage(PdfPage&& other) noexcept : page_(std::exchange(other.page_, nullptr)) {}

// Swapping hands the old page to `other`, whose destructor releases it; assigning a page to itself
// changes nothing.
PdfPage& PdfPage::operator=(PdfPage&& other) noexcept {
    std::swap(page_, other.page_);
    return *this;
}

double PdfPage::width() const {
    double width = 0, height = 0;
    poppler_page_get_size(page_, &width, &height);
    return width;
}

double PdfPage::height() const {
    double width = 0, height = 0;
    poppler_page_get_size(page_, &width, &height);
    return height;
}

// poppler returns a newly allocated string, which is copied and then released with g_free. Null
// gives an empty text.
std::string PdfPage::text() const {
    char* text = poppler_page_get_text(page_);
    if (!text) return {};
    std::string result(text);
    g_free(text);
    return result;
}

// Turns two corners into an origin and a size: (10, 20) and (110, 220) become origin (10, 20), 100
// wide and 200 high.
Rect PdfPage::cropBox() const {
    PopplerRectangle box{};
    poppler_page_get_crop_box(page_, &box);
    return Rect{box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1}.standardized();
}

void PdfPage::render(PixelSize size, std::uint8_t* pixels, std::size_t rowBytes) const {
    render(size, PixelRect{0, 0, size.width, size.height}, pixels, rowBytes);
}

// `size` is the pixel size of the whole page and `area` the part of it to draw, so the scale comes
// from `size` alone: a page 612 points wide at 1224 pixels is scaled by 2. `pixels` points at the
// area's top left corner, not the page's.
void PdfPage::render(PixelSize size, PixelRect area, std::uint8_t* pixels, std::size_t rowBytes) const {
    double pageWidth = 0, pageHeight = 0;
    poppler_page_get_size(page_, &pageWidth, &pageHeight);
    const double scaleX = size.width / pageWidth;
    const double scaleY = size.height / pageHeight;
    // Areas beyond cairo's limit are drawn in tiles: a width of 40000 takes one of 32767 and one
    // of 7233. The whole page is rendered again for each tile, clipped to it.
    for (std::uint32_t top = 0; top < area.height; top += maximumTileSide) {
        const std::uint32_t tileHeight = std::min(maximumTileSide, area.height - top);
        for (std::uint32_t left = 0; left < area.width; left += maximumTileSide) {
            const std::uint32_t tileWidth = std::min(maximumTileSide, area.width - left);
            // The tile draws straight into the caller's buffer. Its stride stays that of the full
            // row, so it leaves the tiles beside it untouched.
            std::uint8_t* origin = pixels + std::size_t{top} * rowBytes + std::size_t{left} * 4;
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                origin, CAIRO_FORMAT_RGB24, static_cast<int>(tileWidth), static_cast<int>(tileHeight),
                static_cast<int>(rowBytes));
            cairo_t* context = cairo_create(surface);
            // A PDF page paints no background of its own, so the buffer's old contents would show
            // through without this.
            cairo_set_source_rgb(context, 1, 1, 1);
            cairo_paint(context);
            // The shift is set before the scale, so it counts in output pixels, not points. With
            // area.x 100 and left 32767, the page moves 32867 pixels to the left.
            cairo_translate(context, -(static_cast<double>(area.x) + left), -(static_cast<double>(area.y) + top));
            cairo_scale(context, scaleX, scaleY);
            poppler_page_render(page_, context);
            // The status must be read before the context is destroyed. Finishing the surface then
            // flushes pending drawing, which may still fail; both are released before the throw.
            const bool drawn = cairo_status(context) == CAIRO_STATUS_SUCCESS;
            cairo_destroy(context);
            cairo_surface_finish(surface);
            const bool finished = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
            cairo_surface_destroy(surface);
            if (!drawn || !finished) throw ConversionFailure::engine("Unable to render the PDF page.");
        }
    }
    // Runs once, after every tile is drawn: converting a row twice would swap red and blue on a
    // little-endian machine. When a tile fails, the buffer is left partly drawn and in cairo's
    // order.
    for (std::uint32_t y = 0; y < area.height; ++y) convertRowToRgbx(pixels + std::size_t{y} * rowBytes, area.width);
}

std::variant<PdfDocument, PdfDocument::OpenFailure> PdfDocument::open(const std::filesystem::path& file) {
    // g_filename_to_uri accepts only absolute paths. The stored path also stays valid for
    // withAnnotationsDrawn if the working directory changes.
    std::filesystem::path path = std::filesystem::absolute(file);
    GError* rawError = nullptr;
    PopplerDocument* document = nullptr;
    if (GBytes* bytes = wholeFileBytes(path)) {
        document = poppler_document_new_from_bytes(bytes, nullptr, &rawError);
        g_bytes_unref(bytes);
    } else if (char* uri = g_filename_to_uri(path.c_str(), nullptr, &rawError)) {
        document = poppler_document_new_from_file(uri, nullptr, &rawError);
        g_free(uri);
    }
    // Either branch may have set the error, so it is taken over once, after both. Whatever is not
    // poppler's encryption error counts as damaged, a missing file included.
    std::unique_ptr<GError, GErrorFree> error(rawError);
    if (document) return PdfDocument(std::move(path), document);
    if (error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED) return OpenFailure::locked;
    return OpenFailure::damaged;
}

PdfDocument::PdfDocument(const std::filesystem::path& file) : document_(nullptr) {
    auto opened = open(file);
    // Move assignment swaps, so the temporary is left with this object's null document and its
    // destructor releases nothing.
    if (auto* document = std::get_if<PdfDocument>(&opened)) {
        *this = std::move(*document);
        return;
    }
    if (std::get<OpenFailure>(opened) == OpenFailure::locked) {
        throw ConversionFailure::invalid(
            "This PDF is protected by a password. Open it in a PDF viewer, enter the password, then export an "
            "unprotected copy and convert that.");
    }
    throw ConversionFailure::invalid("This PDF is damaged or isn’t a valid PDF file.");
}

PdfDocument::~PdfDocument() {
    if (document_) g_object_unref(document_);
}

PdfDocument::PdfDocument(PdfDocument&& other) noexcept
    : path_(std::move(other.path_)), document_(std::exchange(other.document_, nullptr)) {}

PdfDocument& PdfDocument::operator=(PdfDocument&& other) noexcept {
    std::swap(path_, other.path_);
    std::swap(document_, other.document_);
    return *this;
}

PdfDrawnPages PdfDocument::withAnnotationsDrawn(const std::filesystem::path& scratchFolder) const {
    // Starts from the original alone, with a reference of its own, so the result may outlive this
    // object. Each early return below hands back this form, in which pages come without the drawn
    // copy.
    PdfDrawnPages pages(PdfDocument(path_, static_cast<PopplerDocument*>(g_object_ref(document_))));
    if (!hasShownAnnotation(document_)) return pages;
    const Descriptor copy = unnamedFile(scratchFolder);
    const std::vector<int> drawn = writeWithAnnotationsDrawn(path_, copy.get());
    // Writing left the offset at the end of the file. A duplicated descriptor shares its offset,
    // so rewinding here serves poppler's too.
    if (drawn.empty() || lseek(copy.get(), 0, SEEK_SET) != 0) return pages;
    // poppler takes the descriptor it is given and closes it.
    const int handedOver = dup(copy.get());
    if (handedOver < 0) return pages;
    GError* rawError = nullptr;
    PopplerDocument* opened = poppler_document_new_from_fd(handedOver, nullptr, &rawError);
    std::unique_ptr<GError, GErrorFree> error(rawError);
    if (!opened) return pages;
    PdfDocument result(path_, opened);
    const int count = pageCount();
    // `drawn` holds the original index of each page in the copy. Only its last entry is compared
    // with the page count, which relies on ascending order.
    if (result.pageCount() != static_cast<int>(drawn.size()) || drawn.back() >= count) return pages;
    // -1 marks a page that is not in the copy. With five pages and `drawn` {1, 3}, the table
    // becomes {-1, 0, -1, 1, -1}.
    pages.inCopy_.assign(static_cast<std::size_t>(count), -1);
    for (std::size_t index = 0; index < drawn.size(); ++index)
        pages.inCopy_[static_cast<std::size_t>(drawn[index])] = static_cast<int>(index);
    pages.copy_.emplace(std::move(result));
    return pages;
}

PdfPage PdfDrawnPages::page(int index) const {
    std::optional<PdfPage> page = pageIfReadable(index);
    if (!page) throw ConversionFailure::invalid("A PDF page is unreadable.");
    return std::move(*page);
}

// With that table, page 3 comes from the copy's page 1 and page 2 from the original. An index out
// of range falls through to the original document, which returns none. A copied page that cannot
// be read also gives none, without trying the original.
std::optional<PdfPage> PdfDrawnPages::pageIfReadable(int index) const {
    if (copy_ && index >= 0 && static_cast<std::size_t>(index) < inCopy_.size() &&
        inCopy_[static_cast<std::size_t>(index)] >= 0)
        return copy_->pageIfReadable(inCopy_[static_cast<std::size_t>(index)]);
    return document_.pageIfReadable(index);
}

int PdfDocument::pageCount() const { return poppler_document_get_n_pages(document_); }

PdfPage PdfDocument::page(int index) const {
    std::optional<PdfPage> page = pageIfReadable(index);
    if (!page) throw ConversionFailure::invalid("A PDF page is unreadable.");
    return std::move(*page);
}

// The index is checked before poppler sees it. The reference poppler returns passes to the
// PdfPage.
std::optional<PdfPage> PdfDocument::pageIfReadable(int index) const {
    PopplerPage* page = index >= 0 && index < pageCount() ? poppler_document_get_page(document_, index) : nullptr;
    if (!page) return std::nullopt;
    return PdfPage(page);
}

}  // namespace tamarindle

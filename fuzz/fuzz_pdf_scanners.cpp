// Reads arbitrary bytes as a PDF the way PDF to DOCX does: the image scanner
// on every page (through qpdf), then the page's lines and paragraphs (through
// poppler).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "engines/document/PdfDocument.h"
#include "engines/document/PdfPageImages.h"
#include "engines/document/PdfTextLayout.h"

namespace {

// Far below the scanner's own limits, so that a legal but large page is not
// mistaken for a blow-up under the fuzzer's time and memory caps.
const tamarindle::PdfImageScanner::Limits fuzzLimits{
    .streamBytes = 1 << 20, .pageBytes = 8 << 20, .draws = 10'000, .savedStates = 4'096, .jpegBytes = 4 << 20};

constexpr int maximumPages = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamarindle;
    // Both readers open files by name: a memory file stands in.
    static const int file = ::memfd_create("fuzz-pdf", MFD_CLOEXEC);
    if (file < 0 || ::ftruncate(file, 0) != 0) return 0;
    if (::pwrite(file, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    try {
        const PdfDocument document("/proc/self/fd/" + formatInteger(file));
        const PdfPageImages images(document, fuzzLimits);
        for (int index = 0; index < std::min(document.pageCount(), maximumPages); ++index) {
            const std::optional<PdfPage> page = document.pageIfReadable(index);
            if (!page) continue;
            std::vector<PdfImagePlacement> placements = images.placements(index, *page);
            sortPlacementsByTop(placements);
            const std::vector<PdfTextLayout::Line> lines = PdfTextLayout::lines(*page);
            if (!lines.empty()) (void)PdfTextLayout::group(lines);
            (void)PdfTextLayout::paragraphs(*page);
        }
    } catch (const ConversionFailure&) {
    }
    return 0;
}

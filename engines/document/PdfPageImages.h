#pragma once

#include <memory>
#include <vector>

#include "engines/document/PdfDocument.h"
#include "engines/document/PdfImagePlacement.h"
#include "engines/document/PdfImageScanner.h"

class QPDF;

namespace tamarindle {

// The pictures on the pages of an open document, found by the image scanner
// in the same file read a second time with qpdf, which is opened once here.
class PdfPageImages {
public:
    // Never throws for the file's sake: when qpdf cannot open it, or counts
    // other pages than the document does, no page has any pictures.
    explicit PdfPageImages(const PdfDocument& document, const PdfImageScanner::Limits& limits = {});
    ~PdfPageImages();
    PdfPageImages(const PdfPageImages&) = delete;
    PdfPageImages& operator=(const PdfPageImages&) = delete;

    // The pictures of page `index` (the document's `page`) in the displayed
    // page's space, in the order they are drawn: each clipped to the crop
    // box and to the displayed page, and left out when it misses the page or
    // is narrower or lower than 24 points.
    std::vector<PdfImagePlacement> placements(int index, const PdfPage& page) const;

    // The transform from the page's default user space to the displayed
    // page's space for a crop box and a rotation (0, 90, 180 or 270 degrees
    // clockwise).
    static PdfMatrix displayTransform(const Rect& cropBox, int rotation);

private:
    PdfImageScanner::Limits limits_;
    std::unique_ptr<QPDF> qpdf_;
    std::vector<QPDFPageObjectHelper> pages_;
};

}  // namespace tamarindle

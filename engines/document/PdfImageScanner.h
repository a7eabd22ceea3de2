#pragma once

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstddef>
#include <vector>

#include "engines/document/PdfImagePlacement.h"
#include "engines/document/PdfMatrix.h"

namespace tamarindle {

// An image XObject that a page draws, and the transformation matrix in force
// when it is drawn (its unit square lands on the page through it).
struct PdfImageDraw {
    QPDFObjGen image;
    PdfMatrix ctm;
};

// Finds the pictures a page draws by walking its content streams, and the
// forms they draw, through qpdf. Only the operators that move pictures are
// followed: q and Q (save and restore), cm (concatenate a matrix) and Do
// (draw an XObject). Inline images and images painted through patterns are
// not seen.
class PdfImageScanner {
public:
    // What one page may cost. Content is decoded into buffers of our own and
    // read token by token, so memory stays within these however the file
    // is built.
    struct Limits {
        // The decoded bytes of one content stream (the page's, or one form's).
        std::size_t streamBytes = std::size_t{32} << 20;
        // The decoded bytes of all content read for one page, a form counted
        // each time it is drawn.
        std::size_t pageBytes = std::size_t{256} << 20;
        // The image draws recorded on one page.
        std::size_t draws = 100'000;
        // Saved graphics states (q without Q) that are tracked.
        std::size_t savedStates = 65'536;
        // The bytes of one JPEG that may be passed through; 0 passes none,
        // for a caller that wants only the draws.
        std::size_t jpegBytes = std::size_t{256} << 20;
    };

    // What a page draws, in the page's default user space and content order.
    struct Result {
        // Every image XObject drawn with a finite matrix, before any test
        // of its size or kind.
        std::vector<PdfImageDraw> draws;
        // The pictures among them: not stencil masks, of a positive size.
        std::vector<PdfImagePlacement> placements;
    };

    // Never throws qpdf's exceptions: an error ends the scan of the stream
    // it happened in and keeps what was found; reaching a limit ends the
    // page's scan the same way.
    static Result scan(QPDFPageObjectHelper page, const Limits& limits);
    static Result scan(QPDFPageObjectHelper page) { return scan(page, Limits{}); }
    // The draws alone: no JPEG is read for passing through.
    static std::vector<PdfImageDraw> draws(QPDFPageObjectHelper page);

    // The page's rotation as PDF viewers read it: the /Rotate of the page or
    // of the nearest ancestor that has an integer one, brought into 0...359;
    // a value that is not a multiple of 90 counts as 0.
    static int rotation(QPDFObjectHandle page);
};

}  // namespace tamarindle

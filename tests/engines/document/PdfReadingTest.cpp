/*
 * Tests reading PDFs through DocumentEngine: opening files and the failures reported, rendering
 * pages to pixels, and extracting text. The rendering tests draw shapes at known places, with
 * PdfCanvas or in a PDF written by hand, and look at pixels whose positions follow from points x
 * dpi / 72, counted from the top left. The text tests compare words or whole output files, and
 * check when a copy with drawn annotations is made. Some tests run the qpdf and pdftotext command
 * line tools, which have to be installed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "engines/document/DocumentEngine.h"
#include "tests/engines/document/DocumentFixtures.h"
#include "tests/engines/document/PdfFixtures.h"
#include "tests/support/FailureOf.h"

namespace tamarindle {
namespace {

using test::FixturePage;
using test::makePdf;
using test::quoted;
using test::readFile;
using test::runShell;
using test::TempDir;
using test::words;

// Callers compare the result with the failure they expect. If the file opens, the test is marked
// as failed and a cancellation is returned just to have a value. FAIL() wouldn't compile here, as
// it can't be used in a function that returns something.
ConversionFailure openFailure(const std::filesystem::path& pdf) {
    try {
        DocumentEngine::openPDF(pdf);
    } catch (const ConversionFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << pdf << " opened";
    return ConversionFailure::cancelled();
}

// A rendered page and its size, addressed in pixels from the top left. Made by render(), which
// checks the pixel format that at() relies on.
struct Pixels {
    image::Bitmap bitmap;
    PixelSize size;

    // No bounds check: x and y have to lie inside `size`. The column is widened to size_t before
    // the multiplication, so the offset can't wrap at 32 bits.
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return bitmap.row(y) + std::size_t{x} * 4; }
    // Allows red and blue up to 15. isWhite has no such slack and wants exactly 255.
    bool isBlack(std::uint32_t x, std::uint32_t y) const { return at(x, y)[0] < 16 && at(x, y)[2] < 16; }
    bool isWhite(std::uint32_t x, std::uint32_t y) const { return at(x, y)[0] == 255 && at(x, y)[2] == 255; }
};

Pixels render(const PdfPage& page, double dotsPerInch) {
    image::Bitmap bitmap = DocumentEngine::renderPage(page, dotsPerInch);
    // Three 8-bit colours and a skipped byte make four bytes a pixel, the step that Pixels::at
    // uses.
    EXPECT_EQ(bitmap.colorModel(), image::ColorModel::rgb);
    EXPECT_EQ(bitmap.alphaMode(), image::AlphaMode::skipLast);
    EXPECT_EQ(bitmap.bitsPerComponent(), 8);
    // Read before the bitmap is moved from, after which its dimensions can't be relied on.
    const PixelSize size{bitmap.width(), bitmap.height()};
    return Pixels{std::move(bitmap), size};
}

// A page with black squares in the top-left corner and, on wide pages, at
// 14,000 points from the left.
void makeMarkedPdf(const std::filesystem::path& path, double width, double height) {
    // The canvas measures in points from the top left, unlike PDF's own space, whose origin is at
    // the bottom left.
    PdfCanvas canvas(path, {});
    canvas.beginPage(width, height);
    cairo_rectangle(canvas.context(), 0, 0, 50, 50);
    // This square ends at 14,100 points, so it is drawn only where the page is wider than that.
    if (width > 14100) cairo_rectangle(canvas.context(), 14000, 0, 100, 100);
    cairo_fill(canvas.context());
    canvas.finish();
}

TEST(PdfOpening, OpensAnyFileName) {
    TempDir dir;
    // These names hold characters that mean something in a URI. Decoded as one, %41.pdf would
    // become A.pdf, and x#1.pdf would lose what follows the #.
    for (const char* name : {"x#1.pdf", "100%.pdf", "a b?c.pdf", "%41.pdf"}) {
        makePdf(dir / name, {{"hello"}});
        EXPECT_EQ(DocumentEngine::openPDF(dir / name).pageCount(), 1) << name;
    }
}

TEST(PdfOpening, FailsWithTheDocumentsProblem) {
    TempDir dir;
    makePdf(dir / "plain.pdf", {{"secret text"}});
    // The first password is the user's, needed to open the file, and the second the owner's; 256
    // is the key length in bits. Asserted, because the check below needs the file qpdf writes.
    ASSERT_EQ(runShell("qpdf --encrypt user owner 256 -- " + quoted(dir / "plain.pdf") + " " +
                       quoted(dir / "locked.pdf")),
              0);
    EXPECT_EQ(openFailure(dir / "locked.pdf"),
              ConversionFailure::invalid("This PDF is protected by a password. Open it in a PDF viewer, enter the "
                                         "password, then export an unprotected copy and convert that."));

    // An owner password alone does not lock the document.
    ASSERT_EQ(runShell("qpdf --encrypt '' owner 256 -- " + quoted(dir / "plain.pdf") + " " +
                       quoted(dir / "restricted.pdf")),
              0);
    EXPECT_EQ(DocumentEngine::openPDF(dir / "restricted.pdf").pageCount(), 1);

    const auto damaged = ConversionFailure::invalid("This PDF is damaged or isn’t a valid PDF file.");
    // Text that isn't a PDF and a path with no file behind it are reported alike.
    EXPECT_EQ(openFailure(dir.write("text.pdf", "just text")), damaged);
    EXPECT_EQ(openFailure(dir / "missing.pdf"), damaged);
}

TEST(PdfRendering, ChoosesAboutFortyMillionPixelsUpTo300Dpi) {
    TempDir dir;
    struct Case {
        double width, height, resolution;
    };
    // Below the limit of 300 the resolution is 72 x sqrt(40,000,000 / (width x height)). For 2000
    // x 2000 points that is 72 x sqrt(10) = 227.684. For 612 x 792 it would be about 654, so 300
    // applies.
    for (const Case& c : std::initializer_list<Case>{
             {612, 792, 300},
             {2000, 2000, 227.684},
             {20000, 20000, 22.768},
             {14400, 200, 268.328},
         }) {
        makeMarkedPdf(dir / "page.pdf", c.width, c.height);
        const PdfDocument document = DocumentEngine::openPDF(dir / "page.pdf");
        EXPECT_NEAR(DocumentEngine::renderResolution(document.page(0)), c.resolution, 0.001) << c.width;
    }

    makeMarkedPdf(dir / "letter.pdf", 612, 792);
    // The page is used after the temporary document is gone, so a PdfPage has to keep alive what
    // it needs.
    const PdfPage letter = DocumentEngine::openPDF(dir / "letter.pdf").page(0);
    // Points x dpi / 72: 612 x 144 / 72 = 1224 and 792 x 144 / 72 = 1584.
    EXPECT_EQ(DocumentEngine::renderSize(letter, 144), (PixelSize{1224, 1584}));
    EXPECT_EQ(DocumentEngine::renderSize(letter, 300), (PixelSize{2550, 3300}));
    const auto unsupported = ConversionFailure::invalid("PDF page dimensions are unsupported.");
    // NaN compares false with any number, so a plain test for dpi <= 0 wouldn't catch it. 1e9 dpi
    // would make the page 8.5 billion pixels wide, more than 32 bits can hold.
    for (const double dpi : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e9}) {
        try {
            DocumentEngine::renderSize(letter, dpi);
            ADD_FAILURE() << dpi;
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure, unsupported) << dpi;
        }
    }
}

TEST(PdfRendering, DrawsThePageOnWhite) {
    TempDir dir;
    makeMarkedPdf(dir / "page.pdf", 200, 100);
    // At 72 dpi a point is a pixel, so the square fills pixels 0 to 49 both ways and (100, 50) is
    // bare page.
    const Pixels pixels = render(DocumentEngine::openPDF(dir / "page.pdf").page(0), 72);
    ASSERT_EQ(pixels.size, (PixelSize{200, 100}));
    EXPECT_TRUE(pixels.isBlack(10, 10));
    EXPECT_TRUE(pixels.isWhite(100, 50));
    // The fourth byte isn't alpha in this format, but is expected to be filled with 255.
    EXPECT_EQ(pixels.at(100, 50)[3], 255);

    // Samples come in R, G, B order.
    {
        PdfCanvas canvas(dir / "red.pdf", {});
        canvas.beginPage(20, 20);
        cairo_set_source_rgb(canvas.context(), 1, 0, 0);
        cairo_paint(canvas.context());
        canvas.finish();
    }
    const Pixels red = render(DocumentEngine::openPDF(dir / "red.pdf").page(0), 72);
    // Copied into ints so that a mismatch prints as numbers.
    EXPECT_EQ(std::vector<int>(red.at(5, 5), red.at(5, 5) + 4), (std::vector<int>{255, 0, 0, 255}));
}

TEST(PdfRendering, ShowsTheCropBox) {
    TempDir dir;
    // A 400-point page cropped to 200 x 100 points from (100, 100), with a
    // black square in the crop box's top-left corner; qpdf writes the
    // cross-reference table.
    dir.write("drawn.pdf",
              "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
              "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
              "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /CropBox [100 100 300 200] "
              "/Contents 4 0 R >> endobj\n"
              "4 0 obj << /Length 22 >> stream\n0 g 100 150 50 50 re f\nendstream endobj\n"
              "trailer << /Root 1 0 R >>\n%%EOF\n");
    ASSERT_EQ(runShell("qpdf " + quoted(dir / "drawn.pdf") + " " + quoted(dir / "cropped.pdf") + " 2> /dev/null"),
              3);  // repaired with warnings
    // In PDF space the square covers x 100..150 and y 150..200. Seen from the crop box's top-left
    // corner that is 0..50 both ways, so (25, 25) is black while the pixels tested to its right
    // and below it are white.
    const PdfPage page = DocumentEngine::openPDF(dir / "cropped.pdf").page(0);
    EXPECT_EQ(page.width(), 200);
    EXPECT_EQ(page.height(), 100);
    const Pixels pixels = render(page, 72);
    ASSERT_EQ(pixels.size, (PixelSize{200, 100}));
    EXPECT_TRUE(pixels.isBlack(25, 25));
    EXPECT_TRUE(pixels.isWhite(75, 25));
    EXPECT_TRUE(pixels.isWhite(25, 75));
}

TEST(PdfRendering, TurnsRotatedPages) {
    TempDir dir;
    makeMarkedPdf(dir / "page.pdf", 200, 100);
    // qpdf changes the page's /Rotate entry and leaves its content alone, so the turn seen in the
    // pixels has to come from the renderer. The second round overwrites turned.pdf.
    for (const char* rotation : {"+90", "-90"}) {
        ASSERT_EQ(runShell(std::string("qpdf --rotate=") + rotation + " " + quoted(dir / "page.pdf") + " " +
                           quoted(dir / "turned.pdf")),
                  0);
        const PdfPage page = DocumentEngine::openPDF(dir / "turned.pdf").page(0);
        EXPECT_EQ(page.width(), 100);
        EXPECT_EQ(page.height(), 200);
        const Pixels pixels = render(page, 72);
        ASSERT_EQ(pixels.size, (PixelSize{100, 200})) << rotation;
        // Turned clockwise the top-left corner goes to the top right;
        // anticlockwise to the bottom left.
        const bool clockwise = rotation[0] == '+';
        // Both corners are checked in both rounds, so a mark in the wrong corner fails as well as
        // one that is absent from the right corner.
        EXPECT_EQ(pixels.isBlack(90, 10), clockwise) << rotation;
        EXPECT_EQ(pixels.isBlack(10, 190), !clockwise) << rotation;
    }
}

// At 268.328 dpi the 14,400 points come to about 53,666 pixels, well past the 32,767 a cairo image
// surface allows.
TEST(PdfRendering, RendersPagesWiderThanCairosLimitInTiles) {
    TempDir dir;
    makeMarkedPdf(dir / "wide.pdf", 14400, 200);
    const PdfPage page = DocumentEngine::openPDF(dir / "wide.pdf").page(0);
    const double dpi = DocumentEngine::renderResolution(page);
    const Pixels pixels = render(page, dpi);
    EXPECT_GT(pixels.size.width, 32767u);
    // From points to a pixel index, rounded down: 14,050 points lie at about pixel 52,361.
    const auto pixel = [&](double points) { return static_cast<std::uint32_t>(points * dpi / 72); };
    EXPECT_TRUE(pixels.isBlack(pixel(10), pixel(10)));
    EXPECT_TRUE(pixels.isBlack(pixel(14050), pixel(50)));
    EXPECT_TRUE(pixels.isWhite(pixel(14050), pixel(150)));
    // About pixel 33,541, just past cairo's limit, where the page is bare.
    EXPECT_TRUE(pixels.isWhite(pixel(9000), pixel(50)));
    // The far corner shows that the white background reaches the page's last row and column.
    EXPECT_TRUE(pixels.isWhite(pixels.size.width - 1, pixels.size.height - 1));
}

TEST(PdfRendering, RendersOnlyTheAreaAsked) {
    TempDir dir;
    makeMarkedPdf(dir / "page.pdf", 200, 100);
    const PdfPage page = DocumentEngine::openPDF(dir / "page.pdf").page(0);
    const image::Bitmap whole = DocumentEngine::renderPage(page, 150);
    // In pixels at the given dpi, not in points. At 150 dpi the black square ends near pixel 104,
    // so an area from x = 30 to 130 takes in its edge, with black on one side and white on the
    // other.
    const PixelRect area{30, 40, 100, 60};
    const image::Bitmap part = DocumentEngine::renderPage(page, 150, area);
    ASSERT_EQ(part.width(), area.width);
    ASSERT_EQ(part.height(), area.height);
    for (std::uint32_t y = 0; y < area.height; ++y) {
        // Compared row by row, as the bitmaps differ in width. The offset skips area.x pixels of
        // the whole page's row, four bytes each.
        ASSERT_EQ(
            std::memcmp(part.row(y), whole.row(y + area.y) + std::size_t{area.x} * 4, std::size_t{area.width} * 4), 0)
            << y;
    }
    const auto unsupported = ConversionFailure::invalid("PDF page dimensions are unsupported.");
    // The page is about 417 x 208 pixels here. An empty area is refused, and so is one that
    // reaches over the edge, to x = 420 or y = 210; it isn't cut to fit.
    for (const PixelRect outside : {PixelRect{0, 0, 0, 10}, PixelRect{400, 0, 20, 10}, PixelRect{0, 200, 10, 10}}) {
        EXPECT_EQ(test::failureOf([&] { DocumentEngine::renderPage(page, 150, outside); }), unsupported);
    }

    // Far past cairo's limit on a page that is wider still.
    makeMarkedPdf(dir / "wide.pdf", 14400, 200);
    const PdfPage wide = DocumentEngine::openPDF(dir / "wide.pdf").page(0);
    const double dpi = DocumentEngine::renderResolution(wide);
    const auto pixel = [&](double points) { return static_cast<std::uint32_t>(points * dpi / 72); };
    // The area starts at 13,950 points, so the square at 14,000 begins 50 points into it: 10
    // points in is white and 100 points in is black.
    const image::Bitmap corner =
        DocumentEngine::renderPage(wide, dpi, PixelRect{pixel(13950), 0, pixel(200), pixel(200)});
    const auto black = [&](std::uint32_t x, std::uint32_t y) { return corner.row(y)[std::size_t{x} * 4] < 16; };
    EXPECT_FALSE(black(pixel(10), pixel(50)));
    EXPECT_TRUE(black(pixel(100), pixel(50)));
}

// Four threads run side by side, with an engine, a file and a document of their own, so what they
// share is the state inside the libraries and the failure count.
TEST(PdfRendering, LaysOutAndRendersOnSeveralThreadsAtOnce) {
    TempDir dir;
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int i = 0; i < 4; ++i) {
        // i is captured by value, because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            try {
                const auto pdf = dir / ("thread" + std::to_string(i) + ".pdf");
                std::string text;
                // Four hundred lines don't fit on one page, so the loop below renders several.
                for (int line = 0; line < 400; ++line) text += "thread " + std::to_string(i) + " line\n";
                DocumentEngine{"US"}.textToPDF(text, pdf);
                const PdfDocument document = DocumentEngine::openPDF(pdf);
                for (int page = 0; page < document.pageCount(); ++page) {
                    // US Letter is 612 points wide, which at 72 dpi gives 612 pixels.
                    if (DocumentEngine::renderPage(document.page(page), 72).width() != 612) ++failures;
                }
            } catch (const std::exception&) {
                // An exception that left the thread function would end the process, so it is
                // counted instead.
                ++failures;
            }
        });
    }
    // The count is read after the joins, when no thread can still add to it.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
}

TEST(PdfToText, WritesEveryPagesTextAndNamesTheEmptyOnes) {
    TempDir dir;
    makePdf(dir / "in.pdf", {{"first page\nsecond line"}, {""}, {"third page"}});
    const auto out = dir / "out.txt";
    const RouteOutcome outcome =
        DocumentEngine{}.pdfToText(DocumentEngine::openPDF(dir / "in.pdf"), out, EngineRunner(dir.path()));
    EXPECT_FALSE(outcome.folder);
    EXPECT_EQ(outcome.notices, std::vector<std::string>{"Page 2 has no selectable text (it may be a scanned image), "
                                                        "so it is empty in the text file."});
    // A form feed stands between pages, two for three pages. The empty second page leaves just a
    // line break, so the third page's text still follows the second form feed.
    EXPECT_EQ(readFile(out), "first page\nsecond line\n\f\n\fthird page\n");
}

TEST(PdfToText, FailsWithoutAnyTextAndWhenCancelled) {
    TempDir dir;
    makePdf(dir / "blank.pdf", {{""}, {""}});
    try {
        DocumentEngine{}.pdfToText(DocumentEngine::openPDF(dir / "blank.pdf"), dir / "out.txt",
                                   EngineRunner(dir.path()));
        FAIL();
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure, ConversionFailure::invalid("This PDF has no selectable text (it may be scanned images). "
                                                      "Use a text-recognition (OCR) app first."));
    }
    // Checked before the second half, which uses the same output path.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));

    makePdf(dir / "text.pdf", {{"words"}});
    const auto cancellation = ProcessCancellation::create();
    // Cancelled before the conversion starts, so the outcome doesn't depend on timing.
    cancellation->cancel();
    try {
        DocumentEngine{}.pdfToText(DocumentEngine::openPDF(dir / "text.pdf"), dir / "out.txt",
                                   EngineRunner(dir.path(), cancellation));
        FAIL();
    } catch (const ConversionFailure& failure) {
        EXPECT_TRUE(failure.isCancelled());
    }
}

TEST(PdfToText, ReadsWhatVisibleAnnotationsDraw) {
    // The same words are expected whether or not the form asks for new appearances.
    for (const bool needAppearances : {false, true}) {
        TempDir dir;
        const auto pdf = dir / "form.pdf";
        test::annotatedForm(needAppearances).write(pdf);
        const std::string original = readFile(pdf);
        const auto out = dir / "out" / "form.txt";
        // The output gets a directory of its own, so that the count at the end shows no scratch
        // file was left beside it.
        std::filesystem::create_directory(dir / "out");
        const RouteOutcome outcome = DocumentEngine{}.pdfToText(DocumentEngine::openPDF(pdf), out, EngineRunner());
        EXPECT_TRUE(outcome.notices.empty());
        const std::string text = readFile(out);
        EXPECT_EQ(words(text), (std::vector<std::string>{"Body", "text", "Jane", "Doe", "Springfield", "Call", "me",
                                                          "Signed", "by", "Jane", "Doe"}))
            << text;
        // The same words as poppler's own tool, which draws annotations. When
        // a form asks for new appearances it blanks signatures too, signed
        // or not; they keep theirs here.
        if (!needAppearances) {
            const std::string reference = test::commandOutput("pdftotext " + quoted(pdf) + " -", dir);
            EXPECT_EQ(words(text), words(reference));
        }
        // Drawing the annotations must not touch the source, which is compared byte for byte.
        EXPECT_EQ(readFile(pdf), original);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 1);
    }
}

// Only a document with an annotation a viewer shows needs a copy with the
// annotations drawn; whether it has one is asked of the open document, page
// by page.
TEST(PdfToText, CopiesOnlyADocumentWithAShownAnnotation) {
    TempDir dir;
    const auto ref = [](int number) { return formatInteger(number) + " 0 R"; };
    // Page 1 holds a hidden note, page 2 nothing, pages 3 and 4 the shown ones.
    const auto notes = [&](bool shown) {
        test::RawPdf pdf;
        // Objects are added from the inside out, since a dictionary can name just what already has
        // a number.
        const std::string font = ref(pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
        const auto note = [&](const std::string& text, int flags) {
            // /F is a set of bits in which 2 hides an annotation and 4 lets it print. The 6 passed
            // for the hidden note combines the two; the 4 passed for the others leaves them on
            // view.
            return ref(pdf.add(
                "<< /Type /Annot /Subtype /FreeText /F " + formatInteger(flags) +
                " /Rect [72 500 272 520] /DA (/F1 12 Tf 0 g) /AP << /N " +
                ref(pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 " +
                                      font + " >> >>",
                                  "BT /F1 12 Tf 2 5 Td (" + text + ") Tj ET")) +
                " >> >>"));
        };
        // Page 3 also draws text in a layer the document hides.
        const std::string layer = ref(pdf.add("<< /Type /OCG /Name (Draft) >>"));
        // The default configuration lists the layer under /OFF, so it is hidden when the document
        // opens.
        pdf.setCatalogEntries("/OCProperties << /OCGs [" + layer + "] /D << /OFF [" + layer + "] >> >>");
        const auto page = [&](const std::string& text, const std::string& extra) {
            const std::string body = ref(pdf.addStream(
                "", "BT /F1 12 Tf 72 720 Td (" + text + ") Tj ET" + extra));
            return "/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " >> /Properties << /L1 " + layer +
                   " >> >> /Contents " + body;
        };
        // The operands of + may be evaluated in either order, so object numbers can vary here.
        // That does no harm, because objects are named by the number add returned.
        pdf.addPage(page("First page", "") + " /Annots [" + note("Hidden note", 6) + "]");
        pdf.addPage(page("Second page", ""));
        // BDC and EMC enclose the text that belongs to layer /L1.
        pdf.addPage(page("Third page", " /OC /L1 BDC BT /F1 12 Tf 72 600 Td (Draft words) Tj ET EMC") +
                    (shown ? " /Annots [" + note("Shown note", 4) + "]" : ""));
        pdf.addPage(page("Fourth page", "") + (shown ? " /Annots [" + note("Last note", 4) + "]" : ""));
        return pdf;
    };
    notes(false).write(dir / "hidden.pdf");
    notes(true).write(dir / "shown.pdf");
    makePdf(dir / "plain.pdf", {{"plain page"}});

    // No scratch file can be made there: only a copy needs one.
    const auto nowhere = dir / "missing";
    for (const char* name : {"plain.pdf", "hidden.pdf"}) {
        SCOPED_TRACE(name);
        const PdfDocument document = DocumentEngine::openPDF(dir / name);
        EXPECT_NO_THROW(document.withAnnotationsDrawn(nowhere));
    }
    const PdfDocument shown = DocumentEngine::openPDF(dir / "shown.pdf");
    // The exception shows that a copy was attempted. The same document is converted below with a
    // directory that exists, so the failed attempt must leave it usable.
    EXPECT_THROW(shown.withAnnotationsDrawn(nowhere), std::system_error);

    const auto out = dir / "shown.txt";
    DocumentEngine{}.pdfToText(shown, out, EngineRunner(dir.path()));
    // Each page in its place, the drawn ones from the copy, and the hidden
    // layer still hidden there.
    EXPECT_EQ(words(readFile(out)), (std::vector<std::string>{"First", "page", "Second", "page", "Third", "page",
                                                              "Shown", "note", "Fourth", "page", "Last", "note"}));
}

TEST(PdfToText, ExpandsPresentationForms) {
    // U+FB01 and U+FB00 are the ligatures fi and ff; they become separate letters.
    EXPECT_EQ(DocumentEngine::expandPresentationForms("\xEF\xAC\x81le \xEF\xAC\x80"), "file ff");
    // Arabic presentation forms go back to their letters; U+FEFF is left.
    EXPECT_EQ(DocumentEngine::expandPresentationForms("\xEF\xBB\xB7 \xEF\xBB\xBF"), "\xD9\x84\xD8\xA3 \xEF\xBB\xBF");
    // Full compatibility normalisation (NFKC) would split ½ into 1, a fraction slash and 2. It has
    // to stay, so the expansion is limited to presentation forms.
    EXPECT_EQ(DocumentEngine::expandPresentationForms("plain ½"), "plain ½");
}

TEST(PdfToText, NamesEmptyPagesInAnEnglishList) {
    // Numbers are printed as given, so page numbers are passed counted from 1. A single page takes
    // the singular throughout; with more, "and" joins the last two and commas separate the rest.
    EXPECT_EQ(DocumentEngine::emptyPagesNotice({3}),
              "Page 3 has no selectable text (it may be a scanned image), so it is empty in the text file.");
    EXPECT_EQ(DocumentEngine::emptyPagesNotice({3, 5}),
              "Pages 3 and 5 have no selectable text (they may be scanned images), so they are empty in the text "
              "file.");
    EXPECT_EQ(DocumentEngine::emptyPagesNotice({2, 4, 7}),
              "Pages 2, 4 and 7 have no selectable text (they may be scanned images), so they are empty in the text "
              "file.");
}

}  // namespace
}  // namespace tamarindle

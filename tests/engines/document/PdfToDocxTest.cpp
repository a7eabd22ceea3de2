/*
 * Tests how DocumentEngine turns PDFs and images into DOCX packages, judged by the finished file.
 * A typical test draws or assembles a PDF in its own TempDir, converts it through the helper
 * convert, then reads parts of the package back with unzip and checks order, counts and picture
 * bytes in the XML and media. Two tests add a second reader: a word processor's rendering of the
 * package and the engine's own pdfToText. The page picture test skips the package and calls
 * pagePicture directly. The tests share no state, but they need qpdf, unzip, pdftotext and
 * pdfimages to be installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "core/ProgressScope.h"
#include "engines/document/DocumentEngine.h"
#include "platform/image/ImageSource.h"
#include "tests/engines/document/DocumentFixtures.h"
#include "tests/engines/document/PdfFixtures.h"
#include "tests/support/FailureOf.h"

namespace tamarindle {
namespace {

using test::commandOutput;
using test::quoted;
using test::readFile;
using test::runShell;
using test::TempDir;

// A std::string holds zero bytes as well, so stored image data can be compared directly with what
// a command printed.
std::string bytesOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A package part, read back with unzip.
std::string packagePart(const std::filesystem::path& docx, const std::string& part, const TempDir& dir) {
    // With -p unzip writes only the bytes of the part, without names or messages, so binary parts
    // such as JPEGs come back unchanged and can be compared byte for byte.
    return commandOutput("unzip -p " + quoted(docx) + " '" + part + "'", dir);
}

// Where each needle first appears in the text, in the order given; a missing
// needle fails the test.
std::vector<std::size_t> positions(const std::string& text, const std::vector<std::string>& needles) {
    // Each search starts at the beginning of the text, so a needle has to be specific enough that
    // its first match is the intended one. The expectation does not stop the loop: the result
    // keeps one entry per needle, with npos standing for a missing one.
    std::vector<std::size_t> found;
    for (const std::string& needle : needles) {
        found.push_back(text.find(needle));
        EXPECT_NE(found.back(), std::string::npos) << needle;
    }
    return found;
}

// The search resumes one character after the last match, so overlapping matches count too. A
// needle that is only the start of a tag also counts longer tags with the same start.
std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Bytes that cannot be read as an image fail the test here and yield a default FrameInfo, so the
// caller's size checks run on without dereferencing an empty result.
image::FrameInfo pictureFrame(const std::vector<std::uint8_t>& bytes) {
    const auto source = image::ImageSource::fromBytes(bytes);
    EXPECT_TRUE(source);
    return source && source->frameInfo(0) ? *source->frameInfo(0) : image::FrameInfo{};
}

// The test's directory is both the runner's directory and the scratch directory of the route, so
// anything a conversion leaves behind shows up beside the test's own files.
RouteOutcome convert(const std::filesystem::path& pdf, const std::filesystem::path& docx, const TempDir& dir,
                     const ProgressScope& progress = {}) {
    return DocumentEngine{}.pdfToDOCX(DocumentEngine::openPDF(pdf), docx, EngineRunner(dir.path()), dir.path(),
                                      progress);
}

TEST(PdfToDocx, KeepsTextInOrderWithThePicturesBetween) {
    TempDir dir;
    const test::MixedPdf drawn = test::makeMixedPdf(dir / "drawn.pdf");
    // The +90 adds a quarter turn to the rotation of page 2 alone. The first page stays upright,
    // which the landscape check further down relies on.
    ASSERT_EQ(runShell("qpdf --rotate=+90:2 " + quoted(dir / "drawn.pdf") + " " + quoted(dir / "source.pdf")), 0);

    std::vector<double> reports;
    std::mutex lock;
    const auto docx = dir / "out.docx";
    // The lock keeps the vector intact if reports arrive from more than one thread.
    const RouteOutcome outcome = convert(dir / "source.pdf", docx, dir, ProgressScope([&](double value) {
                                             const std::lock_guard guard(lock);
                                             reports.push_back(value);
                                         }));
    EXPECT_EQ(outcome, RouteOutcome{});
    // Page 3 has no text: it is a picture and reports nothing.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NEAR(reports.back(), 2.0 / 3, 1e-9);

    // The upright RGB JPEGs pass through as stored; the Flate image, the
    // flipped and the CMYK JPEG are cut out of the page as PNG.
    EXPECT_EQ(commandOutput("unzip -Z1 " + quoted(docx) + " 'word/media/*'", dir),
              "word/media/image1.jpeg\nword/media/image2.png\nword/media/image3.png\nword/media/image4.png\n"
              "word/media/image5.jpeg\n");
    // Equal bytes prove that the JPEG was copied and not decoded and encoded again, which a check
    // of size or format would miss.
    EXPECT_EQ(packagePart(docx, "word/media/image1.jpeg", dir), bytesOf(drawn.photo));
    EXPECT_EQ(packagePart(docx, "word/media/image5.jpeg", dir), bytesOf(drawn.scan));
    const std::string cut = packagePart(docx, "word/media/image2.png", dir);
    const image::FrameInfo stripes = pictureFrame({cut.begin(), cut.end()});
    EXPECT_EQ(stripes.width, 150u);  // 150 x 100 points at 72 dpi, the least
    EXPECT_EQ(stripes.height, 100u);

    const std::string body = packagePart(docx, "word/document.xml", dir);
    // The embeds stand in the list where their pictures sit among the paragraphs. rId4 and rId5
    // follow each other with no text between them, and rId6 comes after the text of the second
    // page because it belongs to the third.
    const std::vector<std::size_t> order =
        positions(body, {"The first paragraph tells what the report holds and why it matters.", "r:embed=\"rId2\"",
                         "The second paragraph follows the photograph.", "r:embed=\"rId3\"",
                         "A third paragraph sits under the drawing.", "r:embed=\"rId4\"", "r:embed=\"rId5\"",
                         "The closing paragraph ends the page.", "The second page turns sideways.",
                         "r:embed=\"rId6\""});
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << body;
    // Breaks stand between pages and not after the last one, so three pages give two.
    EXPECT_EQ(occurrences(body, "<w:br w:type=\"page\"/>"), 2u);
    // The page size follows the first page, which is upright, so the turned second page must not
    // make the document landscape.
    EXPECT_EQ(body.find("w:orient=\"landscape\""), std::string::npos);

    // A word processor reads it: the text in order, the five pictures at
    // their pixel sizes, the scan alone on the third page.
    const auto pdf = test::wordProcessorPdf(docx, dir);
    // The dash sends the extracted text to standard output instead of a file.
    const std::string text = commandOutput("pdftotext " + quoted(pdf) + " -", dir);
    const std::vector<std::size_t> lines =
        positions(text, {"The first paragraph", "The second paragraph", "A third paragraph", "The closing paragraph",
                         "The second page turns sideways."});
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end())) << text;
    // pdfimages prints two header lines before its table, so tail starts at the third line.
    const std::string images = commandOutput("pdfimages -list " + quoted(pdf) + " | tail -n +3", dir);
    std::vector<std::string> pictures;
    std::istringstream rows(images);
    for (std::string row; std::getline(rows, row);) {
        // The first five columns are page, number, type, width and height. Only three of them are
        // kept, so a row for a 160 x 96 picture on page 1 becomes "1:160x96".
        std::istringstream fields(row);
        std::string page, number, type, width, height;
        fields >> page >> number >> type >> width >> height;
        pictures.push_back(page + ":" + width + "x" + height);
    }
    // No entry starts with "2:", as the second page holds only text. The scan's "3:" shows that
    // both page breaks survived the word processor's layout.
    EXPECT_EQ(pictures, (std::vector<std::string>{"1:160x96", "1:150x100", "1:120x80", "1:120x80", "3:306x396"}))
        << images;
}

TEST(PdfToDocx, TakesThePageSizeOfTheFirstPageAsDisplayed) {
    TempDir dir;
    test::makeMixedPdf(dir / "drawn.pdf");
    // Turning the 612 x 792 point page makes it 792 points wide and 612 high. The section size is
    // written in twentieths of a point, so 792 x 20 = 15840 and 612 x 20 = 12240.
    ASSERT_EQ(runShell("qpdf --rotate=+90:1 " + quoted(dir / "drawn.pdf") + " " + quoted(dir / "turned.pdf")), 0);
    convert(dir / "turned.pdf", dir / "out.docx", dir);
    const std::string body = packagePart(dir / "out.docx", "word/document.xml", dir);
    EXPECT_NE(body.find("<w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/>"), std::string::npos) << body;
}

TEST(PdfToDocx, TurnsPagesWithoutTextIntoPictures) {
    TempDir dir;
    {
        // The scope ends the canvas before the file is read. The first page is one JPEG that fills
        // it from edge to edge, the second only a filled square, so neither has text and they
        // differ in how their picture is made.
        PdfCanvas canvas(dir / "scans.pdf", {});
        canvas.beginPage(300, 400);
        test::drawSurface(canvas.context(), test::jpegSurface(test::gradientJpeg(150, 200), 150, 200), 0, 0, 300,
                          400);
        canvas.beginPage(300, 400);
        cairo_rectangle(canvas.context(), 50, 50, 100, 100);
        cairo_fill(canvas.context());
        canvas.finish();
    }
    const auto docx = dir / "out.docx";
    const RouteOutcome outcome = convert(dir / "scans.pdf", docx, dir);
    EXPECT_EQ(outcome.notices, std::vector<std::string>{"This PDF has no selectable text (it may be scanned images), "
                                                        "so each page was added as a picture."});
    // The result is a single document even though it holds several pictures, so it is not reported
    // as a folder.
    EXPECT_FALSE(outcome.folder);
    // The page filled by the JPEG keeps the JPEG format, while the drawn page has no stored
    // picture to reuse and is rendered as PNG.
    EXPECT_EQ(commandOutput("unzip -Z1 " + quoted(docx) + " 'word/media/*'", dir),
              "word/media/image1.jpeg\nword/media/image2.png\n");
    const std::string body = packagePart(docx, "word/document.xml", dir);
    EXPECT_EQ(occurrences(body, "<w:br w:type=\"page\"/>"), 1u);
    // The needle is only the start of a tag, so this rules out text elements as well as tabs and
    // tables.
    EXPECT_EQ(occurrences(body, "<w:t"), 0u);
}

TEST(PdfToDocx, CancellingStopsBeforeTheNextPageAndWritesNothing) {
    TempDir dir;
    test::makePdf(dir / "pages.pdf", {{"one"}, {"two"}, {"three"}});
    // One cancellation object is shared by the runner and the progress callback, so the first
    // report, made during the conversion, cancels the job from inside.
    const auto cancellation = ProcessCancellation::create();
    const ConversionFailure failure = test::failureOf([&] {
        DocumentEngine{}.pdfToDOCX(DocumentEngine::openPDF(dir / "pages.pdf"), dir / "out.docx",
                                   EngineRunner(dir.path(), cancellation), dir.path(),
                                   ProgressScope([&](double) { cancellation->cancel(); }));
    });
    EXPECT_TRUE(failure.isCancelled());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
    // The route works in this same directory, so finding the source alone shows that neither a
    // document nor a scratch file stayed behind. The order of directory entries does not matter
    // with a single name expected.
    EXPECT_EQ(left, std::vector<std::string>{"pages.pdf"});
}

// The text of every w:t element of the package's body, a space after each.
std::string bodyText(const std::filesystem::path& docx, const TempDir& dir) {
    // Text is taken as it stands in the XML, so entities such as &amp; stay escaped. The space
    // after each element means that a word split over two elements would come out as two words.
    const std::string body = packagePart(docx, "word/document.xml", dir);
    std::string text;
    for (std::size_t at = body.find("<w:t"); at != std::string::npos; at = body.find("<w:t", at + 1)) {
        // Not <w:tab/>, <w:tbl> and the like.
        if (body.compare(at, 5, "<w:t>") != 0 && body.compare(at, 5, "<w:t ") != 0) continue;
        // The tag may carry attributes such as xml:space, so the text starts after the next '>'
        // and not at a fixed distance from the tag's start.
        const std::size_t start = body.find('>', at) + 1;
        text += body.substr(start, body.find("</w:t>", start) - start) + " ";
    }
    return text;
}

// Form fields, notes and signatures included, hidden notes left out.
TEST(PdfToDocx, ReadsTheSamePageTextAsPdfToText) {
    TempDir dir;
    test::annotatedForm(false).write(dir / "form.pdf");
    const auto docx = dir / "form.docx";
    EXPECT_TRUE(convert(dir / "form.pdf", docx, dir).notices.empty());
    // The expected words come from the text route and not from a fixed list, so the two routes are
    // held to the same reading of a page.
    DocumentEngine{}.pdfToText(DocumentEngine::openPDF(dir / "form.pdf"), dir / "form.txt", EngineRunner(dir.path()));
    const std::vector<std::string> expected = test::words(readFile(dir / "form.txt"));
    EXPECT_EQ(test::words(bodyText(docx, dir)), expected);
    // Without this check two empty results would count as equal. The word must be present in the
    // text route's output.
    EXPECT_NE(std::find(expected.begin(), expected.end(), "Springfield"), expected.end());
}

// An indirect reference to an object of generation 0, so 7 becomes "7 0 R".
std::string ref(int number) { return formatInteger(number) + " 0 R"; }

// A 200-point page that writes a line of text and draws a 10 x 10 image at
// (50, 20), 100 points wide; `entries` go into the page dictionary.
test::RawPdf textAndPicture(const std::string& content, const std::string& entries = "") {
    // The image is added first because the page dictionary needs its object number. Its data is
    // 100 bytes, one for each of the 10 x 10 gray samples at 8 bits.
    test::RawPdf pdf;
    const int image = pdf.addStream("/Subtype /Image /Width 10 /Height 10 /BitsPerComponent 8 /ColorSpace "
                                    "/DeviceGray",
                                    std::string(100, '\x80'));
    pdf.addPage("/MediaBox [0 0 200 200] /Resources << /XObject << /Im " + ref(image) +
                " >> /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents " +
                ref(pdf.addStream("", content)) + " " + entries);
    return pdf;
}

TEST(PdfToDocx, ReadsDamagedAndHostileFilesSafely) {
    TempDir dir;
    // The matrix before Do scales the unit square of the image to 100 x 100 points and moves it to
    // (50, 20). The text sits above it at (10, 150).
    const std::string draw = "BT /F 12 Tf 10 150 Td (Some text) Tj ET q 100 0 0 100 50 20 cm /Im Do Q";
    const std::string good = textAndPicture(draw).bytes();
    // The content is 71 bytes long, so its "/Length 71" cannot be mistaken for the image's
    // "/Length 100". If the entry were not found, replace would throw and the test would fail
    // rather than run on an unchanged file.
    std::string longer = good;
    const std::string length = "/Length " + formatInteger(static_cast<long long>(draw.size()));
    longer.replace(longer.find(length), length.size(), "/Length 99999999");
    // The page tree lists a tree of its own that lists itself.
    test::RawPdf loop;
    // The number is asked for before the object is added, so the dictionary can name itself among
    // its own kids.
    const int inner = loop.nextNumber();
    loop.add("<< /Type /Pages /Parent 2 0 R /Kids [" + ref(inner) + "] /Count 1 >>");
    // The unclosed "/Dummy [" is a marker for the replacement below. The 26 characters replaced
    // include its bracket, so the tree ends up with one kid and balanced brackets.
    loop.setTreeEntries("/Dummy [");
    std::string looped = loop.bytes();
    looped.replace(looped.find("/Kids [] /Count 0 /Dummy ["), 26, "/Kids [" + ref(inner) + "] /Count 1");
    test::RawPdf self;
    // The same trick as above: the form takes the number it is about to get and lists itself in
    // its resources. The page has no text, so it is expected as one rendered picture.
    const int form = self.nextNumber();
    self.addStream("/Subtype /Form /Resources << /XObject << /Self " + ref(form) + " >> >>", "/Self Do");
    self.addPage("/MediaBox [0 0 200 200] /Resources << /XObject << /Self " + ref(form) + " >> >> /Contents " +
                 ref(self.addStream("", "/Self Do 0 0 m 100 100 l S")));
    // The arrays stand in the content stream ahead of the normal drawing, so the reader has to get
    // past them to reach the text and the image.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']') + " " + draw;
    // This nesting goes into the page dictionary, not into the content, so it is met when the page
    // object itself is parsed.
    std::string nested;
    for (int i = 0; i < 100'000; ++i) nested += "<< /A ";
    for (int i = 0; i < 100'000; ++i) nested += ">> ";

    const std::string damaged = "This PDF is damaged or isn’t a valid PDF file.";
    // A case that fails leaves media empty, as the package is then not looked at. A case that
    // converts with empty media expects a package without pictures.
    struct Case {
        const char* name;
        std::string bytes;
        std::string failure;  // empty: converted
        std::string media;    // the pictures of the package
    };
    for (const Case& c : std::vector<Case>{
             {"a sound file", good, "", "word/media/image1.png\n"},
             {"a file cut short", good.substr(0, good.size() * 6 / 10), damaged, ""},
             {"a file cut inside a stream", good.substr(0, good.find(draw) + 20), damaged, ""},
             {"a stream longer than the file", longer, "", "word/media/image1.png\n"},
             {"a page tree that holds itself", looped, "A PDF page is unreadable.", ""},
             {"a form that draws itself", self.bytes(), "", "word/media/image1.png\n"},
             {"arrays nested 100,000 deep", textAndPicture(deep).bytes(), "", "word/media/image1.png\n"},
             // qpdf refuses the page, so its picture is not placed.
             {"a dictionary nested 100,000 deep", textAndPicture(draw, "/Deep " + nested).bytes(), "", ""},
         }) {
        const auto source = dir.write("source.pdf", c.bytes);
        const auto docx = dir / "out.docx";
        // The output path is the same for all cases, so an earlier package must go first or its
        // pictures could be taken for those of the current case.
        std::filesystem::remove(docx);
        EXPECT_EQ(test::failureMessage([&] { convert(source, docx, dir); }),
                  c.failure.empty() ? "(no failure)" : c.failure)
            << c.name;
        if (c.failure.empty()) {
            // grep ends with status 1 when nothing matches, which is the expected result for the
            // nested dictionary. The "|| true" keeps that from counting as a failed command.
            EXPECT_EQ(commandOutput("(unzip -Z1 " + quoted(docx) + " | grep media/ || true)", dir), c.media) << c.name;
        }
    }
}

TEST(PagePicture, PassesAScanThroughOrRendersAtThePicturesResolution) {
    TempDir dir;
    {
        // The page is 200 x 100 points and holds only a square. The placements below are passed in
        // by hand, so they need not match what is drawn.
        PdfCanvas canvas(dir / "page.pdf", {});
        canvas.beginPage(200, 100);
        cairo_rectangle(canvas.context(), 10, 10, 50, 50);
        cairo_fill(canvas.context());
        canvas.finish();
    }
    const PdfDocument document = DocumentEngine::openPDF(dir / "page.pdf");
    const PdfPage page = document.page(0);
    const auto jpeg = std::make_shared<const std::vector<std::uint8_t>>(test::gradientJpeg(40, 20));
    // The rectangle starts at the origin, so width and height alone set how much of the page is
    // covered. Only placements marked as JPEG carry stored bytes; the others hold a null pointer.
    const auto placed = [&](double width, double height, double dpi, bool isJpeg) {
        return PdfImagePlacement{Rect{0, 0, width, height}, dpi, isJpeg ? jpeg : nullptr};
    };
    // The highest placement resolution sets the rendering, at least 72 and at most 300 dpi, and
    // 150 without pictures, with widths rounded up: 200 points at 80 dpi give 222.2, so 223
    // pixels. At 40 dpi the floor gives 200. The output stays JPEG only if the placements are all
    // JPEGs, and one is passed through only if it is alone and covers enough.
    struct Case {
        const char* name;
        std::vector<PdfImagePlacement> placements;
        std::string extension;
        std::uint32_t pixelWidth;  // 0: the stored JPEG itself
    };
    // The page renders at most at 300 dpi: 834 x 417 pixels.
    for (const Case& c : std::vector<Case>{
             {"a JPEG over 95 % of the page", {placed(200, 96, 80, true)}, "jpeg", 0},
             {"a JPEG over 90 % of the page", {placed(200, 90, 80, true)}, "jpeg", 223},
             {"two JPEGs", {placed(200, 96, 80, true), placed(10, 10, 100, true)}, "jpeg", 278},
             {"vector drawing only", {}, "png", 417},
             {"a 600 dpi picture", {placed(50, 50, 600, false)}, "png", 834},
             {"a 40 dpi picture", {placed(50, 50, 40, false)}, "png", 200},
             {"a JPEG beside another picture", {placed(200, 96, 80, true), placed(50, 50, 40, false)}, "png", 223},
         }) {
        const DOCXPicture picture = DocumentEngine::pagePicture(page, c.placements);
        EXPECT_EQ(picture.fileExtension, c.extension) << c.name;
        // The size is the page's in points, whatever the resolution of the pixels behind it.
        EXPECT_EQ(picture.width, 200) << c.name;
        EXPECT_EQ(picture.height, 100) << c.name;
        if (c.pixelWidth == 0) {
            // The stored JPEG is 40 pixels wide, unrelated to any rendered width, so the pixel
            // checks below are skipped.
            EXPECT_EQ(picture.data, *jpeg) << c.name;
            continue;
        }
        const image::FrameInfo frame = pictureFrame(picture.data);
        EXPECT_EQ(frame.width, c.pixelWidth) << c.name;
        // The type is read from the bytes themselves, so an extension that does not match the
        // encoding is caught.
        EXPECT_EQ(image::ImageSource::fromBytes(picture.data)->typeIdentifier(),
                  c.extension == "png" ? image::imagetype::png : image::imagetype::jpeg)
            << c.name;
    }

    // A page turned by 90 degrees is as wide as its crop box is high.
    ASSERT_EQ(runShell("qpdf --rotate=+90 " + quoted(dir / "page.pdf") + " " + quoted(dir / "turned.pdf")), 0);
    // The temporary document lives until the call is done, so its page stays usable. No placements
    // means 150 dpi: 100 points give 208.3, so 209 pixels.
    const DOCXPicture turned = DocumentEngine::pagePicture(DocumentEngine::openPDF(dir / "turned.pdf").page(0), {});
    EXPECT_EQ(turned.width, 100);
    EXPECT_EQ(turned.height, 200);
    EXPECT_EQ(pictureFrame(turned.data).width, 209u);
}

TEST(ImagesToDocx, WritesTheTitleLinesThenOnePicturePerImage) {
    TempDir dir;
    // At 12,700 units per point, the 90 x 60 point picture has the extent 1143000 x 762000
    // expected below.
    image::Bitmap image(120, 80, image::SampleType::uint8, image::ColorModel::rgb, image::AlphaMode::none);
    std::fill(image.data(), image.data() + image.rowBytes() * image.height(), 200);
    std::vector<image::Bitmap> images;
    // The bitmap is moved in, while a braced initializer list would copy it.
    images.push_back(std::move(image));
    const auto docx = dir / "out.docx";
    // The form feed in the title separates two lines, expected as separate text elements. The
    // region "US" goes with the 612 x 792 point page checked below.
    DocumentEngine{"US"}.imagesToDOCX("Holiday\fphotos", images, docx, EngineRunner(dir.path()), dir.path());
    const std::string body = packagePart(docx, "word/document.xml", dir);
    const std::vector<std::size_t> order = positions(body, {">Holiday<", ">photos<", "r:embed=\"rId2\""});
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << body;
    // 120 x 80 pixels at 96 per inch: 90 x 60 points.
    EXPECT_NE(body.find("<wp:extent cx=\"1143000\" cy=\"762000\"/>"), std::string::npos) << body;
    // The tag closes right after the height, so this also shows that no orientation is written for
    // an upright page.
    EXPECT_NE(body.find("<w:pgSz w:w=\"12240\" w:h=\"15840\"/>"), std::string::npos) << body;
    const std::string png = packagePart(docx, "word/media/image1.png", dir);
    EXPECT_EQ(pictureFrame({png.begin(), png.end()}).width, 120u);
}

}  // namespace
}  // namespace tamarindle

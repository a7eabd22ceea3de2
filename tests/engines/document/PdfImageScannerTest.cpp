/*
 * Tests how pictures are found on a PDF page: the image draws and matrices a content stream
 * yields, the JPEG data that can be taken over unchanged, and the places pictures have on the
 * displayed page. Apart from a sorting check on hand-made placements, the tests build small PDFs
 * with RawPdf, write them to a TempDir and read them back through qpdf or DocumentEngine. Objects
 * in a RawPdf name one another by number, so an object has to be added, or its number reserved,
 * before the dictionary that names it.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <sys/resource.h>
#include <zlib.h>

#include <optional>

#include "core/NumberFormat.h"
#include "engines/document/DocumentEngine.h"
#include "engines/document/PdfImageScanner.h"
#include "engines/document/PdfPageImages.h"
#include "engines/image/ImageEngine.h"
#include "platform/pdf/QpdfFile.h"
#include "tests/engines/document/PdfFixtures.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using test::RawPdf;
using test::TempDir;

// An indirect reference as PDF spells it, with generation 0: ref(7) gives "7 0 R".
std::string ref(int number) { return formatInteger(number) + " 0 R"; }

// Built from an iterator range, so zero bytes inside JPEG or PNG data are kept.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The QPDF object is destroyed on return, so the tests read the result after the document is
// closed. A file without pages makes at(0) throw std::out_of_range.
PdfImageScanner::Result scanFirstPage(const RawPdf& pdf, const TempDir& dir) {
    pdf.write(dir / "scanned.pdf");
    const std::unique_ptr<QPDF> qpdf = openQpdf(dir / "scanned.pdf");
    return PdfImageScanner::scan(QPDFPageDocumentHelper(*qpdf).getAllPages().at(0));
}

// Text in the order x, y, width, height, such as "50,60,200,100", so that expected rectangles can
// be written as short strings and a mismatch prints readably.
std::string describe(const Rect& r) {
    return formatShortest(r.x) + "," + formatShortest(r.y) + "," + formatShortest(r.width) + "," +
           formatShortest(r.height);
}

// Keeps the order of the placements, so a comparison checks drawing order as well as positions.
std::vector<std::string> rectsOf(const std::vector<PdfImagePlacement>& placements) {
    std::vector<std::string> rects;
    for (const PdfImagePlacement& placement : placements) rects.push_back(describe(placement.rect));
    return rects;
}

// One page whose resources name an 800 x 200 image /Im, a stencil mask and
// forms that draw /Im; its content stream is the row's.
RawPdf pageDrawing(const std::string& content) {
    RawPdf pdf;
    // The first object added gets number 3, so the image is 3, the stencil 4 and the square 5.
    // ReportsEveryDrawAndTheSamplingDensity expects these numbers; an object added ahead of them
    // would break it.
    const int image = pdf.addStream("/Type /XObject /Subtype /Image /Width 800 /Height 200 /BitsPerComponent 8 "
                                    "/ColorSpace /DeviceGray",
                                    "x");
    const int stencil = pdf.addStream("/Subtype /Image /ImageMask true /Width 10 /Height 10", "x");
    // Differs from the page's /Im in pixel size and object number, which shows whose resources a
    // form's /Im was looked up in.
    const int square = pdf.addStream("/Subtype /Image /Width 100 /Height 100 /BitsPerComponent 8", "x");
    const std::string drawIt = "100 0 0 100 0 0 cm /Im Do";
    const int scaled = pdf.addStream(
        "/Subtype /Form /Matrix [2 0 0 2 10 10] /Resources << /XObject << /Im " + ref(image) + " >> >>", drawIt);
    // The form lists itself among its resources, so its number is needed before it exists. No
    // object may be added between this call and the addStream below, or /Loop would point
    // elsewhere.
    const int loop = pdf.nextNumber();
    // Paints first and recurses after, so the draws count the nested runs: seven when the scan
    // stops at depth 8.
    pdf.addStream("/Subtype /Form /Resources << /XObject << /Loop " + ref(loop) + " /Im " + ref(image) + " >> >>",
                  "/Im Do /Loop Do");
    const int bare = pdf.addStream("/Subtype /Form", drawIt);
    const int own = pdf.addStream("/Subtype /Form /Resources << /XObject << /Im " + ref(square) + " >> >>", drawIt);
    // Two Q operators without a q of the form's own, to show that they can't pop a state the page
    // has saved.
    const int unbalanced = pdf.addStream("/Subtype /Form", "Q Q " + drawIt);
    const int contents = pdf.addStream("", content);
    pdf.addPage("/MediaBox [0 0 612 792] /Resources << /XObject << /Im " + ref(image) + " /Stencil " + ref(stencil) +
                " /Scaled " + ref(scaled) + " /Loop " + ref(loop) + " /Bare " + ref(bare) + " /Own " + ref(own) +
                " /Unbalanced " + ref(unbalanced) + " >> >> /Contents " + ref(contents));
    return pdf;
}

TEST(PdfImageScanner, FollowsTheTransformationMatrixThroughStatesAndForms) {
    TempDir dir;
    const std::string huge = "1" + std::string(300, '0');
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> rects;
        // Counted apart from the placements: a stencil mask or an image of zero width is a draw
        // without a placement, while a matrix that has overflowed gives neither.
        std::size_t draws;
    };
    // Some rows are built so that a slip changes the numbers. If operands outlived the n operator,
    // the cm after it would see 100 0 0 1 0 0 and give 100 x 1 instead of the unit square. If the
    // dictionary were dropped from the operands, six numbers would remain and the picture would be
    // 100 x 100. In the infinite row, 1e300 times 1e300 exceeds the largest double.
    for (const Case& c : std::vector<Case>{
             {"the matrix scales the unit square", "200 0 0 100 50 60 cm /Im Do", {"50,60,200,100"}, 1},
             {"Q restores what q saved", "q 2 0 0 2 0 0 cm Q 100 0 0 100 0 0 cm /Im Do", {"0,0,100,100"}, 1},
             {"an unbalanced Q keeps the page’s own state", "Q Q 2 0 0 2 0 0 cm Q 100 0 0 100 0 0 cm /Im Do",
              {"0,0,200,200"}, 1},
             {"cm with five numbers does nothing", "1 2 3 4 5 cm 100 0 0 100 0 0 cm /Im Do", {"0,0,100,100"}, 1},
             {"operands end at every operator", "100 0 0 100 0 0 n 1 0 0 cm /Im Do", {"0,0,1,1"}, 1},
             {"an array or a string is one operand", "[1 2 3] (a b) 100 0 0 100 0 0 cm /Im Do", {"0,0,100,100"}, 1},
             {"a dictionary is not a number", "100 << /A [1 2] >> 0 0 100 0 0 cm /Im Do", {"0,0,1,1"}, 1},
             {"a form’s matrix comes first", "/Scaled Do", {"10,10,200,200"}, 1},
             {"a form that draws itself stops at depth 8",
              "100 0 0 100 0 0 cm /Loop Do",
              std::vector<std::string>(7, "0,0,100,100"),
              7},
             {"a form without resources uses the enclosing ones", "/Bare Do", {"0,0,100,100"}, 1},
             {"a stray Q in a form stays in the form",
              "q 2 0 0 2 0 0 cm /Unbalanced Do 50 0 0 50 0 0 cm /Im Do Q",
              {"0,0,200,200", "0,0,100,100"},
              2},
             {"a stencil mask is no picture", "10 0 0 10 0 0 cm /Stencil Do", {}, 1},
             {"an image of no width is no picture", "0 0 0 100 0 0 cm /Im Do", {}, 1},
             {"an infinite matrix records nothing",
              huge + " 0 0 " + huge + " 0 0 cm " + huge + " 0 0 " + huge + " 0 0 cm /Im Do",
              {},
              0},
             {"an inline image’s data is skipped",
              "BI /W 2 /H 2 /BPC 8 /CS /G ID \x01/Im Do cm\x02 EI 100 0 0 100 0 0 cm /Im Do",
              {"0,0,100,100"},
              1},
             {"an unknown name draws nothing", "/Missing Do /Im", {}, 0},
         }) {
        TempDir dir;
        const PdfImageScanner::Result result = scanFirstPage(pageDrawing(c.content), dir);
        EXPECT_EQ(rectsOf(result.placements), c.rects) << c.name;
        EXPECT_EQ(result.draws.size(), c.draws) << c.name;
    }
}

// Deflates the pieces given, each repeated as often as asked, without
// holding the inflated whole.
std::string deflated(const std::vector<std::pair<std::string, int>>& pieces) {
    // Zeroed fields make zlib use its own allocator. Level 1 favours speed and still shrinks long
    // runs of spaces well.
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, 1), Z_OK);
    std::string out;
    char buffer[65536];
    // Runs deflate until it leaves room in the buffer, the sign that the input is used up and no
    // output is pending. A full buffer means there may be more to fetch.
    const auto feed = [&](const std::string& piece, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    for (const auto& [piece, times] : pieces) {
        // One stream state runs through the pieces, so the repeats end up in a single zlib stream.
        for (int i = 0; i < times; ++i) feed(piece, Z_NO_FLUSH);
    }
    // No input is left; Z_FINISH writes out what deflate still holds and the checksum that ends
    // the stream.
    feed("", Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// The highest resident size of the process so far. Linux gives ru_maxrss in KiB, hence the
// division. The mark doesn't go down, so the difference of two readings is growth beyond the
// earlier peak, not memory in use.
long peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The matrix set at the start stays in force, so the /Im Do behind the spaces would count as a
// second picture if it were read.
TEST(PdfImageScanner, StopsReadingAStreamAtItsCap) {
    TempDir dir;
    // 256 MiB of content in a 256 KiB stream: a picture before the 32 MiB cap
    // and one after it.
    const std::string content = deflated({{"100 0 0 100 0 0 cm /Im Do ", 1},
                                          {std::string(1 << 20, ' '), 256},
                                          {"/Im Do", 1}});
    RawPdf pdf;
    const int image = pdf.addStream("/Subtype /Image /Width 10 /Height 10", "x");
    pdf.addPage("/MediaBox [0 0 612 792] /Resources << /XObject << /Im " + ref(image) + " >> >> /Contents " +
                ref(pdf.addStream("/Filter /FlateDecode", content)));
    // Taken after the compressed content is built, so that the memory used to make it isn't
    // charged to the scan.
    const long before = peakMegabytes();
    const PdfImageScanner::Result result = scanFirstPage(pdf, dir);
    EXPECT_EQ(result.placements.size(), 1u);
    EXPECT_LT(peakMegabytes() - before, 128);
}

// The q and Q pairs keep the matrices apart, so /Stencil is drawn under the initial one. /Own
// finds /Im in its own resources and draws object 5, not the page's object 3; its 100-point matrix
// under the 0.5 scale comes to 50 points.
TEST(PdfImageScanner, ReportsEveryDrawAndTheSamplingDensity) {
    TempDir dir;
    const PdfImageScanner::Result result = scanFirstPage(
        pageDrawing("q 200 0 0 100 50 60 cm /Im Do Q q 0.5 0 0 0.5 0 0 cm /Own Do Q /Stencil Do"), dir);
    ASSERT_EQ(result.placements.size(), 2u);
    EXPECT_DOUBLE_EQ(result.placements[0].dpi, 288);  // 72 x max(800 / 200, 200 / 100)
    EXPECT_DOUBLE_EQ(result.placements[1].dpi, 144);  // 100 pixels over 50 points
    // The PDF tools read the image objects and their matrices, masks too.
    ASSERT_EQ(result.draws.size(), 3u);
    EXPECT_EQ(result.draws[0].image, QPDFObjGen(3, 0));
    EXPECT_EQ(result.draws[0].ctm, (PdfMatrix{200, 0, 0, 100, 50, 60}));
    EXPECT_EQ(result.draws[1].image, QPDFObjGen(5, 0));
    EXPECT_EQ(result.draws[1].ctm, (PdfMatrix{50, 0, 0, 50, 0, 0}));
    EXPECT_EQ(result.draws[2].image, QPDFObjGen(4, 0));
}

// A JPEG file with an EXIF orientation, the APP1 segment right after SOI.
std::vector<std::uint8_t> orientedJpeg(std::vector<std::uint8_t> jpeg, int orientation) {
    // The two zero bytes come from a counted string, because a literal with zeros in it would end
    // at the first of them.
    const std::string exif = "Exif" + std::string(2, '\0') + ImageEngine::orientationEXIF(orientation);
    // A JPEG segment length counts its own two bytes but not the marker, and is stored high byte
    // first. It has to fit 16 bits: a length of 302 is written as 01 2E.
    const std::size_t length = exif.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += exif;
    // Offset 2 is right behind the two-byte SOI marker, which the JPEG must start with. The bytes
    // were passed by value, so the caller's copy stays as it was.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// The form ASCIIHexDecode reads: two digits a byte, high half first, so 0xD8 becomes "D8", and a
// closing > that marks the end of the data.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out + ">";
}

// The twelve images share the dictionary text in `image`, which says /DeviceRGB for the grey and
// CMYK rows too. Those two rows differ from the first in their data alone, so their outcomes have
// to come from the JPEG bytes.
TEST(PdfImageScanner, PassesThroughOnlyUprightRgbOrGreyJpegsWithoutMasks) {
    TempDir dir;
    const std::vector<std::uint8_t> rgb = test::gradientJpeg(40, 30);
    const std::vector<std::uint8_t> grey = [] {
        image::Bitmap bitmap(40, 30, image::SampleType::uint8, image::ColorModel::grey, image::AlphaMode::none);
        std::fill(bitmap.data(), bitmap.data() + bitmap.rowBytes() * bitmap.height(), 90);
        return image::ImageDestination::encode(bitmap, image::imagetype::jpeg, {});
    }();
    const std::vector<std::uint8_t> png = [] {
        image::Bitmap bitmap(40, 30, image::SampleType::uint8, image::ColorModel::grey, image::AlphaMode::none);
        std::fill(bitmap.data(), bitmap.data() + bitmap.rowBytes() * bitmap.height(), 90);
        return image::ImageDestination::encode(bitmap, image::imagetype::png, {});
    }();
    const std::string image = "/Subtype /Image /Width 40 /Height 30 /BitsPerComponent 8 /ColorSpace /DeviceRGB ";
    // The flipped and turned rows cover this same 100 x 80 rectangle: a height of -80 with offset
    // 80 maps y from 0..1 to 80..0. The rectangle can't tell them apart; the signs and places of
    // the matrix entries do.
    const std::string upright = "100 0 0 80 0 0 cm";

    struct Case {
        const char* name;
        std::string dictionary;  // besides `image`
        std::string data;
        std::string matrix;
        // The exact bytes expected, or nullopt when the picture must be placed without a JPEG.
        std::optional<std::vector<std::uint8_t>> passed;
    };
    RawPdf pdf;
    // One byte a pixel, 40 x 30 = 1200. Added before the table, which puts its number into /SMask.
    const int softMask = pdf.addStream("/Subtype /Image /Width 40 /Height 30 /BitsPerComponent 8 /ColorSpace "
                                       "/DeviceGray",
                                       std::string(1200, '\xFF'));
    // /Decode [1 0 1 0 1 0] inverts the three components and /Mask names a range of colours to
    // leave out, so in both rows the bare JPEG would look different from the picture on the page.
    // The last row holds 40 x 30 x 3 = 3600 bytes of plain samples.
    const std::vector<Case> cases{
        {"an upright RGB JPEG", "/Filter /DCTDecode", text(rgb), upright, rgb},
        {"a grey JPEG", "/Filter /DCTDecode", text(grey), upright, grey},
        {"a flipped JPEG", "/Filter /DCTDecode", text(rgb), "100 0 0 -80 0 80 cm", std::nullopt},
        {"a turned JPEG", "/Filter /DCTDecode", text(rgb), "0 80 -100 0 100 0 cm", std::nullopt},
        {"a CMYK JPEG", "/Filter /DCTDecode",
         text(test::gradientJpeg(40, 30, image::ColorModel::cmyk)), upright, std::nullopt},
        {"a JPEG that says to turn it", "/Filter /DCTDecode", text(orientedJpeg(rgb, 6)), upright, std::nullopt},
        {"a JPEG with a soft mask", "/Filter /DCTDecode /SMask " + ref(softMask), text(rgb), upright, std::nullopt},
        {"a JPEG with a decode array", "/Filter /DCTDecode /Decode [1 0 1 0 1 0]", text(rgb), upright,
         std::nullopt},
        {"a JPEG with a colour-key mask", "/Filter /DCTDecode /Mask [0 0 0 0 0 0]", text(rgb), upright,
         std::nullopt},
        {"a JPEG behind another filter", "/Filter [/ASCIIHexDecode /DCTDecode]", hex(rgb), upright, rgb},
        {"a PNG posing as a JPEG", "/Filter /DCTDecode", text(png), upright, std::nullopt},
        {"pixels, not a JPEG", "", std::string(3600, '\x40'), upright, std::nullopt},
    };
    std::string resources, content;
    // Images are named /I0, /I1 and so on and drawn in table order, so placement i belongs to case
    // i. The q and Q around a draw keep its matrix from multiplying into the next one.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int object = pdf.addStream(image + cases[i].dictionary, cases[i].data);
        resources += "/I" + formatInteger(static_cast<long long>(i)) + " " + ref(object) + " ";
        content += "q " + cases[i].matrix + " /I" + formatInteger(static_cast<long long>(i)) + " Do Q ";
    }
    pdf.addPage("/MediaBox [0 0 612 792] /Resources << /XObject << " + resources + ">> >> /Contents " +
                ref(pdf.addStream("", content)));
    const PdfImageScanner::Result result = scanFirstPage(pdf, dir);
    // A picture whose JPEG can't be passed through still has a placement, so the sizes must match
    // before the lists are walked together.
    ASSERT_EQ(result.placements.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& jpeg = result.placements[i].jpeg;
        if (cases[i].passed) {
            ASSERT_TRUE(jpeg) << cases[i].name;
            EXPECT_EQ(*jpeg, *cases[i].passed) << cases[i].name;
        } else {
            EXPECT_FALSE(jpeg) << cases[i].name;
        }
    }
}

TEST(PdfImageScanner, PassesThroughAJpegStoredBehindFlate) {
    TempDir dir;
    const std::vector<std::uint8_t> jpeg = test::gradientJpeg(40, 30);
    // compressBound gives the largest size compress2 can need. `size` goes in as the room
    // available and comes back as the length written, so the string is cut to it before use.
    std::string deflated(compressBound(jpeg.size()), '\0');
    uLongf size = deflated.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, jpeg.data(), jpeg.size(), 9), Z_OK);
    deflated.resize(size);
    RawPdf pdf;
    // Filters are undone in the order listed: Flate first, which has to yield the JPEG file
    // itself. /DecodeParms has one entry per filter, null where there are no parameters.
    const int image = pdf.addStream(
        "/Subtype /Image /Width 40 /Height 30 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
        "/Filter [/FlateDecode /DCTDecode] /DecodeParms [null null]",
        deflated);
    pdf.addPage("/MediaBox [0 0 612 792] /Resources << /XObject << /I " + ref(image) + " >> >> /Contents " +
                ref(pdf.addStream("", "40 0 0 30 0 0 cm /I Do")));
    const PdfImageScanner::Result result = scanFirstPage(pdf, dir);
    ASSERT_EQ(result.placements.size(), 1u);
    ASSERT_TRUE(result.placements[0].jpeg);
    EXPECT_EQ(*result.placements[0].jpeg, jpeg);
}

TEST(PdfImageScanner, ReadsTheRotationAsThePdfReaderDoes) {
    TempDir dir;
    RawPdf pdf;
    // Set on the page tree, so a page without a /Rotate of its own inherits 90.
    pdf.setTreeEntries("/Rotate 90");
    const int contents = pdf.addStream("", "");
    // Angles are taken modulo 360, so -90 gives 270 and 450 gives 90. 45 isn't a quarter turn and
    // counts as 0; /East isn't a number and leaves the inherited 90.
    const std::vector<std::pair<std::string, int>> cases{
        {"", 90}, {"/Rotate 0", 0}, {"/Rotate 90.0", 90}, {"/Rotate -90", 270},
        {"/Rotate 450", 90}, {"/Rotate 45", 0}, {"/Rotate 180", 180}, {"/Rotate /East", 90},
    };
    for (const auto& [entry, rotation] : cases) {
        pdf.addPage("/MediaBox [0 0 400 800] /Contents " + ref(contents) + " " + entry);
    }
    pdf.write(dir / "turned.pdf");
    // The page helpers below refer into this document, so it has to outlive them.
    const std::unique_ptr<QPDF> qpdf = openQpdf(dir / "turned.pdf");
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*qpdf).getAllPages();
    const PdfDocument document = DocumentEngine::openPDF(dir / "turned.pdf");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(PdfImageScanner::rotation(pages[i].getObjectHandle()), cases[i].second) << cases[i].first;
        // The page renderer turns the page alike.
        const bool sideways = cases[i].second % 180 == 90;
        // A quarter turn either way, 90 or 270, shows the 400 x 800 page 800 points wide.
        EXPECT_EQ(document.page(static_cast<int>(i)).width(), sideways ? 800 : 400) << cases[i].first;
    }
}

// Placements of page 1 of a one-page file, in the displayed page's space.
std::vector<std::string> displayedRects(const std::string& pageEntries, const std::string& content,
                                        const TempDir& dir) {
    RawPdf pdf;
    const int image = pdf.addStream("/Subtype /Image /Width 10 /Height 10 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                                    std::string(100, '\x80'));
    pdf.addPage(pageEntries + " /Resources << /XObject << /Im " + ref(image) + " >> >> /Contents " +
                ref(pdf.addStream("", content)));
    pdf.write(dir / "page.pdf");
    const PdfDocument document = DocumentEngine::openPDF(dir / "page.pdf");
    const PdfPageImages images(document);
    return rectsOf(images.placements(0, document.page(0)));
}

// Rectangles count from the bottom left of the page as shown. /Rotate 90 on the 400 x 800 page
// maps (x, y) to (y, 400 - x): the picture's x range 20..120 becomes y 280..380 and its y range
// 30..80 becomes x, which gives 30,280,50,100.
TEST(PdfPageImages, PlacesPicturesOnTheDisplayedPage) {
    TempDir dir;
    const std::string picture = "100 0 0 50 20 30 cm /Im Do";
    struct Case {
        std::string entries;
        std::string content;
        std::vector<std::string> rects;
    };
    // With a crop box, positions count from its corner: (120, 110) less (100, 100) is (20, 10).
    // The 400-point picture is cut to the box, and the one at (500, 500) lies outside and is
    // dropped. A side of 24 points is kept and one of 23 is not, measured after the cut.
    for (const Case& c : std::vector<Case>{
             {"/MediaBox [0 0 400 800]", picture, {"20,30,100,50"}},
             {"/MediaBox [0 0 400 800] /Rotate 90", picture, {"30,280,50,100"}},
             {"/MediaBox [0 0 400 800] /Rotate 180", picture, {"280,720,100,50"}},
             {"/MediaBox [0 0 400 800] /Rotate 270", picture, {"720,20,50,100"}},
             {"/MediaBox [0 0 400 800] /Rotate -90", picture, {"720,20,50,100"}},
             // Crop box from (100, 100), 200 x 100 points.
             {"/MediaBox [0 0 400 400] /CropBox [100 100 300 200]",
              "q 50 0 0 40 120 110 cm /Im Do Q q 400 0 0 400 0 0 cm /Im Do Q q 100 0 0 100 500 500 cm /Im Do Q",
              {"20,10,50,40", "0,0,200,100"}},
             {"/MediaBox [0 0 400 400] /CropBox [100 100 300 200] /Rotate 90", "q 50 0 0 40 120 110 cm /Im Do Q",
              {"10,130,40,50"}},
             {"/MediaBox [0 0 400 400]", "q 23 0 0 400 0 0 cm /Im Do Q q 24 0 0 24 50 50 cm /Im Do Q",
              {"50,50,24,24"}},
             // Cut by the crop box to 23 points: too narrow.
             {"/MediaBox [0 0 400 400] /CropBox [0 0 123 400]", "q 100 0 0 100 100 0 cm /Im Do Q", {}},
         }) {
        EXPECT_EQ(displayedRects(c.entries, c.content, dir), c.rects) << c.entries << " " << c.content;
    }
}

// The dpi serves as a tag here. The top edges, y plus height, are 700, 500 and 700, so the first
// and third tie and stay in order ahead of the second. Sorting by y alone would put the third
// first.
TEST(PdfPageImages, SortsByTopEdgeKeepingTheScanOrderOfEqualOnes) {
    std::vector<PdfImagePlacement> placements{
        {Rect{0, 600, 10, 100}, 1, nullptr},
        {Rect{0, 400, 10, 100}, 2, nullptr},
        {Rect{50, 650, 10, 50}, 3, nullptr},
    };
    sortPlacementsByTop(placements);
    EXPECT_EQ(placements[0].dpi, 1);
    EXPECT_EQ(placements[1].dpi, 3);
    EXPECT_EQ(placements[2].dpi, 2);
}

}  // namespace
}  // namespace tamarindle

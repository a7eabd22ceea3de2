/*
 * Drives ImageEngine's SVG entry points with small generated drawings and checks the pixels, PDF
 * pages, raster files and failures that come back. Each test writes its drawings to a temporary
 * folder, then renders them to a bitmap, draws them into a PDF canvas or converts them through an
 * EngineRunner over the built helpers. Several tests share one drawing, red on the left and empty
 * on the right, so a sample's column tells what it must hold. Finished files are judged by outside
 * tools such as pdfinfo and ImageMagick, which must be installed for the tests to pass.
 */
#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "engines/image/ImageEngine.h"
#include "platform/image/SvgDocument.h"
#include "platform/pdf/PdfCanvas.h"
#include "tests/BuildPaths.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace tamarindle {
namespace {

using test::failureOf;
using test::quoted;

const std::filesystem::path helpers = TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers";
// Compared byte for byte with the engine's message, typographic apostrophe included.
const std::string damaged = "This SVG is damaged or uses features Tamarindle can’t read.";
const std::string emptyOrLarge = "The image is empty or too large.";

// A drawing: an opaque red square in the left half, the right half empty.
std::string svg(const std::string& size) {
    // The attributes go in as they are, so a case can give any unit, only a viewBox, or no size at
    // all. The rectangle is sized in percent and therefore covers the left half whatever the case
    // chooses.
    return "<svg xmlns='http://www.w3.org/2000/svg' " + size +
           "><rect x='0' y='0' width='50%' height='100%' fill='#ff0000'/></svg>";
}

TEST(ImageSVGRender, SizesInPointsScaledUpToTheMinimum) {
    test::TempDir dir;
    // The longer side is raised to 1024 and the other follows the ratio: 1in by 2in is 1:2 and
    // gives 512 by 1024. At 3000 by 2000 the drawing is already larger and keeps its numbers. A
    // viewBox alone is enough to size a drawing.
    const struct {
        std::string attributes;
        std::uint32_t width, height;
    } cases[] = {
        {"width='100pt' height='50pt'", 1024, 512},
        {"width='100' height='50'", 1024, 512},
        {"viewBox='0 0 200 100'", 1024, 512},
        {"width='3000' height='2000'", 3000, 2000},
        {"width='1in' height='2in'", 512, 1024},
    };
    for (const auto& c : cases) {
        const image::Bitmap b = ImageEngine::renderSVG(dir.write("a.svg", svg(c.attributes)));
        EXPECT_EQ(b.width(), c.width) << c.attributes;
        EXPECT_EQ(b.height(), c.height) << c.attributes;
        EXPECT_EQ(b.alphaMode(), image::AlphaMode::premultiplied);
        // Red left, transparent right, in R, G, B, A byte order.
        const std::uint8_t* left = b.row(b.height() / 2) + 4 * (b.width() / 4);
        // Sampling at a quarter and three quarters of the width keeps clear of the blended edge in
        // the middle: at 1024 wide the columns are 256 and 768, the edge 512. The factor 4 is the
        // bytes per pixel.
        const std::uint8_t* right = b.row(b.height() / 2) + 4 * (3 * b.width() / 4);
        EXPECT_EQ(std::vector<int>(left, left + 4), (std::vector<int>{255, 0, 0, 255})) << c.attributes;
        // With premultiplied alpha a fully transparent pixel has no colour left, so all four bytes
        // must be zero, not just the last.
        EXPECT_EQ(std::vector<int>(right, right + 4), (std::vector<int>{0, 0, 0, 0})) << c.attributes;
    }
}

TEST(ImageSVGRender, RefusesDamagedEmptyAndHugeDrawings) {
    test::TempDir dir;
    // Unreadable input and unusable size are told apart by message. A drawing with no size
    // attributes is refused like one of zero width, and 20000 by 10000 is 200,000,000 square
    // points, over the limit of 150,000,000.
    const struct {
        std::string contents;
        std::string message;
    } cases[] = {
        {"", damaged},
        {"this is not an SVG", damaged},
        {"<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect", damaged},
        {svg("width='0' height='50'"), emptyOrLarge},
        {svg(""), emptyOrLarge},
        {svg("width='20000' height='10000'"), emptyOrLarge},
    };
    for (const auto& c : cases) {
        const auto file = dir.write("x.svg", c.contents);
        const ConversionFailure f = failureOf([&] { ImageEngine::renderSVG(file); });
        EXPECT_EQ(f.kind(), ConversionFailure::Kind::invalid) << c.contents;
        EXPECT_EQ(f.message(), c.message) << c.contents;
        // Converting must refuse the same file with the same message as rendering, so both routes
        // are held to one set of checks.
        EXPECT_EQ(failureOf([&] { ImageEngine::convertSVG(file, FileFormat::pdf, dir / "x.pdf", ConversionSettings::standard(),
                                                          EngineRunner(helpers)); })
                      .message(),
                  c.message);
    }
    // Exactly 150,000,000 square points is accepted.
    EXPECT_NO_THROW(ImageEngine::loadSVG(dir.write("edge.svg", svg("width='30000' height='5000'"))));
}

// librsvg would wait on a FIFO beside the drawing however the drawing names
// it; a regular file named the same ways is drawn.
TEST(ImageSVGRender, RefusesDrawingsThatNameAFIFOHoweverTheyNameIt) {
    test::TempDir dir;
    // Opening a FIFO for reading blocks until a writer appears, and none ever does here. If the
    // engine stopped refusing these names, the test would hang instead of reporting a failed
    // check.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "sub");
    // The space in this name makes the percent-encoded case below depend on decoding the reference
    // before the file is looked up.
    ASSERT_EQ(::mkfifo((dir / "sub" / "deep pipe").c_str(), 0600), 0);
    ASSERT_EQ(test::runShell("convert -size 4x4 xc:blue " + quoted(dir / "tile.png")), 0);
    const std::string open = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                             "width='20' height='20'>";
    // The second member is the name as the failure must quote it. References keep their fragment
    // and their percent encoding, while CSS escapes are resolved first: \70 is the letter p, so
    // \70ipe#f is reported as pipe#f. The cases cover attributes, inline style, an import and a
    // CDATA stylesheet.
    const struct {
        std::string body;
        std::string named;
    } cases[] = {
        {"<image href='pipe' width='9' height='9'/>", "pipe"},
        {"<image xlink:href='./pipe#x' width='9' height='9'/>", "./pipe#x"},
        {"<image href='sub/deep%20pipe' width='9' height='9'/>", "sub/deep%20pipe"},
        {"<image href='file://" + (dir / "pipe").native() + "' width='9' height='9'/>",
         "file://" + (dir / "pipe").native()},
        {"<rect width='9' height='9' fill='url(pipe#paint)'/>", "pipe#paint"},
        {"<rect width='9' height='9' style='filter: url(\"\\70ipe#f\")'/>", "pipe#f"},
        {"<style>@import 'pipe'; rect { fill: blue }</style>", "pipe"},
        {"<style><![CDATA[ rect { mask: url( pipe#m ) } ]]></style>", "pipe#m"},
    };
    for (const auto& c : cases) {
        const auto file = dir.write("x.svg", open + c.body + "</svg>");
        const ConversionFailure f = failureOf([&] { ImageEngine::renderSVG(file); });
        EXPECT_EQ(f.message(), damaged) << c.body;
        // A failure without details becomes an empty string here, so it shows up as a mismatch and
        // not as an exception.
        EXPECT_EQ(f.details().value_or(""), "It refers to \u201c" + c.named + "\u201d, which is not a regular file.")
            << c.body;
    }
    // The name exists only once the XML is parsed: &#x70; is p, the entity becomes pipe, and the
    // href takes it from there. A search of the raw text for the file name would miss it.
    const std::string viaEntity = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY p 'pi&#x70;e'>]>" + open +
                                  "<image href='&p;' width='9' height='9'/></svg>";
    EXPECT_EQ(failureOf([&] { ImageEngine::renderSVG(dir.write("y.svg", viaEntity)); }).details().value_or(""),
              "It refers to \u201cpipe\u201d, which is not a regular file.");
    // A stylesheet instruction stands before the root element, so checking the elements alone
    // would not find this reference.
    const std::string viaInstruction = "<?xml-stylesheet type='text/css' href='pipe'?>" + open + "</svg>";
    EXPECT_EQ(failureOf([&] { ImageEngine::renderSVG(dir.write("z.svg", viaInstruction)); }).message(), damaged);

    // The same names of a regular file are drawn.
    const auto tiled = dir.write("tiled.svg", open + "<image href='tile.png' width='20' height='20'/></svg>");
    const image::Bitmap drawn = ImageEngine::renderSVG(tiled);
    // The blue tile is stretched over the whole drawing, so the centre pixel is blue and opaque
    // only if the file was really loaded. This shows that the refusals above are about the FIFO,
    // not about references in general.
    const std::uint8_t* middle = drawn.row(drawn.height() / 2) + 4 * (drawn.width() / 2);
    EXPECT_EQ(std::vector<int>(middle, middle + 4), (std::vector<int>{0, 0, 255, 255}));
}

TEST(ImageSVGPdf, PagesStayVectorAndAreCapped) {
    test::TempDir dir;
    // A page side is capped at 14400 points and the other side shrinks with it: 14400 / 30000 is
    // 0.48, and 5000 times 0.48 is 2400.
    const struct {
        std::string attributes;
        std::string pageSize;
    } cases[] = {
        {"width='100pt' height='50pt'", "100 x 50 pts"},
        {"width='30000' height='5000'", "14400 x 2400 pts"},
    };
    for (const auto& c : cases) {
        const auto pdf = dir / "page.pdf";
        // Both cases write the same path, so the earlier PDF is removed lest it stand in for one
        // that was not written.
        std::filesystem::remove(pdf);
        const RouteOutcome outcome = ImageEngine::convertSVG(dir.write("a.svg", svg(c.attributes)), FileFormat::pdf, pdf,
                                                             ConversionSettings::standard(), EngineRunner(helpers));
        // Equality with a default outcome means the conversion reported nothing, the capped page
        // included.
        EXPECT_EQ(outcome, RouteOutcome{});
        const std::string info = test::commandOutput("pdfinfo " + quoted(pdf));
        EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
        EXPECT_NE(info.find("Page size:      " + std::string(" ") + c.pageSize), std::string::npos) << info;
        // The list holds its two header lines and no image.
        const std::string images = test::commandOutput("pdfimages -list " + quoted(pdf));
        EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;
        // A page without images could also be a page that does not draw, so it is rasterised at a
        // low resolution and must yield some output.
        EXPECT_NE(test::commandOutput("pdftoppm -r 10 -png " + quoted(pdf)).size(), 0u);
    }

    // A damaged SVG begins no page in a canvas others are filling.
    PdfCanvas canvas(dir / "shared.pdf", {});
    // Each successful call adds a page to the shared canvas. The bad drawing comes between two
    // good ones, so the final count of 2 shows both that it added no page and that the canvas
    // still worked afterwards.
    ImageEngine::drawSVGIntoPDF(dir.write("ok.svg", svg("width='10' height='10'")), canvas);
    EXPECT_THROW(ImageEngine::drawSVGIntoPDF(dir.write("bad.svg", "nope"), canvas), ConversionFailure);
    ImageEngine::drawSVGIntoPDF(dir.write("ok2.svg", svg("width='20' height='10'")), canvas);
    canvas.finish();
    EXPECT_EQ(canvas.pageCount(), 2);
}

TEST(ImageSVGConvert, RasterTargets) {
    test::TempDir dir;
    // Rendered at 1024 by 512, which the sample offsets below rely on.
    const auto source = dir.write("a.svg", svg("width='100' height='50'"));
    const EngineRunner runner(helpers);
    const auto settings = ConversionSettings::standard();

    const RouteOutcome jpg = ImageEngine::convertSVG(source, FileFormat::jpg, dir / "a.jpg", settings, runner);
    EXPECT_EQ(jpg.notices, (std::vector<std::string>{"JPEG has no transparency, so transparent areas were filled with white."}));
    const auto white = test::magickSamples(dir, dir / "a.jpg", "RGB");
    ASSERT_EQ(white.size(), 1024u * 512 * 3);
    // Row 256, column 900, three samples per pixel. Column 900 lies right of the edge at 512, in
    // the area that was transparent.
    const std::size_t rightMiddle = (256 * 1024 + 900) * 3;
    // JPEG is lossy, hence a threshold and not exactly 255. Blue is checked as well because red
    // alone would be just as high in the red half.
    EXPECT_GT(white[rightMiddle], 250);
    EXPECT_GT(white[rightMiddle + 2], 250);

    // JPEG takes its own quality table, not the one of the other writers.
    for (const auto& [quality, expected] : {std::pair{ConversionQuality(ConversionQuality::compact), "70"},
                                            {ConversionQuality::balanced, "86"}, {ConversionQuality::high, "95"}}) {
        ConversionSettings chosen = settings;
        chosen.quality = quality;
        const auto file = dir / ("q" + std::string(quality.rawValue()) + ".jpg");
        ImageEngine::convertSVG(source, FileFormat::jpg, file, chosen, runner);
        // ImageMagick estimates this number from the quantisation tables in the file, so it
        // reflects what was written and not what was asked for.
        EXPECT_EQ(test::commandOutput("identify -format %Q " + quoted(file)), expected) << quality.rawValue();
    }

    EXPECT_TRUE(ImageEngine::convertSVG(source, FileFormat::png, dir / "a.png", settings, runner).notices.empty());
    const auto rgba = test::magickSamples(dir, dir / "a.png", "RGBA");
    // Offset 3 is the alpha of column 900, in the empty half; offset 0 on the next line is the red
    // of column 100, in the filled half. PNG keeps the transparency, which is why no notice is
    // expected.
    EXPECT_EQ(rgba[(256 * 1024 + 900) * 4 + 3], 0);
    EXPECT_EQ(rgba[(256 * 1024 + 100) * 4 + 0], 255);

    ImageEngine::convertSVG(source, FileFormat::tiff, dir / "a.tiff", settings, runner);
    EXPECT_NE(test::commandOutput("tiffinfo " + quoted(dir / "a.tiff")).find("Compression Scheme: LZW"),
              std::string::npos);

    ImageEngine::convertSVG(source, FileFormat::webp, dir / "a.webp", settings, runner);
    EXPECT_NE(test::commandOutput("webpinfo " + quoted(dir / "a.webp")).find("Width: 1024"), std::string::npos);

    // A format the engine cannot encode here must fail as unavailable, not as invalid input, with
    // the format's display name in the message.
    for (const FileFormat target : {FileFormat::avif, FileFormat::bmp}) {
        const ConversionFailure f = failureOf([&] {
            ImageEngine::convertSVG(source, target, dir / "a.out", settings, runner);
        });
        EXPECT_EQ(f.kind(), ConversionFailure::Kind::unavailable);
        EXPECT_EQ(f.message(), target.displayName() + " encoding is unavailable on this computer.");
    }
}

}  // namespace
}  // namespace tamarindle

/*
 * Checks how PDFTools::create turns image files into PDF pages: their order, sizes, colours,
 * progress reports, notices and failures. The inputs are mostly made with ImageMagick's convert,
 * and finished PDFs are examined with the poppler tools. Failing calls go through failureOf, which
 * hands back the failure for comparison.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/ProcessCancellation.h"
#include "core/ProgressScope.h"
#include "engines/document/PDFTools.h"
#include "engines/image/ImageEngine.h"
#include "tests/engines/document/DocumentFixtures.h"
#include "tests/engines/image/JpegSegments.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ImageTools.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::commandOutput;
using test::mustRun;
using test::quoted;
using test::TempDir;

// The colour of the middle of a page, drawn small, each channel in tenths.
std::string pageColour(const fs::path& pdf, int page, const TempDir& dir) {
    const std::string number = std::to_string(page);
    // At 18 dots per inch a page is a quarter of its size in points, so 200 × 100 becomes 50 × 25
    // pixels. The fixed output name is overwritten by each call, so the colour has to be read
    // before the next page is drawn.
    mustRun("pdftoppm -r 18 -singlefile -png -f " + number + " -l " + number + " " + quoted(pdf) + " " +
            quoted(dir / "page"));
    // Rounding to tenths absorbs small colour shifts: a red of 0.98 still reads as 10.
    return commandOutput("convert " + quoted(dir / "page.png") + " -gravity center -crop 1x1+0+0 -format "
                         "'%[fx:round(10*r)],%[fx:round(10*g)],%[fx:round(10*b)]' info:",
                         dir);
}

TEST(PDFToolsCreate, MakesAPageOfEveryFrameInOrder) {
    TempDir dir;
    mustRun("convert -seed 3 -size 300x200 plasma: " + quoted(dir / "photo.jpg"));
    // Two frames in one TIFF, so three input files make four pages.
    mustRun("convert -size 200x100 xc:red xc:blue " + quoted(dir / "pages.tiff"));
    dir.write("drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'>"
                             "<rect width='400' height='300' fill='#00ff00'/></svg>");
    std::vector<double> reported;
    const ProgressScope progress([&](double value) { reported.push_back(value); });

    const std::vector<std::string> notices =
        PDFTools::create({dir / "photo.jpg", dir / "pages.tiff", dir / "drawing.svg"}, dir / "images.pdf",
                         EngineRunner(), progress);

    EXPECT_TRUE(notices.empty());
    // Progress counts frames, not files: four frames give steps of a quarter, where three files
    // would give thirds. The final 1 is not reported through this scope.
    EXPECT_EQ(reported, (std::vector<double>{0.25, 0.5, 0.75}));
    const fs::path pdf = dir / "images.pdf";
    const std::string sizes =
        commandOutput("pdfinfo -f 1 -l 4 " + quoted(pdf) + " | grep -E '^(Pages|Page .* size)'", dir);
    // One pixel becomes one point, and the TIFF's frames take pages 2 and 3 before the drawing.
    EXPECT_EQ(sizes,
              "Pages:           4\n"
              "Page    1 size:  300 x 200 pts\n"
              "Page    2 size:  200 x 100 pts\n"
              "Page    3 size:  200 x 100 pts\n"
              "Page    4 size:  400 x 300 pts\n");
    EXPECT_NE(commandOutput("pdfimages -list -f 1 -l 1 " + quoted(pdf), dir).find(" jpeg "), std::string::npos)
        << "the JPEG goes in as it is";
    EXPECT_EQ(pageColour(pdf, 2, dir), "10,0,0");
    // Pages 2 and 3 have the same size, so only the colours show that the TIFF's frames kept their
    // order.
    EXPECT_EQ(pageColour(pdf, 3, dir), "0,0,10");
    EXPECT_EQ(pageColour(pdf, 4, dir), "0,10,0");
}

TEST(PDFToolsCreate, ANoticeOfSeveralImagesIsGivenOnce) {
    TempDir dir;
    const fs::path first = test::gainMapJpeg(dir, "first.jpg", true, test::isoGainMapXmp);
    const fs::path second = test::gainMapJpeg(dir, "second.jpg", true, test::isoGainMapXmp);

    // Both inputs call for the same notice, yet the expected list holds it once.
    EXPECT_EQ(PDFTools::create({first, second}, dir / "images.pdf", EngineRunner(), ProgressScope::silent()),
              std::vector<std::string>{std::string(ImageEngine::hdrNotice)});
}

TEST(PDFToolsCreate, AnAnimatedImageOrACancelledJobFailsIt) {
    TempDir dir;
    mustRun("convert -size 20x20 -delay 10 xc:red xc:blue " + quoted(dir / "moving.gif"));
    mustRun("convert -size 20x20 xc:red " + quoted(dir / "still.png"));

    // The still image comes first, so the failure has to single out the second input, by file name
    // without its folder.
    EXPECT_EQ(test::failureOf([&] {
                  PDFTools::create({dir / "still.png", dir / "moving.gif"}, dir / "animated.pdf", EngineRunner(),
                                   ProgressScope::silent());
              }),
              ConversionFailure::invalid("moving.gif is animated; a PDF page would only show its first frame."));

    const auto cancellation = ProcessCancellation::create();
    // Cancelling before create is called keeps the test free of timing. The input is a valid still
    // image, so the failure can be put down to the cancellation.
    cancellation->cancel();
    const EngineRunner cancelled(std::nullopt, cancellation);
    EXPECT_TRUE(test::failureOf([&] {
                    PDFTools::create({dir / "still.png"}, dir / "cancelled.pdf", cancelled, ProgressScope::silent());
                }).isCancelled());
}

}  // namespace
}  // namespace tamarindle

/*
 * Tests how DocumentEngine renders PDF pages to image files: one page becomes a file at the output
 * path, several become a folder of numbered files. The tests draw small PDFs, run pdfToImages and
 * inspect the results with ImageMagick's identify and convert, so format, pixel size and
 * resolution are read by an outside program. Progress callbacks double as the means to cancel a
 * job between pages. The failure test compares complete ConversionFailure values and checks that
 * existing files stay as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/OutputTransaction.h"
#include "core/ProcessCancellation.h"
#include "core/ProgressScope.h"
#include "engines/document/DocumentEngine.h"
#include "tests/engines/document/DocumentFixtures.h"
#include "tests/support/FailureOf.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::commandOutput;
using test::failureOf;
using test::FixturePage;
using test::makePdf;
using test::quoted;
using test::TempDir;

// Small pages, so that every one renders at the 300 dots per inch cap:
// 72 points wide gives 300 pixels.
std::vector<FixturePage> pagesOfWidths(const std::vector<double>& widths) {
    // Page texts count from 1 and heights are fixed at 72 points, or 300 pixels, so only the width
    // tells pages apart: 144 points give 600 pixels.
    std::vector<FixturePage> pages;
    for (std::size_t i = 0; i < widths.size(); ++i) pages.push_back({"Page " + std::to_string(i + 1), widths[i], 72});
    return pages;
}

// Directory iteration has no fixed order, so the names go into a set before they are compared.
std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// identify's description of an image file; resolutions in pixels per inch.
std::string describe(const fs::path& image, const std::string& format, const TempDir& dir) {
    // The format is quoted for the shell, so one with spaces such as "%m %w %h" reaches identify
    // as a single argument.
    return commandOutput("identify -units PixelsPerInch -format '" + format + "' " + quoted(image), dir);
}

TEST(PdfToImages, OnePageBecomesOneFileAtTheOutput) {
    TempDir dir;
    makePdf(dir / "one.pdf", pagesOfWidths({144}));
    const fs::path output = dir / "one.png";
    const RouteOutcome outcome = DocumentEngine{}.pdfToImages(DocumentEngine::openPDF(dir / "one.pdf"),
                                                              FileFormat::png, output, ConversionSettings{},
                                                              EngineRunner(dir.path()), ProgressScope::silent());
    // For a single page the outcome says that no folder was made and carries no notices.
    EXPECT_EQ(outcome, (RouteOutcome{false, {}}));
    ASSERT_TRUE(fs::is_regular_file(output));
    // 144 x 72 points at 300 dots per inch are 600 x 300 pixels. The last two numbers are the
    // resolution stored in the file, which the pixel size alone would not prove.
    EXPECT_EQ(describe(output, "%m %w %h %x %y", dir), "PNG 600 300 300 300");
    // The page's text is drawn in black onto white.
    EXPECT_EQ(commandOutput("convert " + quoted(output) + " -format '%[fx:minima]' info:", dir), "0");
}

TEST(PdfToImages, SeveralPagesBecomeAFolderOfNumberedPages) {
    TempDir dir;
    // Three different widths make a swapped or repeated page visible, as the files must be 300,
    // 600 and 900 pixels wide.
    makePdf(dir / "three.pdf", pagesOfWidths({72, 144, 216}));
    const fs::path output = dir / "three";
    // The lock allows the callback to run on another thread than the test's.
    std::mutex lock;
    std::vector<double> reported;
    const ProgressScope progress([&](double value) {
        const std::lock_guard guard(lock);
        reported.push_back(value);
    });
    const RouteOutcome outcome =
        DocumentEngine{}.pdfToImages(DocumentEngine::openPDF(dir / "three.pdf"), FileFormat::png, output,
                                     ConversionSettings{}, EngineRunner(dir.path()), progress);
    EXPECT_EQ(outcome, (RouteOutcome{true, {}}));
    ASSERT_TRUE(fs::is_directory(output));
    EXPECT_EQ(entriesOf(output), (std::set<std::string>{"Page 001.png", "Page 002.png", "Page 003.png"}));
    // Each file is its own page, in order.
    EXPECT_EQ(describe(output / "Page 001.png", "%m %w %h", dir), "PNG 300 300");
    EXPECT_EQ(describe(output / "Page 002.png", "%m %w %h", dir), "PNG 600 300");
    EXPECT_EQ(describe(output / "Page 003.png", "%m %w %h", dir), "PNG 900 300");
    // The count is asserted, so that a shorter list ends the test before the elements are read.
    // Comparing by index also requires the reports to rise in order, one per finished page.
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_DOUBLE_EQ(reported[0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(reported[1], 2.0 / 3);
    EXPECT_DOUBLE_EQ(reported[2], 1.0);
}

TEST(PdfToImages, WritesEveryImageTargetOfTheDocumentRoutes) {
    // One row per target and quality. The format differs between rows because quality is asked for
    // only with JPEG and compression only with TIFF.
    struct Case {
        FileFormat target;
        ConversionQuality quality;
        std::string format;    // identify's format string
        std::string expected;  // what it prints for every page
    };
    const std::vector<Case> cases{
        // JPEG quality by conversion quality; PNG ignores it.
        {FileFormat::jpg, ConversionQuality::compact, "%m %Q %x %y", "JPEG 70 300 300"},
        {FileFormat::jpg, ConversionQuality::balanced, "%m %Q %x %y", "JPEG 86 300 300"},
        {FileFormat::jpg, ConversionQuality::high, "%m %Q %x %y", "JPEG 95 300 300"},
        {FileFormat::png, ConversionQuality::compact, "%m %x %y", "PNG 300 300"},
        // Not a route of its own, but the writer table's other lossless target.
        {FileFormat::tiff, ConversionQuality::balanced, "%m %C %x %y", "TIFF LZW 300 300"},
    };
    // Every image a text or PDF source may become has a row above.
    for (const FileFormat source : {FileFormat::pdf, FileFormat::txt}) {
        // The targets are taken from the formats themselves, so a new image target for PDF or text
        // fails here until a row is added for it.
        for (const FileFormat target : source.conversionTargets()) {
            if (target.category() != "Images") continue;
            EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return c.target == target; }))
                << target.rawValue();
        }
    }

    TempDir dir;
    makePdf(dir / "two.pdf", pagesOfWidths({72, 72}));
    // The document is opened once and used for all runs, so a conversion must leave it fit for the
    // next one.
    const PdfDocument document = DocumentEngine::openPDF(dir / "two.pdf");
    int run = 0;
    for (const Case& c : cases) {
        const std::string extension(c.target.rawValue());
        // Each run gets a folder of its own, because an existing folder at the output is refused
        // with EEXIST, as the failure test shows.
        const fs::path output = dir / ("out " + std::to_string(++run));
        ConversionSettings settings;
        settings.quality = c.quality;
        // Two pages are the least that lead to a folder, so this also covers the naming for each
        // target.
        EXPECT_EQ(DocumentEngine{}
                      .pdfToImages(document, c.target, output, settings, EngineRunner(dir.path()),
                                   ProgressScope::silent())
                      .folder,
                  true);
        EXPECT_EQ(entriesOf(output),
                  (std::set<std::string>{"Page 001." + extension, "Page 002." + extension}))
            << extension;
        // Both pages are checked, so settings that reached only the first page would be noticed.
        for (const char* page : {"Page 001.", "Page 002."})
            EXPECT_EQ(describe(output / (page + extension), c.format, dir), c.expected) << page << extension;
    }
}

TEST(PdfToImages, CancellationBetweenPagesLeavesNothingBehind) {
    TempDir dir;
    makePdf(dir / "three.pdf", pagesOfWidths({72, 72, 72}));
    // The callback and the runner share this object, and it stays cancelled for the second half of
    // the test.
    const auto cancellation = ProcessCancellation::create();
    // The first finished page cancels the job, as a user would mid-way.
    const ProgressScope progress([&](double) { cancellation->cancel(); });
    {
        // The scope sets when the transaction ends. Nothing commits it, so its destructor has to
        // discard the page that was already written.
        OutputTransaction transaction(dir / "three.pdf");
        // The path ends in .png, yet with three pages it becomes a folder, which is why its
        // entries can be listed below.
        const fs::path staged = transaction.directory() / "output.png";
        const ConversionFailure failure = failureOf([&] {
            DocumentEngine{}.pdfToImages(DocumentEngine::openPDF(dir / "three.pdf"), FileFormat::png, staged,
                                         ConversionSettings{}, EngineRunner(dir.path(), cancellation), progress);
        });
        EXPECT_EQ(failure.kind(), ConversionFailure::Kind::cancelled);
        // The next page was never started.
        EXPECT_EQ(entriesOf(staged), (std::set<std::string>{"Page 001.png"}));
    }
    // This must come after the scope: while the transaction lives, the first page is still there.
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"three.pdf"}));

    // A job cancelled before it starts writes no image at all.
    makePdf(dir / "one.pdf", pagesOfWidths({72}));
    // The runner gets the cancellation that was already triggered above, so this job is cancelled
    // from the start. The silent progress plays no part in it.
    const ConversionFailure failure = failureOf([&] {
        DocumentEngine{}.pdfToImages(DocumentEngine::openPDF(dir / "one.pdf"), FileFormat::png, dir / "one.png",
                                     ConversionSettings{}, EngineRunner(dir.path(), cancellation),
                                     ProgressScope::silent());
    });
    EXPECT_EQ(failure.kind(), ConversionFailure::Kind::cancelled);
    EXPECT_FALSE(fs::exists(dir / "one.png"));
}

TEST(PdfToImages, Failures) {
    TempDir dir;
    makePdf(dir / "one.pdf", pagesOfWidths({72}));
    makePdf(dir / "two.pdf", pagesOfWidths({72, 72}));
    // A folder with a file in it stands where one case wants its output, so both the refusal and
    // the untouched content can be checked.
    fs::create_directory(dir / "taken");
    dir.write("taken/keep.txt", "mine");
    // The expected value is a complete failure, so kind and message are compared together,
    // including the path named in a system error.
    struct Case {
        std::string pdf;
        FileFormat target;
        fs::path output;
        ConversionFailure expected;
    };
    // The missing writer is tried with one page and with two, as the single file and the folder
    // are separate outcomes. The parent folder "missing" is never created, which causes both
    // ENOENT cases.
    const std::vector<Case> cases{
        // No writer for the target.
        {"one.pdf", FileFormat::webp, dir / "one.webp",
         ConversionFailure::unavailable("WEBP encoding is unavailable on this computer.")},
        {"two.pdf", FileFormat::avif, dir / "two-avif",
         ConversionFailure::unavailable("AVIF encoding is unavailable on this computer.")},
        // The writer cannot make its file.
        {"one.pdf", FileFormat::png, dir / "missing" / "one.png",
         posixFailure(ENOENT, (dir / "missing" / "one.png").string())},
        // The folder of pages cannot be made, and an existing one is left alone.
        {"two.pdf", FileFormat::png, dir / "missing" / "two", posixFailure(ENOENT, (dir / "missing" / "two").string())},
        {"two.pdf", FileFormat::jpg, dir / "taken", posixFailure(EEXIST, (dir / "taken").string())},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] {
                      DocumentEngine{}.pdfToImages(DocumentEngine::openPDF(dir / c.pdf), c.target, c.output,
                                                   ConversionSettings{}, EngineRunner(dir.path()),
                                                   ProgressScope::silent());
                  }),
                  c.expected)
            << c.output;
    }
    // Checked after all cases have run: no page was added to the folder, and the file in it kept
    // its content.
    EXPECT_EQ(entriesOf(dir / "taken"), (std::set<std::string>{"keep.txt"}));
    EXPECT_EQ(test::readFile(dir / "taken" / "keep.txt"), "mine");

    // A document without pages would leave nothing at the output.
    ASSERT_EQ(test::runShell("qpdf --empty " + quoted(dir / "empty.pdf")), 0);
    // The document is constructed directly and not through openPDF, so the failure expected here
    // cannot come from openPDF.
    EXPECT_EQ(failureOf([&] {
                  DocumentEngine{}.pdfToImages(PdfDocument(dir / "empty.pdf"), FileFormat::png, dir / "empty.png",
                                               ConversionSettings{}, EngineRunner(dir.path()), ProgressScope::silent());
              }),
              ConversionFailure::invalid("This PDF has no pages."));
}

}  // namespace
}  // namespace tamarindle

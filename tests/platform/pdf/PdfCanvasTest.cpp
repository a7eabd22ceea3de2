/*
 * Writes small PDFs through PdfCanvas and reads them back with the pdfinfo tool, then checks that
 * a missing folder, unusable page sizes and a full disk each end in a ConversionFailure.
 */
#include "platform/pdf/PdfCanvas.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/ConversionFailure.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using test::readFile;
using test::runShell;
using test::TempDir;

std::string pdfinfo(const std::filesystem::path& pdf, const TempDir& dir) {
    const auto out = dir / "info.txt";
    // Error output goes into the same file, so a failed run still shows its reason in the messages
    // that print info.
    EXPECT_EQ(runShell("pdfinfo -f 1 -l 9 '" + pdf.string() + "' > '" + out.string() + "' 2>&1"), 0);
    return readFile(out);
}

TEST(PdfCanvas, WritesPagesOfTheirOwnSizesWithTitleAndCreator) {
    TempDir dir;
    const auto pdf = dir / "out.pdf";
    PdfCanvas canvas(pdf, {std::string("Notes & more"), "Tamarindle"});
    canvas.beginPage(612, 792);
    cairo_rectangle(canvas.context(), 10, 10, 100, 100);
    cairo_fill(canvas.context());
    canvas.endPage();
    canvas.beginPage(200, 100);
    // The second page gets no endPage(), so finish() has to complete the open page for both counts
    // to reach 2.
    canvas.finish();
    EXPECT_EQ(canvas.pageCount(), 2);

    const std::string info = pdfinfo(pdf, dir);
    EXPECT_NE(info.find("Title:           Notes & more"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         Tamarindle"), std::string::npos) << info;
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    1 size:  612 x 792 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 size:  200 x 100 pts"), std::string::npos) << info;
}

TEST(PdfCanvas, FailsClearly) {
    TempDir dir;
    try {
        PdfCanvas canvas(dir / "missing" / "out.pdf", {});
        FAIL() << "created a PDF in a missing folder";
    } catch (const ConversionFailure& failure) {
        // Comparing whole failures means the ENOENT and the full path must both survive into the
        // exception.
        EXPECT_EQ(failure, posixFailure(ENOENT, (dir / "missing" / "out.pdf").string()));
    }

    PdfCanvas canvas(dir / "bad.pdf", {});
    EXPECT_THROW(canvas.beginPage(0, 100), ConversionFailure);
    EXPECT_THROW(canvas.beginPage(100, std::numeric_limits<double>::infinity()), ConversionFailure);
}

TEST(PdfCanvas, ReportsAFullDiskAtFinish) {
    // /dev/full opens normally but fails writes with ENOSPC. Construction and drawing stay outside
    // the try, so an exception before finish() fails the test.
    PdfCanvas canvas("/dev/full", {});
    canvas.beginPage(100, 100);
    cairo_rectangle(canvas.context(), 10, 10, 50, 50);
    cairo_fill(canvas.context());
    try {
        canvas.finish();
        FAIL() << "a write to /dev/full succeeded";
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure, posixFailure(ENOSPC, "/dev/full"));
    }
}

}  // namespace
}  // namespace tamarindle

/*
 * Runs the QR reading tool on real pictures, animations and PDFs made by command-line tools and
 * compares what it found, row by row and in order. The found helper cuts each result down to
 * source name, page and text, so whole lists can be compared at once. The tests fix when a page
 * number is given, when equal codes are merged, what happens to codes that aren't text, and that a
 * PDF that can't be opened ends the run with an exception. Each test works in its own temporary
 * folder, and the first also checks that reading leaves no files behind.
 */
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "entry/ToolEngine.h"
#include "tests/entry/EntryTestSupport.h"
#include "tests/support/QrCodes.h"

namespace tamarindle {
namespace {

using namespace test;

using Found = std::tuple<std::string, std::optional<std::int64_t>, std::string>;

// Keeps the order of the result, so a comparison also checks that codes come in the order of the
// inputs and, within one file, of its pages.
std::vector<Found> found(const ToolResult& result) {
    std::vector<Found> codes;
    for (const QRResult& code : result.qr) codes.emplace_back(code.source, code.page, code.text);
    return codes;
}

TEST(QRCodeReadingTest, ReadsCodesFromImagesFramesAndPages) {
    TempDir dir;
    const fs::path png = makeQrCode(dir / "plain.png", "Hello from a PNG");
    const fs::path jpg = dir / "photo.jpg";
    mustRun("convert " + quoted(makeQrCode(dir / "for-jpeg.png", "Hello from a JPEG")) + " " + quoted(jpg));
    // The background's last two hex digits are the alpha, here 00: the light modules are fully
    // transparent. The reader must still tell them from the dark ones.
    const fs::path clear = makeQrCode(dir / "clear.png", "On a transparent ground", "--background=FFFFFF00");
    const fs::path unicode = makeQrCode(dir / "unicode.png", "Grüße aus 東京 🌸");
    const fs::path pdf = dir / "pages.pdf";
    // Three pages with the picture on the first and third. The expected rows carry pages 1 and 3,
    // so pages count from 1 and the empty page still counts.
    makePdfWithPicture(pdf, makeQrCode(dir / "for-pdf.png", "On pages one and three"), {true, false, true});
    const fs::path tiff = dir / "two pages.tiff";
    const fs::path tiffCode = makeQrCode(dir / "for-tiff.png", "On both TIFF pages");
    // The same picture twice makes a two-page TIFF. Its pages are reported separately, 1 and 2,
    // although the text is equal; the frames of an animation are not.
    mustRun("convert " + quoted(tiffCode) + " " + quoted(tiffCode) + " " + quoted(tiff));
    // Taken after all the samples exist and before the run, so any file the tool leaves in the
    // folder shows up as a difference.
    const std::set<std::string> before = namesIn(dir.path());

    std::vector<double> reported;
    const ToolResult result =
        ToolEngine(realHelpers)
            .run(ToolKind::readQRCode,
                 {FileUrl(png), FileUrl(jpg), FileUrl(clear), FileUrl(unicode), FileUrl(pdf), FileUrl(tiff)}, {},
                 [&](double value) { reported.push_back(value); });
    EXPECT_EQ(found(result), (std::vector<Found>{
                                 {"plain.png", std::nullopt, "Hello from a PNG"},
                                 {"photo.jpg", std::nullopt, "Hello from a JPEG"},
                                 {"clear.png", std::nullopt, "On a transparent ground"},
                                 {"unicode.png", std::nullopt, "Grüße aus 東京 🌸"},
                                 {"pages.pdf", 1, "On pages one and three"},
                                 {"pages.pdf", 3, "On pages one and three"},
                                 {"two pages.tiff", 1, "On both TIFF pages"},
                                 {"two pages.tiff", 2, "On both TIFF pages"},
                             }));
    EXPECT_TRUE(result.outputs.empty());
    EXPECT_TRUE(result.notices.empty());
    EXPECT_EQ(namesIn(dir.path()), before) << "no output and no staging folder";
    // Six inputs give a 0 at the start and one step as each ends: 1/6, 2/6 and so on to 1. The
    // values are compared exactly, so a step reached by adding up sixths could differ in its last
    // bit and fail.
    EXPECT_EQ(reported, (std::vector<double>{0, 1.0 / 6, 2.0 / 6, 3.0 / 6, 4.0 / 6, 5.0 / 6, 1}));
}

// An animation shows its code once, at the first frame that has it; the same
// code in two files of one name counts once.
TEST(QRCodeReadingTest, CountsACodeOnceInAnAnimationAndPerName) {
    TempDir dir;
    const fs::path code = makeQrCode(dir / "code.png", "Animated");
    const fs::path gif = dir / "moving.gif";
    // The second and third frames differ from the first in one corner pixel, so the animation has
    // three distinct frames that all show the same code.
    mustRun("convert -delay 20 " + quoted(code) + " \\( " + quoted(code) + " -fill gray90 -draw 'point 0,0' \\) \\( " +
            quoted(code) + " -fill gray80 -draw 'point 1,0' \\) " + quoted(gif));
    fs::create_directory(dir / "elsewhere");
    // A row holds only the file's name, not its folder. This copy would repeat the row of the
    // first code.png, so three inputs give two rows.
    fs::copy_file(code, dir / "elsewhere" / "code.png");
    const ToolResult result = ToolEngine(realHelpers).run(
        ToolKind::readQRCode, {FileUrl(gif), FileUrl(code), FileUrl(dir / "elsewhere" / "code.png")}, {});
    EXPECT_EQ(found(result),
              (std::vector<Found>{{"moving.gif", 1, "Animated"}, {"code.png", std::nullopt, "Animated"}}));
}

TEST(QRCodeReadingTest, BinaryCodesGiveOneNotice) {
    TempDir dir;
    // The length is passed because the first byte is zero, which would otherwise end the string at
    // once. The bytes 0xFE and 0xFF never occur in UTF-8, so the content can't be shown as text.
    const fs::path bytes = dir.write("bytes.bin", std::string("\x00\x01\xFE\xFF\x80\x81", 6));
    mustRun("qrencode -8 -s 6 -o " + quoted(dir / "one.png") + " < " + quoted(bytes));
    // Two files with different names, yet one notice is expected, without a file name in front.
    fs::copy_file(dir / "one.png", dir / "two.png");
    const ToolResult result =
        ToolEngine(realHelpers).run(ToolKind::readQRCode, {FileUrl(dir / "one.png"), FileUrl(dir / "two.png")}, {});
    EXPECT_TRUE(result.qr.empty());
    EXPECT_EQ(result.notices, std::vector<std::string>{std::string(ToolEngine::binaryQRNotice)});
}

// The readable picture comes first, but the run throws, so its code is not returned. This differs
// from tools that list a failing file among the failures and carry on.
TEST(QRCodeReadingTest, ALockedPDFFailsTheWholeRun) {
    TempDir dir;
    const fs::path code = makeQrCode(dir / "code.png", "Before the locked file");
    const fs::path open = dir / "open.pdf";
    makePdfWithPicture(open, code, {true});
    const fs::path locked = dir / "locked.pdf";
    // The two passwords are the user's and the owner's, and 256 is the key length. With a user
    // password set, the file can't be opened without one.
    mustRun("qpdf --encrypt secret secret 256 -- " + quoted(open) + " " + quoted(locked));
    try {
        ToolEngine(realHelpers).run(ToolKind::readQRCode, {FileUrl(code), FileUrl(locked)}, {});
        ADD_FAILURE() << "no failure";
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure.kind(), ConversionFailure::Kind::failed);
        EXPECT_EQ(failure.message(), "locked.pdf is password-protected.");
        EXPECT_TRUE(failure.recoverySuggestion().has_value());
    }
    // The header names a PDF but no objects follow, so the file passes for a PDF by its first
    // bytes and fails only when it is read.
    const fs::path damaged = dir.write("damaged.pdf", "%PDF-1.4 nothing else");
    try {
        ToolEngine(realHelpers).run(ToolKind::readQRCode, {FileUrl(damaged)}, {});
        ADD_FAILURE() << "no failure";
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure, ConversionFailure::invalid("damaged.pdf is damaged or isn’t a PDF Tamarindle can read."));
    }
}

}  // namespace
}  // namespace tamarindle

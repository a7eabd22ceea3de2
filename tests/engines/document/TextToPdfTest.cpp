/*
 * Lays text out as a PDF with textToPDF, then reads the file back with pdftotext and pdfinfo to
 * check positions, page counts, order and content. The expected numbers share one layout: margins
 * of 54 points and cells 6 points wide, which on a Letter page of 612 points leaves 504 points, or
 * 84 cells, to a line. Small helpers run the commands and pick the numbers out of their output.
 */
#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "engines/document/DocumentEngine.h"
#include "tests/engines/document/DocumentFixtures.h"

namespace tamarindle {
namespace {

using test::commandOutput;
using test::quoted;
using test::TempDir;

// The region is fixed so that page size, and with it wrapping and page counts, does not depend on
// the locale of the machine.
const DocumentEngine letterEngine{"US"};

// Options are passed on unquoted, so one string can hold several, such as "-raw -nopgbrk". The
// final "-" sends the text to standard output.
std::string pdftotext(const std::filesystem::path& pdf, const TempDir& dir, const std::string& options = "") {
    return commandOutput("pdftotext " + options + " " + quoted(pdf) + " -", dir);
}

int pageCount(const std::filesystem::path& pdf, const TempDir& dir) {
    const std::string info = commandOutput("pdfinfo " + quoted(pdf), dir);
    // Steps over the six characters of "Pages:" and the padding after it; the value then runs to
    // the end of the line. Anything but a number gives -1, which matches no expected count.
    const auto at = info.find_first_not_of(' ', info.find("Pages:") + 6);
    return static_cast<int>(parseInteger(info.substr(at, info.find('\n', at) - at)).value_or(-1));
}

// The left edges of the words pdftotext finds, in points, in reading order.
std::vector<double> wordLefts(const std::filesystem::path& pdf, const TempDir& dir) {
    const std::string html = commandOutput("pdftotext -bbox " + quoted(pdf) + " -", dir);
    std::vector<double> lefts;
    for (std::size_t at = html.find("xMin=\""); at != std::string::npos; at = html.find("xMin=\"", at + 1)) {
        const std::size_t start = at + 6;
        // An unreadable value becomes -1 and is not skipped, so the list keeps one entry per word
        // and its indexes stay in step with wordRights.
        lefts.push_back(parseDouble(html.substr(start, html.find('"', start) - start)).value_or(-1));
    }
    return lefts;
}

std::vector<double> wordRights(const std::filesystem::path& pdf, const TempDir& dir) {
    const std::string html = commandOutput("pdftotext -bbox " + quoted(pdf) + " -", dir);
    std::vector<double> rights;
    for (std::size_t at = html.find("xMax=\""); at != std::string::npos; at = html.find("xMax=\"", at + 1)) {
        const std::size_t start = at + 6;
        rights.push_back(parseDouble(html.substr(start, html.find('"', start) - start)).value_or(-1));
    }
    return rights;
}

TEST(TextToPdf, SetsTenPointMonospaceWithTabsEveryEightCells) {
    TempDir dir;
    const auto pdf = dir / "out.pdf";
    // Makes four words, found in the order zeros, "x", "abc", "y"; the indexes below rely on it.
    letterEngine.textToPDF("0000000000\n\tx\nabc\ty", pdf, "Sample");
    const std::vector<double> lefts = wordLefts(pdf, dir);
    const std::vector<double> rights = wordRights(pdf, dir);
    ASSERT_EQ(lefts.size(), 4u);
    // Ten zeros are 60 points: a "0" advances 6.0 points.
    EXPECT_NEAR(lefts[0], 54, 0.05);
    EXPECT_NEAR((rights[0] - lefts[0]) / 10, 6.0, 0.05);
    // A tab lands on the next stop of eight cells.
    EXPECT_NEAR(lefts[1], 54 + 48, 0.3);
    // "abc" fills cells 0 to 2, so the tab moves on by five cells to cell 8: 54 + 8 * 6 = 102
    // points, the same place as "x".
    EXPECT_NEAR(lefts[3], 54 + 48, 0.3);

    const std::string info = commandOutput("pdfinfo " + quoted(pdf), dir);
    EXPECT_NE(info.find("Title:           Sample"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         Tamarindle"), std::string::npos) << info;
    EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
    // Shows that the Letter size above comes from the region and is not what every engine uses.
    EXPECT_NE(DocumentEngine{"DE"}.paperSize(), letterEngine.paperSize());
}

TEST(TextToPdf, FillsPagesInOrder) {
    TempDir dir;
    std::string text;
    for (int line = 1; line <= 300; ++line) text += "line " + formatInteger(line) + "\n";
    const auto pdf = dir / "out.pdf";
    letterEngine.textToPDF(text, pdf);
    EXPECT_GT(pageCount(pdf, dir), 3);
    const std::string read = pdftotext(pdf, dir);
    std::size_t at = 0;
    for (int line = 1; line <= 300; ++line) {
        at = read.find("line " + formatInteger(line) + "\n", at);
        ASSERT_NE(at, std::string::npos) << "line " << line;
    }
}

TEST(TextToPdf, FormFeedsStartPages) {
    TempDir dir;
    struct Case {
        std::string text;
        int pages;
    };
    // A form feed opens a page only if something follows that is not blank, or another form feed
    // does: "a\f\f" has an empty second page but no third. Spaces, line feeds, U+00A0 and U+2003
    // all count as blank. Empty text still gives one page, so the PDF is never without any.
    for (const Case& c : std::vector<Case>{
             {"a\fb\f", 2},
             {"a\f\f", 2},
             {"a\f  \n", 1},
             {"a\f\xC2\xA0\xE2\x80\x83", 1},
             {"a\fb\fc", 3},
             {"", 1},
         }) {
        const auto pdf = dir / "out.pdf";
        letterEngine.textToPDF(c.text, pdf);
        EXPECT_EQ(pageCount(pdf, dir), c.pages) << testing::PrintToString(c.text);
    }
}

TEST(TextToPdf, EndsAPageWithItsLastLineFeed) {
    TempDir dir;
    const auto pdf = dir / "out.pdf";
    std::string text;
    for (int line = 1; line <= 200; ++line) text += "line " + formatInteger(line) + "\n";
    letterEngine.textToPDF(text, pdf);
    const std::string firstPage = pdftotext(pdf, dir, "-l 1");
    const auto linesPerPage = std::count(firstPage.begin(), firstPage.end(), '\n') - 1;  // and the page's form feed
    // Guards the steps below: a misread first page would give a tiny count and make the
    // page-filling cases meaningless.
    ASSERT_GT(linesPerPage, 40);

    // Exactly a page of lines, each ending in a line feed, fills one page:
    // no line follows the last line feed.
    std::string page;
    for (int line = 1; line <= linesPerPage; ++line) page += "line " + formatInteger(line) + "\n";
    struct Case {
        std::string text;
        int pages;
    };
    // A form feed right after a full page opens one page, not a blank one first. A further line
    // feed does add a line, an empty one, and that needs page two.
    for (const Case& c : std::vector<Case>{
             {page, 1},
             {page + "\fnext", 2},
             {page + "\n", 2},
         }) {
        letterEngine.textToPDF(c.text, pdf);
        // Shows the last eight characters only, enough to tell the cases apart without printing a
        // whole page.
        EXPECT_EQ(pageCount(pdf, dir), c.pages) << testing::PrintToString(c.text.substr(c.text.size() - 8));
    }
}

TEST(TextToPdf, WrapsLongWordsAndReadsBackLongLinesWhole) {
    TempDir dir;
    const auto pdf = dir / "out.pdf";
    const std::string word(300, 'w');
    letterEngine.textToPDF("start " + word + " end", pdf);
    const std::string read = pdftotext(pdf, dir);
    std::string squeezed = read;
    // Removes the places where lines were wrapped, so the match proves that no letter was lost,
    // repeated or moved at a break.
    std::erase_if(squeezed, [](char c) { return c == ' ' || c == '\n'; });
    EXPECT_NE(squeezed.find("start" + word + "end"), std::string::npos) << read;
    // 504 points hold 84 cells: the word takes four lines.
    EXPECT_GE(std::count(read.begin(), read.end(), '\n'), 4) << read;
}

TEST(TextToPdf, ReadsBackRightToLeftText) {
    TempDir dir;
    const auto pdf = dir / "out.pdf";
    DocumentEngine{"IL"}.textToPDF("שלום עולם\nhello", pdf);
    const std::string read = pdftotext(pdf, dir);
    EXPECT_NE(read.find("hello"), std::string::npos) << read;
    // pdftotext may give the letters in reading order or in the order they appear from left to
    // right, so either is accepted.
    EXPECT_TRUE(read.find("שלום") != std::string::npos || read.find("םולש") != std::string::npos) << read;
    // The right-to-left paragraph is set against the right margin.
    const std::vector<double> rights = wordRights(pdf, dir);
    ASSERT_FALSE(rights.empty());
    // IL gives A4, 595.276 points wide, so the right margin lies at 541.276. "hello" starts from
    // the left and ends well short of it, leaving the Hebrew line to supply the maximum.
    EXPECT_NEAR(*std::max_element(rights.begin(), rights.end()), 595.276 - 54, 1.0);
}

TEST(TextToPdf, ConvertsADecodedUtf16File) {
    TempDir dir;
    const std::u16string text = u"Grüße aus Köln\r\n";
    std::string bytes = "\xFF\xFE";
    // Low byte first, as the FF FE mark announces.
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    const auto pdf = dir / "out.pdf";
    letterEngine.textToPDF(DocumentEngine::readTextSource(dir.write("in.txt", bytes)), pdf);
    EXPECT_TRUE(pdftotext(pdf, dir).starts_with("Grüße aus Köln\n"));
}

TEST(TextToPdf, StopsWhenCancelled) {
    TempDir dir;
    const auto cancellation = ProcessCancellation::create();
    // Cancelled before the call, so even a single character must not be converted.
    cancellation->cancel();
    try {
        letterEngine.textToPDF("a", dir / "out.pdf", std::nullopt, cancellation);
        FAIL();
    } catch (const ConversionFailure& failure) {
        EXPECT_TRUE(failure.isCancelled());
    }
}

TEST(TextToPdf, ReadsBackALongSingleLineWhole) {
    TempDir dir;
    std::string text;
    // About two million characters without a line feed, so every break in the output comes from
    // wrapping. Tabs after multiples of 7 mix tab stops into the line.
    for (int i = 0; text.size() < 2'000'000; ++i) text += formatInteger(i) + (i % 7 == 0 ? "\t" : " ");
    const auto pdf = dir / "out.pdf";
    letterEngine.textToPDF(text, pdf);
    // -raw keeps the order in which the text was drawn, and -nopgbrk leaves out the form feeds
    // between pages, which the erasing below would not remove.
    std::string read = pdftotext(pdf, dir, "-raw -nopgbrk");
    std::string expected = text;
    std::erase_if(read, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
    std::erase_if(expected, [](char c) { return c == ' ' || c == '\t'; });
    EXPECT_EQ(read.size(), expected.size());
    // EXPECT_TRUE keeps a mismatch from printing both two-megabyte strings.
    EXPECT_TRUE(read == expected);
}

}  // namespace
}  // namespace tamarindle

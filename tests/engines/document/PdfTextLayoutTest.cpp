/*
 * Checks how PdfTextLayout turns the characters of a PDF page into lines and the lines into
 * paragraphs. The first tests feed the steps by hand: grouping, joining, building lines from
 * character boxes, and the fallback for text without positions. The last one draws a real PDF,
 * turns a copy with qpdf and reads both through DocumentEngine. Lines use page coordinates with
 * the origin at the bottom left and y upwards, so a line's top is y plus height.
 */
#include <gtest/gtest.h>

#include "engines/document/DocumentEngine.h"
#include "engines/document/PdfTextLayout.h"
#include "tests/engines/document/DocumentFixtures.h"
#include "tests/engines/document/PdfFixtures.h"

namespace tamarindle {
namespace {

using Line = PdfTextLayout::Line;
using Paragraph = PdfTextLayout::Paragraph;
using test::quoted;
using test::runShell;
using test::TempDir;

// Here y is the bottom edge of the line: y 100 with height 10 gives the top 110 seen in the
// expected paragraphs.
Line line(const std::string& text, double x, double y, double width, double height) {
    return Line{text, Rect{x, y, width, height}};
}

TEST(PdfTextLayout, GroupsLinesByGapIndentShortLineAndColumn) {
    struct Case {
        const char* name;
        // Given in reading order. From the indent cases on, the gaps are too small to split, so
        // the indent, the line's width or the upward step decides alone.
        std::vector<Line> lines;
        // A paragraph is its text and the top of its first line. Both short-line cases have a
        // first line half as wide as the second, but 100 of 200 splits and 30 of 60 does not, so
        // the ratio alone is not enough.
        std::vector<Paragraph> paragraphs;
    };
    for (const Case& c : std::vector<Case>{
             {"5 points apart with lines 10 high",
              {line("one", 0, 100, 100, 10), line("two", 0, 85, 100, 10)},
              {{"one two", 110}}},
             {"8 points apart with lines 10 high",
              {line("one", 0, 100, 100, 10), line("two", 0, 82, 100, 10)},
              {{"one", 110}, {"two", 92}}},
             // Heights 20, 10, 12, 14: the median is 14, so gaps of 9.5 stay.
             {"the upper middle height",
              {line("a", 0, 200, 100, 20), line("b", 0, 180.5, 100, 10), line("c", 0, 159, 100, 12),
               line("d", 0, 135.5, 100, 14)},
              {{"a b c d", 220}}},
             // No height: 12 is taken, so the gap limit is 8.4.
             {"lines without height",
              {line("a", 0, 100, 100, 0), line("b", 0, 92, 100, 0), line("c", 0, 83.5, 100, 0)},
              {{"a b", 100}, {"c", 83.5}}},
             {"an indent after a full stop",
              {line("Ends here.", 0, 100, 200, 10), line("Indented", 15, 88, 185, 10)},
              {{"Ends here.", 110}, {"Indented", 98}}},
             {"an indent after a comma",
              {line("goes on,", 0, 100, 200, 10), line("indented", 15, 88, 185, 10)},
              {{"goes on, indented", 110}}},
             {"an indent after a letter",
              {line("goes on", 0, 100, 200, 10), line("indented", 15, 88, 185, 10)},
              {{"goes on indented", 110}}},
             {"a short line in a wide block",
              {line("short", 0, 100, 100, 10), line("long", 0, 88, 200, 10)},
              {{"short", 110}, {"long", 98}}},
             {"a short line in a narrow block",
              {line("short", 0, 100, 30, 10), line("long", 0, 88, 60, 10)},
              {{"short long", 110}}},
             {"a line rising into a new column",
              {line("left", 0, 100, 300, 10), line("right", 0, 106, 300, 10)},
              {{"left", 110}, {"right", 116}}},
             {"a line rising less than half its height",
              {line("first", 0, 100, 300, 10), line("higher", 0, 104, 300, 10)},
              {{"first higher", 110}}},
         }) {
        EXPECT_EQ(PdfTextLayout::group(c.lines), c.paragraphs) << c.name;
    }
}

TEST(PdfTextLayout, JoinsLinesBySpaceExceptAfterHyphensAndBetweenCjk) {
    // The lines share one box because only the text of the result is compared.
    const auto joined = [](const std::vector<std::string>& texts) {
        std::vector<Line> lines;
        for (const std::string& text : texts) lines.push_back(line(text, 0, 0, 10, 10));
        return PdfTextLayout::join(lines).text;
    };
    EXPECT_EQ(joined({"  trimmed\t", "\tlines  "}), "trimmed lines");
    // The hyphen itself is kept, as it may belong to the word; just the space is left out.
    EXPECT_EQ(joined({"inter-", "national"}), "inter-national");
    EXPECT_EQ(joined({"日本", "語です"}), "日本語です");
    // One CJK side is not enough: the space is dropped only when the characters on both sides of
    // the break are of that kind. Fullwidth letters, as in the next check, count as CJK.
    EXPECT_EQ(joined({"Hello", "世界"}), "Hello 世界");
    EXPECT_EQ(joined({"ＡＢ", "ＣＤ"}), "ＡＢＣＤ");
    EXPECT_EQ(joined({"a\u00A0", "b"}), "a b");  // a no-break space is a space separator
}

TEST(PdfTextLayout, ReadsLinesFromOneBoxPerCharacter) {
    // Boxes as the reader gives them: top-left origin, y down, on a page
    // 100 points high; the line feed's box is empty.
    const std::vector<Rect> boxes{{10, 20, 5, 12}, {15, 20, 5, 12}, {0, 0, 0, 0}, {10, 40, 5, 10},
                                  {0, 0, 0, 0},    {10, 60, 5, 10}, {15, 58, 5, 12}};
    // Seven characters match the seven boxes; the ligature takes three bytes but one box. The
    // first line's box spans y 20 to 32 from the top, so its bottom edge becomes 100 - 32 = 68.
    // The last line joins 60 to 70 with 58 to 70, which gives 100 - 70 = 30 and height 12.
    const std::vector<Line> lines = PdfTextLayout::linesOf("\xEF\xAC\x81\r\n \n\tb", boxes, 100);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], line("fi ", 10, 68, 10, 12));  // ligature expanded, the carriage return a space
    EXPECT_EQ(lines[1], line("\tb", 10, 30, 10, 12));  // the blank line is left out

    // If the numbers of characters and boxes differ, either way round, no box can be matched to
    // its character with certainty, and the result is empty.
    EXPECT_TRUE(PdfTextLayout::linesOf("ab", {{0, 0, 1, 1}}, 100).empty());
    EXPECT_TRUE(PdfTextLayout::linesOf("a", {{0, 0, 1, 1}, {1, 0, 1, 1}}, 100).empty());
}

TEST(PdfTextLayout, FallsBackToThePageTextWithoutPositions) {
    // Each line becomes a paragraph of its own with top 0. The blank line between them is kept as
    // an empty paragraph, while the line break at the end adds none.
    EXPECT_EQ(PdfTextLayout::unplaced("  First\n\nSecond \xEF\xAC\x82  \r\n"),
              (std::vector<Paragraph>{{"First", 0}, {"", 0}, {"Second fl", 0}}));
    EXPECT_TRUE(PdfTextLayout::unplaced(" \n\t \f").empty());
}

TEST(PdfTextLayout, ReadsThePagesOfAPdfAsTheyAreShown) {
    TempDir dir;
    {
        PdfCanvas canvas(dir / "text.pdf", {});
        canvas.beginPage(612, 792);
        test::drawLines(canvas.context(), {"The first paragraph runs over", "two lines of text."}, 72, 80);
        test::drawLines(canvas.context(), {"A second paragraph after a gap."}, 72, 160);
        // The second page stays blank, to check below that a page without text gives no
        // paragraphs.
        canvas.beginPage(612, 792);
        canvas.finish();
    }
    // This changes the rotation entry of page 1 and leaves the drawn content as it was, so the
    // reader has to apply the turn itself.
    ASSERT_EQ(runShell("qpdf --rotate=+90:1 " + quoted(dir / "text.pdf") + " " + quoted(dir / "turned.pdf")), 0);
    for (const char* name : {"text.pdf", "turned.pdf"}) {
        const PdfDocument document = DocumentEngine::openPDF(dir / name);
        const PdfPage page = document.page(0);
        const std::vector<Line> lines = PdfTextLayout::lines(page);
        ASSERT_EQ(lines.size(), 3u) << name;
        for (const Line& l : lines) {
            EXPECT_GE(l.rect.x, 0) << name;
            EXPECT_GE(l.rect.y, 0) << name;
            // For the turned page this holds only if width() is the width as shown: its first line
            // reaches about x 724, beyond the 612 of the unturned page.
            EXPECT_LE(l.rect.maxX(), page.width()) << name;
            EXPECT_LE(l.rect.maxY(), page.height()) << name;
        }
        EXPECT_TRUE(PdfTextLayout::paragraphs(document.page(1)).empty()) << name;
    }

    // Upright, the lines run across the page from the top.
    const PdfDocument upright = DocumentEngine::openPDF(dir / "text.pdf");
    const std::vector<Line> lines = PdfTextLayout::lines(upright.page(0));
    EXPECT_GT(lines[0].rect.width, lines[0].rect.height);
    // The text is drawn 80 points below the top edge and rises about 12 above that point, so its
    // top lies near 724. The tolerance of 3 allows for the font's real height.
    EXPECT_NEAR(lines[0].rect.maxY(), 792 - 80 + 12, 3);
    const std::vector<Paragraph> paragraphs = PdfTextLayout::paragraphs(upright.page(0));
    // The first two lines are close enough to join, while the one drawn at 160 is far below them
    // and starts a new paragraph.
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_EQ(paragraphs[0].text, "The first paragraph runs over two lines of text.");
    EXPECT_EQ(paragraphs[1].text, "A second paragraph after a gap.");
    EXPECT_EQ(paragraphs[0].top, lines[0].rect.maxY());

    // Turned a quarter clockwise, they run down the page from its right edge.
    const PdfDocument turned = DocumentEngine::openPDF(dir / "turned.pdf");
    const Line first = PdfTextLayout::lines(turned.page(0))[0];
    EXPECT_GT(first.rect.height, first.rect.width);
    // A clockwise quarter turn makes the top edge the right one. The distance from the top becomes
    // the distance from the right, so the same 724 is now expected in x.
    EXPECT_NEAR(first.rect.maxX(), 792 - 80 + 12, 3);
}

}  // namespace
}  // namespace tamarindle

/*
 * Tests the DOCX builder at three levels: the XML of single paragraphs, the whole package in
 * memory, and the file written to disk. DocxPackage::build turns blocks and a page size into parts
 * and media, and part() picks out one part for comparison with literal XML. The writer tests then
 * run writeDOCX, which packs through zip, and look at the result with zipinfo and unzip, or as a
 * PDF rendered by a word processor. They also check what is left in the work folder after success
 * and after failure, so they look at it before running commands that write there.
 */
#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/ProcessCancellation.h"
#include "engines/document/docx/DocxPackage.h"
#include "tests/engines/document/DocumentFixtures.h"
#include "tests/support/ScopedEnvironment.h"

namespace tamarindle {
namespace {

using namespace std::string_literals;
using test::commandOutput;
using test::quoted;
using test::readFile;
using test::TempDir;

// A plain pointer, so adding a literal to it needs a std::string on the right. That is why the
// expected texts end in an s suffix, which applies to all the adjacent literals joined before it.
constexpr const char* declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

std::string part(const DocxPackage& package, const std::string& path) {
    for (const auto& file : package.parts) {
        if (file.path == path) return file.bytes;
    }
    // A missing part is recorded as a failure without stopping the test; the empty result then
    // shows up in the caller's comparison too.
    ADD_FAILURE() << "no part " << path;
    return {};
}

TEST(DocxParagraph, WritesRunsBreaksTabsAndDirection) {
    struct Case {
        std::string text, xml;
    };
    // Empty text gives a paragraph without a run, and a trailing tab gives no empty text element
    // after it. A lone control character is dropped but still leaves a run with an empty text
    // element. In the Hebrew case the digits come first, yet the paragraph gets w:bidi and its run
    // w:rtl, because the first letter decides.
    for (const Case& c : std::vector<Case>{
             {"", "<w:p></w:p>"},
             {"a\tb", R"(<w:p><w:r><w:t xml:space="preserve">a</w:t><w:tab/><w:t xml:space="preserve">b</w:t></w:r></w:p>)"},
             {"a\t", R"(<w:p><w:r><w:t xml:space="preserve">a</w:t><w:tab/></w:r></w:p>)"},
             {"\n", "<w:p><w:r><w:br/></w:r></w:p>"},
             {"x\ny", R"(<w:p><w:r><w:t xml:space="preserve">x</w:t><w:br/><w:t xml:space="preserve">y</w:t></w:r></w:p>)"},
             {"\x01", R"(<w:p><w:r><w:t xml:space="preserve"/></w:r></w:p>)"},
             {"12 שלום",
              R"(<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t xml:space="preserve">12 שלום</w:t></w:r></w:p>)"},
         }) {
        EXPECT_EQ(DocxPackage::paragraphXML(c.text), c.xml) << testing::PrintToString(c.text);
    }
}

TEST(DocxParagraph, EscapesAndDecidesDirectionByTheFirstLetter) {
    // The apostrophe stays as it is. Of the control characters, tab, line feed, carriage return
    // and U+0085 are kept, while 0x01, 0x1F, 0x7F, U+0086 and the noncharacter U+FFFE are dropped.
    EXPECT_EQ(DocxPackage::escapeXML("<a & \"b\" 'c'>\x01\x1F\t\n\r\x7F\xC2\x85\xC2\x86\xEF\xBF\xBE!"),
              "&lt;a &amp; &quot;b&quot; 'c'&gt;\t\n\r\xC2\x85!");
    // Digits, the comma and the space do not settle the direction; the first letter is Arabic.
    EXPECT_TRUE(DocxPackage::isRightToLeft("12, مرحبا"));
    EXPECT_TRUE(DocxPackage::isRightToLeft("\xEF\xAD\x8F"));  // a Hebrew presentation form
    // The Latin letter comes first, so the Hebrew after it changes nothing. Text without a letter,
    // as in the next two lines, counts as left to right.
    EXPECT_FALSE(DocxPackage::isRightToLeft("a שלום"));
    EXPECT_FALSE(DocxPackage::isRightToLeft("123 !"));
    EXPECT_FALSE(DocxPackage::isRightToLeft(""));
}

TEST(DocxPackage, WritesTheSamplesPartsByteForByte) {
    // The pictures test both sizing limits: 936 points is twice the room a Letter page leaves, and
    // a width of 0 must still give a usable extent.
    const std::vector<DOCXBlock> blocks{
        DOCXParagraph{"Hello & <world>"},
        DOCXPageBreak{},
        DOCXPicture{{1, 2, 3}, "png", 936, 200},
        DOCXPicture{{4, 5}, "jpeg", 0, 10},
    };
    const DocxPackage package = DocxPackage::build(blocks, PageSize::letter);

    // Each picture format in use gets a Default entry by extension, whereas the document and
    // styles parts are named one by one because plain "xml" maps to a generic type.
    EXPECT_EQ(part(package, "[Content_Types].xml"),
              declaration +
                  R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                  R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                  R"(<Default Extension="xml" ContentType="application/xml"/>)"
                  R"(<Default Extension="png" ContentType="image/png"/>)"
                  R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)"
                  R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
                  R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
                  R"(</Types>)"s);
    EXPECT_EQ(part(package, "_rels/.rels"),
              declaration +
                  R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                  R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
                  R"(</Relationships>)"s);
    // Sizes are in half-points and spacing in twentieths of a point: 22 means 11 pt text and 120
    // means 6 pt after a paragraph. A line value of 264 is 1.1 lines, as 240 is a single one.
    EXPECT_EQ(part(package, "word/styles.xml"),
              declaration +
                  R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
                  R"(<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr></w:rPrDefault>)"
                  R"(<w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="264" w:lineRule="auto"/></w:pPr></w:pPrDefault>)"
                  R"(</w:docDefaults>)"
                  R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
                  R"(</w:styles>)"s);
    // rId1 belongs to the styles, so picture n gets rId(n + 1) and the file name image n. The
    // count covers pictures alone: the first is the third block but becomes image1.
    EXPECT_EQ(part(package, "word/_rels/document.xml.rels"),
              declaration +
                  R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                  R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
                  R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>)"
                  R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image2.jpeg"/>)"
                  R"(</Relationships>)"s);

    // Letter: 612 x 792 with 72-point margins leaves 468 x 648 for pictures,
    // so the 936-point picture shrinks by half.
    const auto drawing = [](const std::string& n, const std::string& rid, const std::string& file,
                            const std::string& cx, const std::string& cy) {
        // The size appears twice, in wp:extent and in a:ext, and both must carry the same numbers.
        // n fills the ids and the visible name, while rid ties the picture to its line in the
        // relationships part.
        return R"(<w:p><w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0">)"
               R"(<wp:extent cx=")" + cx + R"(" cy=")" + cy + R"("/>)"
               R"(<wp:effectExtent l="0" t="0" r="0" b="0"/>)"
               R"(<wp:docPr id=")" + n + R"(" name="Picture )" + n + R"("/>)"
               R"(<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>)"
               R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
               R"(<pic:pic><pic:nvPicPr><pic:cNvPr id=")" + n + R"(" name=")" + file + R"("/>)"
               R"(<pic:cNvPicPr><a:picLocks noChangeAspect="1"/></pic:cNvPicPr></pic:nvPicPr>)"
               R"(<pic:blipFill><a:blip r:embed=")" + rid + R"("/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
               R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx=")" + cx + R"(" cy=")" + cy + R"("/></a:xfrm>)"
               R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>)"
               R"(</wp:inline></w:drawing></w:r></w:p>)";
    };
    // Extents are in EMU, 12700 to the point: 936 x 200 halves to 468 x 100, giving 5943600 and
    // 1270000. The second picture's zero width becomes 1 EMU, and its height of 10 points is
    // 127000. Page measures are in twentieths of a point, so 612 is 12240 and the 72-point margin
    // is 1440.
    EXPECT_EQ(part(package, "word/document.xml"),
              declaration +
                  R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
                  R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
                  R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
                  R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
                  R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body>)"
                  R"(<w:p><w:r><w:t xml:space="preserve">Hello &amp; &lt;world&gt;</w:t></w:r></w:p>)"
                  R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)"s +
                  drawing("1", "rId2", "image1.png", "5943600", "1270000") +
                  drawing("2", "rId3", "image2.jpeg", "1", "127000") +
                  R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/>)"
                  R"(<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/>)"
                  R"(</w:sectPr></w:body></w:document>)");

    // Fatal on a wrong count, because media[0] is read next.
    ASSERT_EQ(package.media.size(), 2u);
    EXPECT_EQ(package.media[0].path, "word/media/image1.png");
    EXPECT_EQ(package.media[0].bytes, "\x01\x02\x03"s);
    // The content types come first, then the media, then the remaining parts.
    EXPECT_EQ(package.zipOrder(),
              (std::vector<std::string>{"[Content_Types].xml", "word/media/image1.png", "word/media/image2.jpeg",
                                        "_rels/.rels", "word/document.xml", "word/styles.xml",
                                        "word/_rels/document.xml.rels"}));
}

TEST(DocxPackage, ClampsThePageAndSizesMargins) {
    struct Case {
        PageSize page;
        std::string sectionProperties;
    };
    // Sides are held between 72 and 1584 points: 2000 becomes 1584 (31680 twentieths) and 50
    // becomes 72 (1440). The margin is an eighth of the shorter side, at most 72 points: 500 / 8 =
    // 62.5 gives 1250 and 72 / 8 = 9 gives 180, while A4 reaches the cap. A page wider than it is
    // high is marked landscape.
    for (const Case& c : std::vector<Case>{
             {{2000, 500}, R"(<w:pgSz w:w="31680" w:h="10000" w:orient="landscape"/><w:pgMar w:top="1250" w:right="1250" w:bottom="1250" w:left="1250")"},
             {{50, 50}, R"(<w:pgSz w:w="1440" w:h="1440"/><w:pgMar w:top="180" w:right="180" w:bottom="180" w:left="180")"},
             {PageSize::a4, R"(<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440")"},
         }) {
        const std::string document = part(DocxPackage::build({}, c.page), "word/document.xml");
        // With no blocks, the section properties follow the body tag directly. The expected text
        // stops after the left margin, so the header and footer distances are not compared here.
        EXPECT_NE(document.find("<w:body><w:sectPr>" + c.sectionProperties), std::string::npos) << document;
    }
    // On a 50-point page (72 after clamping, 54 inside the margins) a picture
    // keeps its aspect.
    const std::string document =
        part(DocxPackage::build({DOCXPicture{{}, "png", 10, 108}}, {50, 50}), "word/document.xml");
    // The height sets the scale: 108 points must fit 54, so 10 x 108 becomes 5 x 54, which is
    // 63500 x 685800 EMU.
    EXPECT_NE(document.find(R"(<wp:extent cx="63500" cy="685800"/>)"), std::string::npos) << document;
}

// Holds no picture, so the packed file has just the five XML parts.
std::vector<DOCXBlock> sampleBlocks() {
    return {DOCXParagraph{"Tamarindle writes documents"}, DOCXPageBreak{}, DOCXParagraph{"second page\tafter a tab"}};
}

TEST(DocxWriter, PacksThePackageWithZip) {
    TempDir dir;
    const auto output = dir / "out.docx";
    // zip would read these as options: the package must come out unencrypted.
    {
        // zip takes extra options from these variables, and -P would encrypt the entries. The
        // objects live for this block alone, around the one call under test.
        const test::ScopedEnvironment zip("ZIP", "-P secret");
        const test::ScopedEnvironment zipOptions("ZIPOPT", "-P secret");
        DocxPackage::writeDOCX(sampleBlocks(), output, EngineRunner(dir.path()), dir.path(), PageSize::a4);
    }

    // Only the output is left in the workspace.
    std::vector<std::string> names;
    // Has to run before the first commandOutput call, which puts its own file into the same
    // folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"out.docx"});

    // zipinfo -1 prints bare names in archive order, so this checks the order as well as the set
    // of parts.
    const std::string listing = commandOutput("zipinfo -1 " + quoted(output), dir);
    EXPECT_EQ(listing, "[Content_Types].xml\n_rels/.rels\nword/document.xml\nword/styles.xml\n"
                       "word/_rels/document.xml.rels\n");
    const std::string zipinfo = commandOutput("zipinfo -v " + quoted(output), dir);
    EXPECT_NE(zipinfo.find("status:                           not encrypted"), std::string::npos) << zipinfo;
    // The run of spaces belongs to the search text: it keeps "not encrypted" from matching, so a
    // hit would mean that some entry is encrypted.
    EXPECT_EQ(zipinfo.find("status:                           encrypted"), std::string::npos) << zipinfo;
    // The packed document must equal, byte for byte, what build() gives for the same blocks and
    // page.
    EXPECT_EQ(commandOutput("unzip -p " + quoted(output) + " word/document.xml", dir),
              part(DocxPackage::build(sampleBlocks(), PageSize::a4), "word/document.xml"));
}

TEST(DocxWriter, FailsWithoutLeavingThePackageFolder) {
    TempDir dir;
    const auto cancellation = ProcessCancellation::create();
    // Cancelled before the runner is made, so the failure does not depend on timing.
    cancellation->cancel();
    try {
        DocxPackage::writeDOCX(sampleBlocks(), dir / "out.docx", EngineRunner(dir.path(), cancellation), dir.path(),
                               PageSize::a4);
        FAIL();
    } catch (const ConversionFailure& failure) {
        EXPECT_TRUE(failure.isCancelled());
    }
    // Covers both leftovers at once: neither the output nor the folder the parts were laid out in
    // may remain.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // An output path that is already taken must make the call fail and leave the old content as it
    // was.
    dir.write("taken.docx", "x");
    EXPECT_THROW(DocxPackage::writeDOCX(sampleBlocks(), dir / "taken.docx", EngineRunner(dir.path()), dir.path(),
                                        PageSize::a4),
                 ConversionFailure);
    EXPECT_EQ(readFile(dir / "taken.docx"), "x");

    // zip would write "package.zip" for a name without an extension.
    try {
        DocxPackage::writeDOCX(sampleBlocks(), dir / "package", EngineRunner(dir.path()), dir.path(), PageSize::a4);
        FAIL();
    } catch (const ConversionFailure& failure) {
        // The call must report an engine failure rather than succeed with the archive under
        // another name.
        EXPECT_EQ(failure.kind(), ConversionFailure::Kind::engine);
    }
    // Looks for this one name instead of an empty folder, since taken.docx from the step above is
    // still there.
    EXPECT_FALSE(std::filesystem::exists(dir / "package.zip"));
}

TEST(DocxWriter, OpensInAWordProcessor) {
    TempDir dir;
    const auto output = dir / "out.docx";
    DocxPackage::writeDOCX(sampleBlocks(), output, EngineRunner(dir.path()), dir.path(), PageSize::letter);
    // Goes through two programs: the word processor turns the document into a PDF, and pdftotext
    // prints its text to standard output because of the final "-".
    const std::string text = commandOutput("pdftotext " + quoted(test::wordProcessorPdf(output, dir)) + " -", dir);
    EXPECT_NE(text.find("Tamarindle writes documents"), std::string::npos) << text;
    EXPECT_NE(text.find("second page"), std::string::npos) << text;
    // pdftotext ends each page with a form feed, so different first and last positions mean at
    // least two pages. With one form feed the positions are equal, and with none both are npos, so
    // either way the check fails.
    EXPECT_NE(text.find('\f'), text.rfind('\f')) << "the page break gives two pages";
}

}  // namespace
}  // namespace tamarindle

/*
 * Runs PDFTools::split and PDFTools::merge on small generated PDFs and checks what they write,
 * report and leave behind. The results are read back with qpdf and the poppler command line tools
 * rather than with PDFTools itself. Links and outlines are reduced to plain values that can be
 * compared in one expectation. Page numbers come in two kinds: linksOf counts from 0, while the
 * fixtures' link attributes, the outline summary and pageText count from 1. The last test also
 * lowers a limit of the whole process and must put it back before other code runs.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <nlohmann/json.hpp>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "core/ProgressScope.h"
#include "engines/document/PDFTools.h"
#include "platform/pdf/QpdfFile.h"
#include "tests/engines/document/PdfFixtures.h"
#include "tests/engines/document/PdfToolFixtures.h"
#include "tests/support/FailureOf.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::commandOutput;
using test::quoted;
using test::TempDir;

// What a page's links lead to, as qpdf reads them: a page index (from 0) for
// each link inside the file, -1 for one whose page is gone, and the web
// addresses.
struct PageLinks {
    // Holds one entry per link, in the order of the page's annotations, so two links to the same
    // page appear twice.
    std::vector<int> pages;
    std::vector<std::string> uris;
    friend bool operator==(const PageLinks&, const PageLinks&) = default;
};

// Lets GoogleTest print a readable value when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const PageLinks& links) {
    out << "pages [";
    for (const int page : links.pages) out << ' ' << page;
    out << " ] uris [";
    for (const std::string& uri : links.uris) out << ' ' << uri;
    return out << " ]";
}

// Returns one entry per page in page order, with an empty PageLinks for a page without links.
// Comparing the whole vector therefore checks the page count as well.
std::vector<PageLinks> linksOf(const fs::path& file) {
    const std::unique_ptr<QPDF> pdf = openQpdf(file);
    // The outline helper is used here for its lookup of named destinations, not for the outline.
    // It refers to the document, so pdf has to outlive it.
    QPDFOutlineDocumentHelper names(*pdf);
    std::vector<PageLinks> all;
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(*pdf).getAllPages()) {
        PageLinks links;
        for (QPDFAnnotationObjectHelper annotation : page.getAnnotations("/Link")) {
            QPDFObjectHandle object = annotation.getObjectHandle();
            QPDFObjectHandle dest = object.getKey("/Dest");
            QPDFObjectHandle action = object.getKey("/A");
            // A link can name its target directly in /Dest or through a GoTo action. The action's
            // /D is moved into dest so that both forms take the same path below; an existing /Dest
            // wins.
            if (dest.isNull() && action.isDictionary() && action.getKey("/S").getName() == "/GoTo")
                dest = action.getKey("/D");
            // A destination can be a name or a string, depending on which of the two PDF name
            // tables holds it. A name that resolves to nothing leaves dest without an array, so
            // that link is listed neither as a page nor as an address.
            if (dest.isName() || dest.isString()) dest = names.resolveNamedDest(dest);
            if (dest.isArray()) {
                QPDFObjectHandle target = dest.getArrayItem(0);
                // The first item of a destination array is a reference to the page object. A
                // direct value there, such as null, refers to no page and gives -1.
                links.pages.push_back(target.isIndirect() ? pdf->findPage(target.getObjGen()) : -1);
            } else if (action.isDictionary() && action.getKey("/S").getName() == "/URI") {
                links.uris.push_back(action.getKey("/URI").getStringValue());
            }
        }
        all.push_back(links);
    }
    return all;
}

// pdfinfo's "Key: value" lines.
std::map<std::string, std::string> infoOf(const fs::path& file, const TempDir& dir) {
    std::map<std::string, std::string> info;
    const std::string text = commandOutput("pdfinfo " + quoted(file), dir);
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a final newline, find returns npos and the minimum becomes the text's size, so
        // the last line is still read. The next start then lies past the end and stops the loop.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        // The first colon ends the key, so a value with colons of its own, such as a time, stays
        // whole.
        if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
            const std::size_t value = line.find_first_not_of(' ', colon + 1);
            // A key with nothing after it is stored as an empty string. The tests can thus tell an
            // empty attribute (count 1) from one that is absent (count 0).
            info[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
        }
        start = end + 1;
    }
    return info;
}

// The page counts from 1, as in pdftotext. Giving it as both first and last page limits the output
// to that page, and the final dash sends the text to standard output.
std::string pageText(const fs::path& file, int page, const TempDir& dir) {
    const std::string number = formatInteger(page);
    return commandOutput("pdftotext -f " + number + " -l " + number + " " + quoted(file) + " -", dir);
}

// qpdf's structural check passes, and poppler draws every page without
// complaining about a link.
void expectSound(const fs::path& file, const TempDir& dir) {
    // qpdf exits with 0 only if it finds neither errors nor warnings, so a mere warning fails this
    // too.
    EXPECT_EQ(test::runShell("qpdf --check " + quoted(file) + " > /dev/null"), 0) << file;
    // Poppler writes its complaints to standard error, hence the redirection. At 9 dots per inch
    // the drawings are tiny, about 77 by 99 pixels for a Letter page, which is enough because the
    // images are not looked at.
    const std::string complaints =
        commandOutput("pdftoppm -r 9 -png " + quoted(file) + " " + quoted(dir / "drawn") + " 2>&1", dir);
    EXPECT_EQ(complaints.find("Bad annotation destination"), std::string::npos) << complaints;
}

// qpdf's JSON outline items as "title@page", with the open state of items
// that have children and the children in brackets.
std::string outlineSummary(const nlohmann::json& items) {
    std::string summary;
    for (const nlohmann::json& item : items) {
        if (!summary.empty()) summary += ", ";
        summary += item["title"].get<std::string>();
        // An item that leads to no page, such as a web link, has null here and is written as its
        // title alone.
        if (!item["destpageposfrom1"].is_null()) summary += "@" + item["destpageposfrom1"].dump();
        if (!item["kids"].empty()) {
            summary += item["open"].get<bool>() ? " open [" : " closed [";
            // The recursion writes the children in the same form, for example "Chapter@4 open
            // [Section@5]".
            summary += outlineSummary(item["kids"]) + "]";
        }
    }
    return summary;
}

// The web address of the first outline item of that title, anywhere in the
// outline.
std::string webLinkOf(const fs::path& file, const std::string& title) {
    const std::unique_ptr<QPDF> pdf = openQpdf(file);
    QPDFOutlineDocumentHelper outline(*pdf);
    std::vector<QPDFOutlineObjectHelper> items = outline.getTopLevelOutlines();
    // The vector serves as a stack: items are taken from its back and their kids pushed on top, so
    // the search runs from the last entry backwards and goes down into an item's kids before it
    // reaches the earlier siblings.
    while (!items.empty()) {
        QPDFOutlineObjectHelper item = items.back();
        items.pop_back();
        if (item.getTitle() == title) {
            QPDFObjectHandle action = item.getObjectHandle().getKey("/A");
            // An item without an action gives an empty string, which keeps it apart from the "(no
            // item)" returned when the title is not found.
            return action.isDictionary() ? action.getKey("/URI").getUTF8Value() : "";
        }
        for (QPDFOutlineObjectHelper kid : item.getKids()) items.push_back(kid);
    }
    return "(no item)";
}

// Title, author, subject and keywords are expected in the split pages. The creator is set so that
// its absence there proves something.
const std::map<cairo_pdf_metadata_t, std::string> sourceAttributes{
    {CAIRO_PDF_METADATA_TITLE, "Quarterly Report"},
    {CAIRO_PDF_METADATA_AUTHOR, "Ana Ferreira"},
    {CAIRO_PDF_METADATA_SUBJECT, "Sales"},
    {CAIRO_PDF_METADATA_KEYWORDS, "north, south"},
    {CAIRO_PDF_METADATA_CREATOR, "Report Maker"},
};

TEST(PDFToolsSplit, WritesEachPageWithItsOwnLinksAndTheCarriedAttributes) {
    TempDir dir;
    const fs::path source = dir / "report.pdf";
    test::makeToolPdf(source, {.pages = {{"First page", {"dest='three'", "uri='https://example.com/a'"}},
                                         {"Second page", {"page=2 pos=[72 300]", "dest='end'"}},
                                         {"Third page", {"page=1 pos=[72 100]"}, {"three"}},
                                         {"Fourth page", {}, {"end"}}},
                               .metadata = sourceAttributes});
    // Checks the fixture before splitting, since the later expectations would mean little if the
    // source lacked these links. On the second page, page=2 is index 1 (the page itself) and 'end'
    // is index 3.
    ASSERT_EQ(linksOf(source), (std::vector<PageLinks>{{{2}, {"https://example.com/a"}}, {{1, 3}, {}}, {{0}, {}}, {}}));
    std::vector<double> reported;
    const ProgressScope progress([&](double value) { reported.push_back(value); });

    const std::vector<std::string> notices = PDFTools::split(source, dir / "pages", EngineRunner(), progress);

    // Three links lose their page here: the first page's 'three', the second page's 'end' and the
    // third page's link back. The notice still comes once for the whole file.
    EXPECT_EQ(notices, std::vector<std::string>{std::string(PDFTools::linksRemovedNotice)});
    EXPECT_EQ(reported, (std::vector<double>{0.25, 0.5, 0.75, 1}));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "pages")) names.push_back(entry.path().filename());
    // A directory is listed in no fixed order. The zero-padded numbers make the order of names the
    // order of pages, so names[i] is source page i + 1.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"Page 001.pdf", "Page 002.pdf", "Page 003.pdf", "Page 004.pdf"}));

    // Web links stay. The second page's link to itself moves from index 1 to 0, because its page
    // is now the only one in the file.
    const std::vector<PageLinks> expectedLinks{{{}, {"https://example.com/a"}}, {{0}, {}}, {}, {}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        const fs::path page = dir / "pages" / names[i];
        expectSound(page, dir);
        const auto info = infoOf(page, dir);
        EXPECT_EQ(info.at("Pages"), "1");
        EXPECT_EQ(info.at("Title"), "Quarterly Report");
        EXPECT_EQ(info.at("Author"), "Ana Ferreira");
        EXPECT_EQ(info.at("Subject"), "Sales");
        EXPECT_EQ(info.at("Keywords"), "north, south");
        EXPECT_EQ(info.count("Creator"), 0u);
        EXPECT_EQ(info.count("Producer"), 0u);
        EXPECT_EQ(pageText(page, 1, dir), pageText(source, i + 1, dir));
        EXPECT_EQ(linksOf(page), std::vector<PageLinks>{expectedLinks[i]});
    }
}


// A: three pages, a link forward by name and one back, no outline. B: two
// pages, the same kinds of links, and an outline with an open and a closed
// entry, one below another and a web link.
void makeMergeSources(const TempDir& dir) {
    // The two sources differ on purpose: a subject exists only in B and an outline only in B,
    // which shows what merging takes from the first file and what it gathers from both.
    test::makeToolPdf(dir / "A.pdf", {.pages = {{"A one", {"dest='a3'"}}, {"A two"}, {"A three", {"page=1"}, {"a3"}}},
                                      .metadata = {{CAIRO_PDF_METADATA_TITLE, "First"},
                                                   {CAIRO_PDF_METADATA_AUTHOR, "Ana Ferreira"},
                                                   {CAIRO_PDF_METADATA_CREATOR, "Report Maker"}}});
    // The first number of an outline entry is its parent's position in this list, or -1 at the top
    // level: "Inside" has 2 and so lies below "Closed part". The last value tells whether the
    // entry is open.
    test::makeToolPdf(dir / "B.pdf",
                      {.pages = {{"B one", {"dest='b2'"}}, {"B two", {"page=1 pos=[72 100]"}, {"b2"}}},
                       .outline = {{-1, "Chapter", "page=1 pos=[0 0]", true},
                                   {0, "Section", "page=2 pos=[72 400]", false},
                                   {-1, "Closed part", "dest='b2'", false},
                                   {2, "Inside", "page=1 pos=[10 20]", false},
                                   {-1, "Web", "uri='https://example.com/b'", false}},
                       .metadata = {{CAIRO_PDF_METADATA_TITLE, "Second"},
                                    {CAIRO_PDF_METADATA_SUBJECT, "Other"}}});
}

TEST(PDFToolsMerge, JoinsThePagesWithTheirLinksOutlinesAndTheFirstAttributes) {
    TempDir dir;
    makeMergeSources(dir);
    std::vector<double> reported;
    const ProgressScope progress([&](double value) { reported.push_back(value); });

    PDFTools::merge({dir / "A.pdf", dir / "B.pdf"}, dir / "merged.pdf", EngineRunner(), progress);

    const fs::path merged = dir / "merged.pdf";
    expectSound(merged, dir);
    const auto info = infoOf(merged, dir);
    EXPECT_EQ(info.at("Pages"), "5");
    EXPECT_EQ(info.at("Title"), "First");
    EXPECT_EQ(info.at("Author"), "Ana Ferreira");
    // B has a subject but A has none: a gap in the first file's attributes is not filled from a
    // later one.
    EXPECT_EQ(info.count("Subject"), 0u);
    EXPECT_EQ(info.count("Creator"), 0u);
    for (int page = 1; page <= 5; ++page) {
        const fs::path source = dir / (page <= 3 ? "A.pdf" : "B.pdf");
        // Merged page 4 is page 1 of B, as the three pages of A come first.
        EXPECT_EQ(pageText(merged, page, dir), pageText(source, page <= 3 ? page : page - 3, dir)) << page;
    }
    // B's links move by A's three pages: its link from index 0 to 1 becomes one from 3 to 4, and
    // the link back leads from 4 to 3.
    EXPECT_EQ(linksOf(merged), (std::vector<PageLinks>{{{2}, {}}, {}, {{0}, {}}, {{4}, {}}, {{3}, {}}}));
    // Two sources give steps of a third, and the final 1 is not among the reported values.
    EXPECT_EQ(reported, (std::vector<double>{1.0 / 3, 2.0 / 3}));

    const nlohmann::json outlines =
        nlohmann::json::parse(commandOutput("qpdf --json --json-key=outlines " + quoted(merged), dir))["outlines"];
    // Each source gets a top entry named after its file without the extension, leading to its
    // first page. B's own outline hangs below its closed entry with the pages moved by 3 and the
    // open states kept.
    EXPECT_EQ(outlineSummary(outlines),
              "A@1, B@4 closed [Chapter@4 open [Section@5], Closed part@5 closed [Inside@4], Web]");
    EXPECT_EQ(webLinkOf(merged, "Web"), "https://example.com/b");
}

TEST(PDFToolsMerge, WithoutOutlinesMovesEachCopysLinksToItsOwnPages) {
    TempDir dir;
    makeMergeSources(dir);
    std::vector<double> reported;
    const ProgressScope progress([&](double value) { reported.push_back(value); });

    PDFTools::merge({dir / "A.pdf", dir / "A.pdf", dir / "A.pdf"}, dir / "merged.pdf", EngineRunner(), progress);

    expectSound(dir / "merged.pdf", dir);
    // The three copies define the same name 'a3', yet each link has to reach its own copy: 2, then
    // 2 + 3 = 5, then 2 + 6 = 8.
    EXPECT_EQ(linksOf(dir / "merged.pdf"), (std::vector<PageLinks>{{{2}, {}}, {}, {{0}, {}}, {{5}, {}}, {}, {{3}, {}},
                                                                    {{8}, {}}, {}, {{6}, {}}}));
    const nlohmann::json document =
        nlohmann::json::parse(commandOutput("qpdf --json --json-key=outlines " + quoted(dir / "merged.pdf"), dir));
    // When no source has an outline, no entries are made for the files either, unlike the merge of
    // A and B, where A got one.
    EXPECT_TRUE(document["outlines"].empty());
    EXPECT_EQ(reported, (std::vector<double>{0.25, 0.5, 0.75}));
}

TEST(PDFTools, SplitAndMergeStopWhenTheJobIsCancelled) {
    TempDir dir;
    makeMergeSources(dir);
    const auto cancellation = ProcessCancellation::create();
    // Cancelled before any work starts, so both calls below have to notice it by themselves.
    cancellation->cancel();
    const EngineRunner runner(std::nullopt, cancellation);
    EXPECT_TRUE(test::failureOf([&] {
                    PDFTools::split(dir / "A.pdf", dir / "pages", runner, ProgressScope::silent());
                }).isCancelled());
    // is_empty throws for a missing path, so this expects the folder to exist but to hold no page.
    EXPECT_TRUE(fs::is_empty(dir / "pages"));
    EXPECT_TRUE(test::failureOf([&] {
                    PDFTools::merge({dir / "A.pdf", dir / "B.pdf"}, dir / "merged.pdf", runner,
                                    ProgressScope::silent());
                }).isCancelled());
    EXPECT_FALSE(fs::exists(dir / "merged.pdf"));
}

// Each source is read into memory, or, beyond the memory it may take,
// through a file opened only while it is read: 300 sources merge under a
// limit of 128 open descriptors either way, and so do sources that only
// partly fit.
TEST(PDFToolsMerge, HoldsNoDescriptorPerSource) {
    TempDir dir;
    test::makeToolPdf(dir / "one.pdf", {.pages = {{"One page"}}});
    const std::vector<fs::path> sources(300, dir / "one.pdf");
    const std::size_t size = fs::file_size(dir / "one.pdf");
    // The three rounds use the default budget, none at all, and 100 file sizes, which is a third
    // of what the 300 sources add up to.
    for (const std::size_t budget : {PDFTools::mergeMemoryBudget, std::size_t{0}, 100 * size}) {
        SCOPED_TRACE(budget);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit lowered = saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged
        // process can raise the soft one again.
        lowered.rlim_cur = 128;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        try {
            PDFTools::merge(sources, dir / "merged.pdf", EngineRunner(), ProgressScope::silent(), budget);
        } catch (...) {
            // The limit holds for the whole process, so it is restored on the failing path too;
            // otherwise later tests would run with 128 descriptors.
            setrlimit(RLIMIT_NOFILE, &saved);
            throw;
        }
        setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(infoOf(dir / "merged.pdf", dir).at("Pages"), "300");
        // Removed so that the next round cannot pass on the file left by this one.
        fs::remove(dir / "merged.pdf");
    }
}

}  // namespace
}  // namespace tamarindle

/*
 * Runs four PDF tools over the same difficult sources: locked, damaged, empty, owner-encrypted,
 * deeply nested and in need of repair. The sources are built in a temporary directory, some by
 * helpers and some written out byte by byte here, and go through one table of tool calls with a
 * shared signature. Outputs are judged with the qpdf and pdftotext commands rather than by the
 * tools' own word. The last test calls merge, compress and their output check directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/ProgressScope.h"
#include "engines/document/DocumentEngine.h"
#include "engines/document/PDFTools.h"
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

// A tool run on one source (after a readable one, for merge), writing what
// it writes at `output`.
struct Tool {
    const char* name;
    // Merge alone reads `good`; the others ignore it, so one loop can drive all entries.
    std::function<void(const fs::path& good, const fs::path& source, const fs::path& output)> run;
};

const std::vector<Tool> tools{
    {"split",
     [](const fs::path&, const fs::path& source, const fs::path& output) {
         PDFTools::split(source, output, EngineRunner(), ProgressScope::silent());
     }},
    {"merge",
     [](const fs::path& good, const fs::path& source, const fs::path& output) {
         // The source under test comes second, so merge has already been given a readable file
         // when it meets the bad one.
         PDFTools::merge({good, source}, output, EngineRunner(), ProgressScope::silent());
     }},
    {"compress", [](const fs::path&, const fs::path& source,
                    const fs::path& output) { PDFTools::compress(source, output, false, EngineRunner()); }},
    {"clean", [](const fs::path&, const fs::path& source, const fs::path& output) { PDFTools::clean(source, output); }},
};

TEST(PDFToolsOpening, LockedDamagedAndEmptyFilesFailBeforeAnythingIsWritten) {
    TempDir dir;
    test::makeToolPdf(dir / "good.pdf", {.pages = {{"Readable"}}});
    test::encryptPdf(dir / "good.pdf", dir / "locked.pdf", "secret");
    // The header is right but no object, cross-reference table or trailer follows, so a look at
    // the first bytes alone would not reject it.
    dir.write("damaged.pdf", "%PDF-1.4\nthis is not a PDF at all\n");
    test::RawPdf empty;
    empty.write(dir / "empty.pdf");

    // Messages name the file at fault, so for merge they also show that the second source was
    // blamed and not good.pdf.
    const auto damaged = [](const std::string& name) {
        return ConversionFailure::invalid(name + " is damaged or isn’t a PDF Tamarindle can read.");
    };
    const ConversionFailure locked = ConversionFailure::failed(
        "locked.pdf is password-protected.",
        "Open it in a PDF viewer with its password, choose File > Export as PDF without encryption, then try again.");
    for (const Tool& tool : tools) {
        for (const auto& [file, expected] :
             std::vector<std::pair<std::string, ConversionFailure>>{
                 {"locked.pdf", locked},
                 {"damaged.pdf", damaged("damaged.pdf")},
                 {"empty.pdf", ConversionFailure::invalid("empty.pdf has no pages.")}}) {
            SCOPED_TRACE(std::string(tool.name) + " of " + file);
            // One path serves all rounds because each must leave nothing there; a tool that wrote
            // early would also spoil the rounds after it.
            const fs::path output = dir / "output";
            EXPECT_EQ(test::failureOf([&] { tool.run(dir / "good.pdf", dir / file, output); }), expected);
            EXPECT_FALSE(fs::exists(output));
        }
    }
}

TEST(PDFToolsOpening, AnOwnerPasswordAloneOpensAndTheOutputIsUnencrypted) {
    TempDir dir;
    test::makeToolPdf(dir / "good.pdf", {.pages = {{"Readable"}}});
    test::encryptPdf(dir / "good.pdf", dir / "owned.pdf", "");
    // Proves that the fixture really is encrypted; otherwise the check for an unencrypted output
    // below would pass without a tool having removed anything.
    ASSERT_NE(commandOutput("qpdf --show-encryption " + quoted(dir / "owned.pdf"), dir).find("R = 6"),
              std::string::npos);
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        const fs::path output = dir / (std::string(tool.name) + ".pdf");
        tool.run(dir / "good.pdf", dir / "owned.pdf", output);
        // A tool that makes a directory, as split does, is judged by its first page file, the
        // others by the file itself. The directory's name ends in .pdf too, so only its kind on
        // disk tells them apart.
        const fs::path written = fs::is_directory(output) ? output / "Page 001.pdf" : output;
        EXPECT_EQ(commandOutput("qpdf --show-encryption " + quoted(written), dir), "File is not encrypted\n");
        EXPECT_NE(commandOutput("pdftotext " + quoted(written) + " -", dir).find("Readable"), std::string::npos);
    }
}

// The bytes of a PDF whose objects are numbered in order from 1, the first
// being the catalog.
std::string pdfOf(const std::vector<std::string>& objects) {
    std::string bytes = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the first digit of its header.
        // Object 1 follows the nine bytes of the first line, at offset 9.
        offsets.push_back(bytes.size());
        bytes += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t table = bytes.size();
    // Entry 0 heads the list of free objects, hence one entry more than there are objects.
    bytes += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        const std::string digits = std::to_string(offset);
        // Entries are exactly 20 bytes, which lets readers jump to one by its number: offset 9
        // becomes "0000000009 00000 n " and a line feed. An offset may have ten digits at most, or
        // the padding count would wrap around.
        bytes += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    // /Size counts entry 0 as well, and startxref gives the offset of the word xref, saved before
    // the table was added.
    return bytes + "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
}

// The generation is fixed at 0, matching the headers and table entries pdfOf writes.
std::string ref(size_t number) { return std::to_string(number) + " 0 R"; }

// A page that shows `text`, below the page-tree node `parent`, drawn by the
// stream `contents`.
std::string textPage(size_t parent, size_t contents) {
    // Both numbers must be the places the node and the stream take in the list given to pdfOf,
    // counting from 1; nothing here checks them. Helvetica is a standard PDF font, so no font
    // program is embedded.
    return "<< /Type /Page /Parent " + ref(parent) + " /MediaBox [0 0 300 200] /Contents " + ref(contents) +
           " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>";
}

std::string textStream(const std::string& text) {
    // The text goes in unescaped, so a backslash or an unbalanced parenthesis in it would break
    // the string.
    const std::string content = "BT /F1 24 Tf 20 100 Td (" + text + ") Tj ET";
    // /Length covers the content only, not the line feed before endstream: "Deep" gives 35.
    return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// One page at the bottom of a chain of `depth` page-tree nodes.
std::string deepPageTree(int depth) {
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    // Needs a depth of at least 1, since the catalog points at object 2 as the root node. A depth
    // of 400 gives nodes 2 to 401, the page as 402 and its stream as 403.
    for (int level = 0; level < depth; ++level) {
        // The number this node gets once pushed. Its one child is whatever is pushed next: another
        // node or, after the last level, the page.
        const size_t self = objects.size() + 1;
        const std::string parent = level == 0 ? "" : " /Parent " + ref(self - 1);
        objects.push_back("<< /Type /Pages /Kids [" + ref(self + 1) + "] /Count 1" + parent + " >>");
    }
    const size_t page = objects.size() + 1;
    objects.push_back(textPage(page - 1, page + 1));
    objects.push_back(textStream("Deep"));
    return pdfOf(objects);
}

// Two pages with labels from a number tree, destinations in a name tree
// (both with an intermediate node), and an outline that names one of them.
std::string namedTrees() {
    // The references rely on list order: pages are objects 3 and 5, the destination tree is 7 over
    // 8, the label tree 9 over 10, the outline 11 with its item 12. Inserting an object means
    // renumbering those after it. The labels come out as "i" for the first page and "A-2" for the
    // second.
    return pdfOf({
        "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 7 0 R >> /PageLabels 9 0 R /Outlines 11 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        textPage(2, 4),
        textStream("First"),
        textPage(2, 6),
        textStream("Second"),
        "<< /Kids [8 0 R] >>",
        "<< /Limits [(first) (second)] /Names [(first) [3 0 R /Fit] (second) [5 0 R /Fit]] >>",
        "<< /Kids [10 0 R] >>",
        "<< /Limits [0 1] /Nums [0 << /S /r >> 1 << /P (A-) /S /D /St 2 >>] >>",
        "<< /Type /Outlines /First 12 0 R /Last 12 0 R /Count 1 >>",
        "<< /Title (Second) /Parent 11 0 R /Dest (second) >>",
    });
}

// Documents other readers open: every tool and every conversion takes them.
TEST(PDFToolsOpening, DeepPageTreesAndNameAndNumberTreesOpen) {
    TempDir dir;
    test::makeToolPdf(dir / "good.pdf", {.pages = {{"Readable"}}});
    dir.write("deep.pdf", deepPageTree(400));
    dir.write("trees.pdf", namedTrees());
    for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
             {"deep.pdf", "Deep"}, {"trees.pdf", "Second"}}) {
        for (const Tool& tool : tools) {
            SCOPED_TRACE(std::string(tool.name) + " of " + file);
            // File and tool both go into the name, so no run finds the output of an earlier one.
            const fs::path output = dir / (file + "-" + tool.name);
            EXPECT_EQ(test::failureMessage([&] { tool.run(dir / "good.pdf", dir / file, output); }), "(no failure)");
            const fs::path written = fs::is_directory(output) ? output / "Page 001.pdf" : output;
            EXPECT_TRUE(fs::exists(written));
        }
        for (const FileFormat target : {FileFormat::png, FileFormat::txt}) {
            SCOPED_TRACE(file + " to " + std::string(target.rawValue()));
            const fs::path output = dir / (file + "." + std::string(target.rawValue()));
            EXPECT_EQ(test::failureMessage([&] {
                          DocumentEngine{}.convert(dir / file, target, output, ConversionSettings{},
                                                   EngineRunner(dir.path()), dir.path());
                      }),
                      "(no failure)");
        }
        // In trees.pdf the word stands on page two, so finding it shows that text extraction went
        // past the first page.
        EXPECT_NE(test::readFile(dir / (file + ".txt")).find(text), std::string::npos);
    }
}

// The one-page document with its trailer damaged as `damage` says: "no
// size" drops /Size, which qpdf recovers by rebuilding the cross-reference
// table; "lost table" points startxref at nothing.
std::string damagedTrailer(const std::string& damage) {
    std::string bytes = pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               textPage(2, 4), textStream("Hello")});
    if (damage == "no size") {
        // Cuts from /Size up to the next slash, so "/Size 5 /Root 1 0 R" becomes "/Root 1 0 R".
        const std::size_t size = bytes.find("/Size ");
        bytes.erase(size, bytes.find('/', size + 1) - size);
    } else {
        const std::size_t start = bytes.rfind("startxref\n") + 10;
        // Offset 5 lies inside the %PDF-1.7 header, where no table can be. The objects and the
        // table keep their places, as only bytes after them change.
        bytes.replace(start, bytes.find('\n', start) - start, "5");
    }
    return bytes;
}

// qpdf reads such a file only by repairing it; what every tool writes from it
// opens without repair, or the tool fails.
TEST(PDFToolsOpening, ARecoveredTrailerGivesFilesThatOpenWithoutRepair) {
    TempDir dir;
    test::makeToolPdf(dir / "good.pdf", {.pages = {{"Readable"}}});
    for (const std::string damage : {"no size", "lost table"}) {
        dir.write("damaged.pdf", damagedTrailer(damage));
        // Exit status 3 is qpdf's for warnings without errors: the file is readable, but only with
        // repair. Status 0 or 2 would mean the damage is too slight or too great for this test.
        ASSERT_EQ(test::runShell("qpdf --check " + quoted(dir / "damaged.pdf") + " >/dev/null 2>&1"), 3);
        for (const Tool& tool : tools) {
            SCOPED_TRACE(std::string(tool.name) + " of a trailer with " + damage);
            const fs::path output = dir / (std::string(tool.name) + "-" + damage);
            tool.run(dir / "good.pdf", dir / "damaged.pdf", output);
            const fs::path written = fs::is_directory(output) ? output / "Page 001.pdf" : output;
            // qpdf prints this sentence only when it met neither errors nor warnings, so an output
            // that needs repair does not pass.
            EXPECT_NE(commandOutput("qpdf --check " + quoted(written), dir).find("No syntax or stream encoding errors"),
                      std::string::npos);
            EXPECT_NE(commandOutput("pdftotext " + quoted(written) + " -", dir).find("Hello"), std::string::npos);
        }
    }
}

TEST(PDFToolsOpening, AnOutputNoReaderOpensFailsTheTool) {
    TempDir dir;
    test::makeToolPdf(dir / "good.pdf", {.pages = {{"Readable"}, {"Second"}}});
    // A destination that takes every byte and keeps none: each write
    // succeeds, and the file reads back empty.
    const fs::path swallowed = "/dev/null";
    const ConversionFailure unsaved = ConversionFailure::engine("Unable to save the PDF.");
    // With no write reporting an error, merge can notice the loss only by reading its output back.
    EXPECT_EQ(test::failureOf([&] {
                  PDFTools::merge({dir / "good.pdf"}, swallowed, EngineRunner(), ProgressScope::silent());
              }),
              unsaved);
    EXPECT_EQ(test::failureOf([&] { PDFTools::compress(dir / "good.pdf", swallowed, false, EngineRunner()); }),
              ConversionFailure::engine("Unable to compress PDF."));

    // What the check asks: both readers open it without repair, with the
    // pages the tool wrote.
    const auto check = [&](const std::string& file, std::size_t pages) {
        return test::failureMessage([&] { PDFTools::checkWritten(dir / file, pages, unsaved); });
    };
    EXPECT_EQ(check("good.pdf", 2), "(no failure)");
    // The file is sound but holds one page more than claimed, so a wrong page count alone counts
    // as a failed save.
    EXPECT_EQ(check("good.pdf", 1), unsaved.message());
    // The page count of 1 passed below is right for this file, so it is the need for repair that
    // fails it.
    dir.write("lost-table.pdf", damagedTrailer("lost table"));
    EXPECT_EQ(check("lost-table.pdf", 1), unsaved.message());
    // Keeps just the first 400 bytes, losing the end of the file with its startxref.
    dir.write("cut.pdf", test::readFile(dir / "good.pdf").substr(0, 400));
    EXPECT_EQ(check("cut.pdf", 2), unsaved.message());
}

}  // namespace
}  // namespace tamarindle

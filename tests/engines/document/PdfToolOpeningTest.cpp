#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/ProgressScope.h"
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
    std::function<void(const fs::path& good, const fs::path& source, const fs::path& output)> run;
};

const std::vector<Tool> tools{
    {"split",
     [](const fs::path&, const fs::path& source, const fs::path& output) {
         PDFTools::split(source, output, EngineRunner(), ProgressScope::silent());
     }},
    {"merge",
     [](const fs::path& good, const fs::path& source, const fs::path& output) {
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
    dir.write("damaged.pdf", "%PDF-1.4\nthis is not a PDF at all\n");
    test::RawPdf empty;
    empty.write(dir / "empty.pdf");

    const auto damaged = [](const std::string& name) {
        return ConversionFailure::invalid(name + " is damaged or isn't a PDF Tamarindle can read.");
    };
    const ConversionFailure locked = ConversionFailure::failed(
        "locked.pdf is password-protected.",
        "Open it in a PDF viewer with its password, choose File > Export as PDF without encryption, then try again.");
    for (const Tool& tool : tools) {
        for (const auto& [file, expected] :
             std::vector<std::pair<std::string, ConversionFailure>>{
                 {"locked.pdf", locked},
                 {"damaged.pdf", damaged("damaged.pdf")},
                 {"empty.pdf", damaged("empty.pdf")}}) {
            SCOPED_TRACE(std::string(tool.name) + " of " + file);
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
    ASSERT_NE(commandOutput("qpdf --show-encryption " + quoted(dir / "owned.pdf"), dir).find("R = 6"),
              std::string::npos);
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        const fs::path output = dir / (std::string(tool.name) + ".pdf");
        tool.run(dir / "good.pdf", dir / "owned.pdf", output);
        const fs::path written = fs::is_directory(output) ? output / "Page 001.pdf" : output;
        EXPECT_EQ(commandOutput("qpdf --show-encryption " + quoted(written), dir), "File is not encrypted\n");
        EXPECT_NE(commandOutput("pdftotext " + quoted(written) + " -", dir).find("Readable"), std::string::npos);
    }
}

}  // namespace
}  // namespace tamarindle

/*
 * Pins down the list of tools and the rules that pick which of them a selection of files is
 * offered. Two helpers turn lists of tools and formats into space-separated names and back, so the
 * expected results can be written as plain text in tables. The first test fixes names, order and
 * flags, the second checks chosen selections, and the third goes through all formats to check what
 * holds for single files and for pairs.
 */
#include "core/ToolKind.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

// Joins the names in the order given, so comparing the text also compares the order of the tools.
std::string rawValues(const std::vector<ToolKind>& tools) {
    std::string text;
    for (const auto tool : tools) {
        if (!text.empty()) text += ' ';
        text += tool.rawValue();
    }
    return text;
}

// Splits on spaces and keeps duplicates, so "jpg jpg" gives two entries. A name that is no known
// format makes value() throw, and a typing error in a table fails the test.
std::vector<FileFormat> formats(const std::string& rawValues) {
    std::vector<FileFormat> result;
    std::istringstream words(rawValues);
    for (std::string word; words >> word;) result.push_back(FileFormat::fromRawValue(word).value());
    return result;
}

TEST(ToolKind, CasesKeepTheirStoredOrderTitlesAndEditorFlags) {
    struct Row {
        const char* rawValue;
        const char* title;
        bool opensEditor;
    };
    // The position of a row is the index its tool must have. A tool inserted in the middle or
    // moved shifts the ones after it and fails the loop below.
    const Row rows[] = {
        {"compress", "Compress", false},          {"removeMetadata", "Remove Metadata", false},
        {"cropImage", "Crop", true},              {"normalizeAudio", "Normalize Volume", false},
        {"muteVideo", "Remove Audio", false},     {"trimVideo", "Trim", true},
        {"splitPDF", "Split PDF", false},         {"extractArchive", "Extract", false},
        {"createPDF", "Create PDF", false},       {"mergePDF", "Merge PDFs", false},
        {"cropVideo", "Crop", true},              {"changeVideoSpeed", "Change Speed", true},
        {"joinVideos", "Join Videos", true},      {"videoSnapshots", "Snapshots", true},
        {"splitVideo", "Split Video", true},      {"audioToVideo", "Create Video", true},
        {"trimAudio", "Trim Audio", true},        {"audioChannels", "Audio Channels", true},
        {"createCollage", "Create Collage", true}, {"readQRCode", "Read QR Codes", false},
    };
    const auto& all = ToolKind::allCases();
    // An assertion that stops the test, because the loop indexes rows by the size of the other
    // list and would read past its end if that were longer.
    ASSERT_EQ(std::size(rows), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(rows[i].rawValue);
        EXPECT_EQ(all[i].index(), i);
        EXPECT_EQ(all[i].rawValue(), rows[i].rawValue);
        // Looking the name up must give back the same tool, so names have to be unique across the
        // list.
        EXPECT_EQ(ToolKind::fromRawValue(rows[i].rawValue), all[i]);
        EXPECT_EQ(all[i].title(), rows[i].title);
        EXPECT_EQ(all[i].opensEditor(), rows[i].opensEditor);
    }
    // The editor list has an order of its own: cropVideo comes before trimVideo here, but after it
    // in the full list.
    EXPECT_EQ(rawValues({ToolKind::editorTools().begin(), ToolKind::editorTools().end()}),
              "cropImage cropVideo trimVideo changeVideoSpeed joinVideos videoSnapshots splitVideo audioToVideo "
              "trimAudio audioChannels createCollage");
    // Lookup is exact: a different case, a shortened name or an extra letter gives no tool.
    for (const char* text : {"Compress", "crop", "readQRCodes", ""})
        EXPECT_EQ(ToolKind::fromRawValue(text), std::nullopt) << text;
}

TEST(ToolKind, ToolsForASelection) {
    // Each pair holds the selected formats and the tools expected for them. Two JPEGs lose
    // cropImage and gain createPDF and createCollage. With a JPEG and a PNG, compress and
    // removeMetadata go too, and what remains is createPDF, createCollage and readQRCode. Being
    // listed for each single file is not always needed: an SVG alone offers nothing, but two offer
    // createPDF.
    const std::pair<const char*, const char*> table[] = {
        // One file: the format's own list.
        {"", ""},
        {"jpg", "compress removeMetadata cropImage readQRCode"},
        {"heic", "compress removeMetadata cropImage readQRCode"},
        {"avif", "readQRCode"},
        {"bmp", "readQRCode"},
        {"flac", "compress removeMetadata normalizeAudio audioToVideo trimAudio audioChannels"},
        {"webm", "compress removeMetadata muteVideo trimVideo cropVideo changeVideoSpeed videoSnapshots splitVideo"},
        {"gif", "removeMetadata readQRCode"},
        {"pdf", "compress removeMetadata splitPDF readQRCode"},
        {"7z", "extractArchive"},
        {"docx", ""},
        {"txt", ""},
        {"svg", ""},
        // Several files: the rules, without the editor tools of a single file.
        {"jpg jpg", "compress removeMetadata createPDF createCollage readQRCode"},
        {"jpg png", "createPDF createCollage readQRCode"},
        {"avif bmp", "createPDF createCollage readQRCode"},
        {"mp4 mp4", "compress removeMetadata muteVideo joinVideos"},
        {"mp4 mov", "joinVideos"},
        {"mp4 gif", ""},
        {"mp3 mp3", "compress removeMetadata normalizeAudio"},
        {"mp3 wav", ""},
        {"pdf pdf", "compress removeMetadata splitPDF mergePDF readQRCode"},
        {"pdf png", "readQRCode"},
        {"gif gif", "removeMetadata readQRCode"},
        {"gif jpg pdf", "readQRCode"},
        {"svg svg", "createPDF"},
        {"svg png", "createPDF"},
        {"zip rar", "extractArchive"},
        {"tar tar", "extractArchive"},
        {"docx docx", ""},
        {"txt pdf", ""},
        {"png jpg png", "createPDF createCollage readQRCode"},
    };
    for (const auto& [selection, expected] : table) {
        SCOPED_TRACE(selection);
        // The full text is compared, so an extra tool, a missing one or a changed order all fail.
        EXPECT_EQ(rawValues(ToolKind::tools(formats(selection))), expected);
    }
}

TEST(ToolKind, EditorToolsNeedOneFileExceptTheCombiningOnes) {
    for (const auto format : FileFormat::allCases()) {
        // The same format twice is the pair most likely to keep a single-file tool, since no
        // difference between formats removes it.
        for (const auto tool : ToolKind::tools({format, format})) {
            SCOPED_TRACE(std::string(format.rawValue()) + " " + std::string(tool.rawValue()));
            // Reads as an implication: if the tool opens an editor, it must be joinVideos or
            // createCollage, the two editor tools that take several files.
            EXPECT_TRUE(!tool.opensEditor() || tool == ToolKind::joinVideos || tool == ToolKind::createCollage);
        }
        for (const auto tool : ToolKind::tools({format})) {
            SCOPED_TRACE(std::string(format.rawValue()) + " " + std::string(tool.rawValue()));
            // The reverse rule for one file: a tool that combines files has nothing to combine,
            // whatever the format.
            for (const auto combining :
                 {ToolKind::createPDF, ToolKind::mergePDF, ToolKind::joinVideos, ToolKind::createCollage})
                EXPECT_NE(tool, combining);
        }
    }
}

}  // namespace
}  // namespace tamarindle

/*
 * Checks the actions offered by the wheel, each of which is either a conversion to a format or a
 * tool. everyAction() supplies the full range for the tests of identifiers and hashing, while
 * ids() turns a list of actions into one line of text, so that both its content and its order can
 * be compared. The remaining tests cover parsing, titles and symbols, the actions offered for
 * given files, and the formats each tool accepts.
 */
#include "app/jobs/WheelAction.h"

#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "app/jobs/ToolVocabulary.h"

namespace tamarindle {
namespace {

std::vector<WheelAction> everyAction() {
    std::vector<WheelAction> actions;
    for (const FileFormat format : FileFormat::allCases()) actions.push_back(WheelAction::convert(format));
    for (const ToolKind tool : ToolKind::allCases()) actions.push_back(WheelAction::tool(tool));
    return actions;
}

// Joins the identifiers with single spaces and gives an empty string for no actions, which is how
// the tables below write "nothing offered".
std::string ids(const std::vector<WheelAction>& actions) {
    std::string text;
    for (const auto action : actions) text += (text.empty() ? "" : " ") + action.id();
    return text;
}

TEST(WheelAction, EveryActionSurvivesItsIdentifier) {
    const auto actions = everyAction();
    std::unordered_set<std::string> seen;
    for (const auto action : actions) {
        SCOPED_TRACE(action.id());
        // insert() reports false in second when the identifier was already there, so two actions
        // sharing one would fail here.
        EXPECT_TRUE(seen.insert(action.id()).second);
        EXPECT_EQ(WheelAction::fromId(action.id()), action);
    }
    // 29 formats and 20 tools. Adding either means changing this number and the one in the hashing
    // test.
    EXPECT_EQ(seen.size(), 49u);
    EXPECT_EQ(WheelAction::convert(FileFormat::gzip).id(), "convert.gzip");
    EXPECT_EQ(WheelAction::convert(FileFormat::sevenZip).id(), "convert.7z");
    EXPECT_EQ(WheelAction::tool(ToolKind::changeVideoSpeed).id(), "tool.changeVideoSpeed");
    // The one-byte form: a format's position, or 0x80 plus a tool's.
    EXPECT_EQ(WheelAction::convert(FileFormat::svg).code(), 28);
    // Codes follow the order of the cases. readQRCode is at position 19, so its code is 0x80 + 19
    // = 0x93; a tool inserted ahead of it would shift that.
    EXPECT_EQ(WheelAction::tool(ToolKind::compress).code(), 0x80);
    EXPECT_EQ(WheelAction::tool(ToolKind::readQRCode).code(), 0x93);
}

TEST(WheelAction, ParsesOnlyWhatItsIdentifierProduces) {
    struct Case {
        const char* text;
        std::optional<WheelAction> expected;
    };
    // What follows the kind must be exactly a raw value, in the same case. Points before the kind
    // are ignored, but an extra one later, as in "convert..jpg" or "convert.jpg.", makes the text
    // unknown. Unknown text gives nullopt, not a nearby action.
    const Case cases[] = {
        {"convert.jpg", WheelAction::convert(FileFormat::jpg)},
        {"convert.bz2", WheelAction::convert(FileFormat::bzip2)},
        // A leading point only makes an empty piece, which is left out.
        {".convert.jpg", WheelAction::convert(FileFormat::jpg)},
        {"..tool.compress", WheelAction::tool(ToolKind::compress)},
        {"convert.jpeg", std::nullopt},      // an alias, not a raw value
        {"convert.tar.gz", std::nullopt},    // the output extension
        {"convert.sevenZip", std::nullopt},  // the case name
        {"Convert.jpg", std::nullopt},
        {"tool.ReadQRCode", std::nullopt},
        {"tool", std::nullopt},
        {"convert.", std::nullopt},
        {".jpg", std::nullopt},
        {"convert..jpg", std::nullopt},
        {"convert.jpg.", std::nullopt},
        {"tool.compress.x", std::nullopt},
        {"export.jpg", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WheelAction::fromId(c.text), c.expected);
    }
}

TEST(WheelAction, EqualActionsHashAlikeAndKindsNeverMeet) {
    std::unordered_set<WheelAction> set;
    for (const auto action : everyAction()) {
        // The second action is rebuilt from its identifier, so equal actions made in different
        // ways must hash alike, as unordered containers require. value() throws if the identifier
        // is not recognised.
        EXPECT_EQ(std::hash<WheelAction>{}(action), std::hash<WheelAction>{}(WheelAction::fromId(action.id()).value()));
        set.insert(action);
    }
    EXPECT_EQ(set.size(), 49u);
    // Both are the first of their kind.
    EXPECT_NE(WheelAction::convert(FileFormat::jpg), WheelAction::tool(ToolKind::compress));
}

TEST(WheelAction, TitlesAndSymbols) {
    struct Case {
        WheelAction action;
        const char* title;
        const char* symbol;
    };
    // Lists each of the 20 tools but only a sample of the formats. Conversion titles use the raw
    // value in capitals, not the name of the case, so sevenZip reads "7Z" and bzip2 reads "BZ2".
    const Case cases[] = {
        {WheelAction::convert(FileFormat::jpg), "Convert to JPG", "photo"},
        {WheelAction::convert(FileFormat::gzip), "Convert to GZIP", "archivebox"},
        {WheelAction::convert(FileFormat::sevenZip), "Convert to 7Z", "archivebox"},
        {WheelAction::convert(FileFormat::bzip2), "Convert to BZ2", "archivebox"},
        {WheelAction::convert(FileFormat::pdf), "Convert to PDF", "doc.richtext"},
        {WheelAction::convert(FileFormat::txt), "Convert to TXT", "doc.text"},
        {WheelAction::convert(FileFormat::gif), "Convert to GIF", "photo.stack"},
        {WheelAction::convert(FileFormat::mkv), "Convert to MKV", "film"},
        {WheelAction::convert(FileFormat::flac), "Convert to FLAC", "waveform"},
        {WheelAction::tool(ToolKind::compress), "Compress", "arrow.down.right.and.arrow.up.left"},
        {WheelAction::tool(ToolKind::removeMetadata), "Remove Metadata", "eye.slash"},
        {WheelAction::tool(ToolKind::cropImage), "Crop Image", "crop"},
        {WheelAction::tool(ToolKind::normalizeAudio), "Normalize Volume", "speaker.wave.2"},
        {WheelAction::tool(ToolKind::muteVideo), "Remove Audio from Video", "speaker.slash"},
        {WheelAction::tool(ToolKind::trimVideo), "Trim Video", "timeline.selection"},
        {WheelAction::tool(ToolKind::splitPDF), "Split PDF", "doc.on.doc"},
        {WheelAction::tool(ToolKind::extractArchive), "Extract Archive", "archivebox"},
        {WheelAction::tool(ToolKind::createPDF), "Create PDF", "doc.badge.plus"},
        {WheelAction::tool(ToolKind::mergePDF), "Merge PDFs", "doc.on.doc.fill"},
        {WheelAction::tool(ToolKind::cropVideo), "Crop Video", "crop"},
        {WheelAction::tool(ToolKind::changeVideoSpeed), "Change Video Speed", "gauge.with.dots.needle.67percent"},
        {WheelAction::tool(ToolKind::joinVideos), "Join Videos", "film.stack"},
        {WheelAction::tool(ToolKind::videoSnapshots), "Video Snapshots", "camera.viewfinder"},
        {WheelAction::tool(ToolKind::splitVideo), "Split Video", "scissors"},
        {WheelAction::tool(ToolKind::audioToVideo), "Create Video from Audio", "waveform.badge.plus"},
        {WheelAction::tool(ToolKind::trimAudio), "Trim Audio", "timeline.selection"},
        {WheelAction::tool(ToolKind::audioChannels), "Convert Audio Channels", "hifispeaker.2"},
        {WheelAction::tool(ToolKind::createCollage), "Create Collage", "square.grid.2x2"},
        {WheelAction::tool(ToolKind::readQRCode), "Read QR Codes", "qrcode.viewfinder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action.id());
        EXPECT_EQ(c.action.title().toStdString(), c.title);
        EXPECT_EQ(c.action.symbolName(), c.symbol);
    }
    // toStdString() gives UTF-8, so the fraction and multiplication signs are compared as UTF-8
    // bytes.
    EXPECT_EQ(toolBlurb(ToolKind::changeVideoSpeed).toStdString(), "Speed up or slow down, ¼× to 4×.");
    EXPECT_EQ(toolBlurb(ToolKind::readQRCode).toStdString(), "Read QR codes in images and PDFs.");
}

TEST(WheelAction, ActionsOfFiles) {
    struct Case {
        std::vector<const char*> files;
        const char* expected;
    };
    // The order of the actions is part of the expectation: conversions first, then tools. A png is
    // not offered conversion to png. "b.JPEG" counts as jpg, whatever its case or spelling. One
    // file of unknown format, or without an extension, empties the list for the whole selection.
    const Case cases[] = {
        {{"/in/a.png"},
         "convert.jpg convert.webp convert.heic convert.tiff convert.pdf convert.docx "
         "tool.compress tool.removeMetadata tool.cropImage tool.readQRCode"},
        // Mixed formats offer no conversion, only the tools for the mix.
        {{"/in/a.png", "/in/b.JPEG"}, "tool.createPDF tool.createCollage tool.readQRCode"},
        {{"/in/a.pdf", "/in/b.pdf"},
         "convert.docx convert.jpg convert.png convert.txt "
         "tool.compress tool.removeMetadata tool.splitPDF tool.mergePDF tool.readQRCode"},
        {{"/in/a.png", "/in/notes.xyz"}, ""},
        {{"/in/README"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        std::vector<FileUrl> files;
        for (const char* path : c.files) files.emplace_back(path);
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ids(WheelAction::actions(files)), c.expected);
    }
    // These calls pass formats directly, without file names. A docx has no conversions, and two
    // gifs offer each target once, not once per file.
    EXPECT_EQ(ids(WheelAction::conversionActions({FileFormat::docx})), "");
    EXPECT_EQ(ids(WheelAction::conversionActions({FileFormat::gif, FileFormat::gif})),
              "convert.mp4 convert.mov convert.mkv");
}

TEST(ToolVocabulary, AcceptedFormatsCountToolsForSeveralFiles) {
    struct Case {
        ToolKind tool;
        std::vector<FileFormat> expected;
    };
    using F = FileFormat;
    // Vectors are compared element by element, so the order of the formats counts too. The lists
    // differ in small ways: svg can go into a PDF but is not read for QR codes, while gif is the
    // reverse.
    const Case cases[] = {
        {ToolKind::mergePDF, {F::pdf}},
        {ToolKind::joinVideos, {F::mp4, F::mov, F::m4v, F::mkv, F::webm}},
        {ToolKind::createPDF, {F::jpg, F::png, F::webp, F::heic, F::avif, F::bmp, F::tiff, F::svg}},
        {ToolKind::extractArchive, {F::zip, F::tar, F::gzip, F::sevenZip, F::xz, F::bzip2, F::rar}},
        {ToolKind::readQRCode, {F::jpg, F::png, F::webp, F::heic, F::avif, F::bmp, F::tiff, F::pdf, F::gif}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool.rawValue()));
        EXPECT_EQ(acceptedFormats(c.tool), c.expected);
    }
    // Create PDF makes one output of all its files, yet one file will do.
    EXPECT_FALSE(toolNeedsSeveralFiles(ToolKind::createPDF));
    EXPECT_TRUE(toolNeedsSeveralFiles(ToolKind::mergePDF));
}

}  // namespace
}  // namespace tamarindle

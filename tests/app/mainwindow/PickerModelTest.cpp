/*
 * Checks what the wheel offers for a set of dropped files: title, conversions, tools and the
 * footer naming the destination. Each model is made in one call from the files and an optional
 * output folder, and holds no link to the preferences, so a changed setting shows only in a newly
 * made model.
 */
#include "app/mainwindow/PickerModel.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/app/jobs/JobCenterFixture.h"

namespace tamarindle {
namespace {

std::vector<QString> texts(const std::vector<WheelAction>& actions) {
    std::vector<QString> shown;
    for (const WheelAction action : actions) shown.push_back(PickerModel::tileText(action));
    return shown;
}

// No output folder, which makes the footer say that results go beside the originals.
const std::optional<FileUrl> kBeside;

TEST(PickerModel, OneJpegOffersItsConversionsThenTheImageTools) {
    const PickerModel picker = PickerModel::make({FileUrl("/photos/Holiday 2024.JPEG")}, kBeside);
    EXPECT_EQ(picker.title, "Holiday 2024.JPEG");
    EXPECT_FALSE(picker.isEmpty());
    EXPECT_EQ(picker.conversions, WheelAction::conversionActions({FileFormat::jpg}));
    const auto conversions = texts(picker.conversions);
    // Stops the test before the indexing below could read past a short list.
    ASSERT_GE(conversions.size(), 2u);
    EXPECT_EQ(conversions[0], "PNG");
    EXPECT_EQ(conversions[1], "WEBP");
    EXPECT_EQ(texts(picker.tools), (std::vector<QString>{"Compress", "Remove Metadata", "Crop", "Read QR Codes"}));
}

TEST(PickerModel, MixedFormatsOfferToolsOnlyAndAnUnknownFileNothing) {
    // The three formats have no conversion in common, but some tools take them all, so the model
    // is not empty.
    const PickerModel mixed =
        PickerModel::make({FileUrl("/f/a.png"), FileUrl("/f/b.pdf"), FileUrl("/f/c.mp3")}, kBeside);
    EXPECT_EQ(mixed.title, "3 files");
    EXPECT_TRUE(mixed.conversions.empty());
    EXPECT_EQ(mixed.tools, WheelAction::toolActions({FileFormat::png, FileFormat::pdf, FileFormat::mp3}));

    // One unrecognised file takes away the offers for the whole selection, even for the PNG. It
    // still counts in the title, and the footer is still filled in.
    const PickerModel unknown = PickerModel::make({FileUrl("/f/a.png"), FileUrl("/f/notes.xyz")}, kBeside);
    EXPECT_EQ(unknown.title, "2 files");
    EXPECT_TRUE(unknown.isEmpty());
    EXPECT_EQ(unknown.footer, "Results are saved beside the originals.");
}

TEST(PickerModel, TileTextsAreRawValuesInCapitalsOrShortToolTitles) {
    const std::pair<WheelAction, const char*> rows[] = {
        {WheelAction::convert(FileFormat::png), "PNG"},
        {WheelAction::convert(FileFormat::gzip), "GZIP"},
        {WheelAction::convert(FileFormat::sevenZip), "7Z"},
        {WheelAction::tool(ToolKind::cropVideo), "Crop"},
        {WheelAction::tool(ToolKind::muteVideo), "Remove Audio"},
    };
    for (const auto& [action, text] : rows) EXPECT_EQ(PickerModel::tileText(action), QString::fromUtf8(text));
}

TEST(PickerModel, FooterSaysWhereResultsGo) {
    test::TempDir folder;
    std::filesystem::create_directory(folder / "out");
    test::RecordingLog log;
    Preferences preferences(std::make_shared<MemoryKeyValueStore>(),
                            std::make_shared<AutostartEntry>(folder / "none", folder / "config", "Tamarindle"), log);
    const std::vector<FileUrl> one{FileUrl("/f/a.png")};
    // Asks the preferences anew on each call, so one lambda can follow the changes below.
    const auto footer = [&] { return PickerModel::make(one, preferences.usableOutputFolder()).footer; };

    EXPECT_EQ(footer(), "Results are saved beside the originals.");
    preferences.setOutputFolder(FileUrl(folder / "out"));
    preferences.setOutputLocation(OutputLocation::folder);
    EXPECT_EQ(footer(), "Results are saved to your output folder.");
    // The setting still names the folder, but usableOutputFolder no longer returns it once it is
    // gone from the disk.
    std::filesystem::remove(folder / "out");
    EXPECT_EQ(footer(), "Results are saved beside the originals.");
}

}  // namespace
}  // namespace tamarindle

/*
 * Tests the pane that edits the conversion settings of one file format at a time. The first two
 * tests pin the static tables: which controls a format has and which stored value each choice
 * stands for. The others drive a real pane over the fixture's preferences: they select a format,
 * work a control, then take the writes that reached the store and decode them. Since taking the
 * writes also empties the list, each check covers just what happened since the one before.
 */
#include "app/shell/FormatSettings.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include "tests/app/shell/SettingsFixture.h"

namespace tamarindle {
namespace {

using test::child;
using test::SettingsFixture;
using test::Writes;
using Control = FormatSettings::Control;

TEST(FormatSettings, EachFormatHasItsControlsAndOnlyThoseWithControlsAreListed) {
    using F = FileFormat;
    using Controls = std::vector<Control>;
    const std::map<FileFormat::Value, Controls> expected{
        {F::jpg, {Control::quality, Control::metadata}},
        {F::png, {Control::metadata}},
        {F::webp, {Control::quality, Control::metadata}},
        {F::heic, {Control::quality, Control::metadata}},
        {F::tiff, {Control::metadata}},
        {F::mp3, {Control::bitrate}},
        {F::m4a, {Control::bitrate}},
        {F::flac, {Control::compression}},
        {F::mp4, {Control::quality, Control::height}},
        {F::mov, {Control::quality, Control::height}},
        {F::mkv, {Control::quality, Control::height}},
        {F::gif, {Control::gif}},
        {F::zip, {Control::compression}},
        {F::gzip, {Control::compression}},
    };
    // Runs over all formats, not just the table's: one that the table lacks must have no controls,
    // so a new format with controls fails here until it is added.
    for (const FileFormat format : FileFormat::allCases()) {
        SCOPED_TRACE(std::string(format.rawValue()));
        const auto found = expected.find(format);
        EXPECT_EQ(FormatSettings::controls(format), found == expected.end() ? Controls{} : found->second);
    }
    // The order counts too, as the pane's list shows its rows in it: the list test below expects
    // M4A at row 6 and GZIP at row 13, counted from 0.
    EXPECT_EQ(FormatSettings::configurableFormats(),
              (std::vector<FileFormat>{F::jpg, F::png, F::webp, F::heic, F::tiff, F::mp3, F::m4a, F::flac, F::mp4,
                                       F::mov, F::mkv, F::gif, F::zip, F::gzip}));
}

TEST(FormatSettings, OptionTablesPairTextsWithStoredValues) {
    using Options = PickerOptions<std::int64_t>;
    EXPECT_EQ(FormatSettings::qualityOptions(),
              (PickerOptions<ConversionQuality>{{"Smaller File", ConversionQuality::compact},
                                                {"Balanced", ConversionQuality::balanced},
                                                {"Higher Quality", ConversionQuality::high}}));
    EXPECT_EQ(FormatSettings::bitrateOptions(),
              (Options{{"128 kbps", 128}, {"192 kbps", 192}, {"256 kbps", 256}, {"320 kbps", 320}}));
    // "Original" is stored as the number 0, not as a missing value; the mp4 step below reads it
    // back from a write.
    EXPECT_EQ(FormatSettings::heightOptions(),
              (Options{{"Original", 0}, {"2160 px", 2160}, {"1080 px", 1080}, {"720 px", 720}, {"480 px", 480}}));
    EXPECT_EQ(FormatSettings::frameRateOptions(),
              (Options{{"10 fps", 10}, {"15 fps", 15}, {"24 fps", 24}, {"30 fps", 30}}));
    EXPECT_EQ(FormatSettings::widthOptions(),
              (Options{{"480 px", 480}, {"640 px", 640}, {"960 px", 960}, {"1280 px", 1280}}));
    EXPECT_EQ(FormatSettings::compressionOptions(), (Options{{"Fast", 1}, {"Balanced", 6}, {"Maximum", 9}}));
}

// The settings a write stored: the JSON record inside its data.
ConversionSettings storedSettings(const test::Write& write) {
    // The record is kept as base64 text under "data", so it is decoded before it is parsed. A
    // write without that member throws and so fails the test.
    const auto data = QByteArray::fromBase64(QByteArray::fromStdString(write.value->at("data").get<std::string>()));
    return ConversionSettings::fromJson(Json::parse(data.toStdString()));
}

// The labels of the form's rows and toggles, top to bottom.
QStringList controlTexts(const FormatSettings& pane) {
    QStringList texts;
    const auto* section = child<QGroupBox>(pane, "formatSection");
    const auto* rows = static_cast<const QFormLayout*>(section->layout());
    for (int row = 0; row < rows->rowCount(); ++row) {
        // A row with a label has an item in the label column. A toggle spans both columns and
        // leaves that item null, so its own text is read instead. A spanning widget that is not a
        // check box adds nothing to the list.
        if (auto* label = rows->itemAt(row, QFormLayout::LabelRole))
            texts << static_cast<QLabel*>(label->widget())->text();
        else if (auto* toggle = qobject_cast<QCheckBox*>(rows->itemAt(row, QFormLayout::SpanningRole)->widget()))
            texts << toggle->text();
    }
    return texts;
}

TEST(FormatSettings, TheSelectedFormatsControlsWriteOnlyItsRecord) {
    SettingsFixture f;
    FormatSettings pane(f.preferences);
    auto* section = child<QGroupBox>(pane, "formatSection");
    EXPECT_EQ(pane.selected(), FileFormat::jpg);
    EXPECT_EQ(section->title(), QStringLiteral("JPG Output"));
    EXPECT_EQ(controlTexts(pane), (QStringList{"Quality", "Keep metadata"}));
    test::saveSettledScreenshot(pane, QStringLiteral("settings-formats-jpg"));

    pane.select(FileFormat::gzip);
    EXPECT_EQ(section->title(), QStringLiteral("GZIP Output"));
    pane.select(FileFormat::gif);
    EXPECT_EQ(controlTexts(pane), (QStringList{"Frame rate", "Maximum width"}));
    pane.select(FileFormat::mp4);
    EXPECT_EQ(controlTexts(pane), (QStringList{"Quality", "Maximum height"}));
    test::choose(*child<QComboBox>(pane, "maximumHeight"), QStringLiteral("Original"));
    // The first take since the pane was made: a single write means that opening it and selecting
    // gzip, gif and mp4 stored nothing.
    Writes writes = f.takeWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].key, "format.mp4");
    EXPECT_EQ(storedSettings(writes[0]).maximumHeight, 0);

    // After a new selection the controls are the new format's.
    pane.select(FileFormat::zip);
    EXPECT_EQ(controlTexts(pane), (QStringList{"Compression"}));
    test::choose(*child<QComboBox>(pane, "compression"), QStringLiteral("Maximum"));
    writes = f.takeWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].key, "format.zip");
    // A write holds the format's whole record, so it is compared with the defaults changed in one
    // field. Any other field the pane altered would show up here.
    auto expected = ConversionSettings::defaults(FileFormat::zip);
    expected.compression = 9;
    EXPECT_EQ(storedSettings(writes[0]), expected);
    // The mp4 record has a compression value too, though no control for it. It stays at 6 while
    // zip goes to 9, so the edit did not reach the format selected before.
    EXPECT_EQ(f.preferences.settings(FileFormat::mp4).compression, 6);

    pane.select(FileFormat::png);
    child<QCheckBox>(pane, "preserveMetadata")->click();
    writes = f.takeWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].key, "format.png");
    EXPECT_FALSE(storedSettings(writes[0]).preserveMetadata);

    // A change made elsewhere shows at once and is not written again.
    auto png = f.preferences.settings(FileFormat::png);
    png.preserveMetadata = true;
    f.preferences.saveFormatSettings(FileFormat::png, png);
    EXPECT_TRUE(child<QCheckBox>(pane, "preserveMetadata")->isChecked());
    // The one write is the save above. A second would mean that the check box, set from the
    // preferences, had written its new state back.
    EXPECT_EQ(f.takeWrites().size(), 1u);
}

TEST(FormatSettings, RestoreDefaultsTouchesOnlyTheSelectedFormat) {
    SettingsFixture f;
    // Both formats get the same changes, so the one not selected shows whether a restore reaches
    // too far. The audio track has no control in this pane, yet it belongs to the record and must
    // be restored with it.
    for (const FileFormat format : {FileFormat::mov, FileFormat::mp4}) {
        auto settings = ConversionSettings::defaults(format);
        settings.quality = ConversionQuality::compact;
        settings.audioTrack = 2;
        f.preferences.saveFormatSettings(format, settings);
    }
    // Drops the writes of the setup, so that the count below is the button's alone.
    f.takeWrites();
    FormatSettings pane(f.preferences);
    pane.select(FileFormat::mov);
    // The same combo box is read again after the restore, which therefore has to update it in
    // place. After a select() the test looks its controls up anew.
    auto* quality = child<QComboBox>(pane, "quality");
    EXPECT_EQ(quality->currentText(), QStringLiteral("Smaller File"));

    child<QPushButton>(pane, "restoreDefaults")->click();
    const Writes writes = f.takeWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].key, "format.mov");
    EXPECT_EQ(storedSettings(writes[0]), ConversionSettings::defaults(FileFormat::mov));
    // The defaults differ by format: mov returns to "Higher Quality", mp4 further down to
    // "Balanced".
    EXPECT_EQ(quality->currentText(), QStringLiteral("Higher Quality"));
    EXPECT_EQ(f.preferences.settings(FileFormat::mp4).quality, ConversionQuality::compact);
    EXPECT_EQ(f.preferences.settings(FileFormat::mp4).audioTrack, 2);

    pane.select(FileFormat::mp4);
    child<QPushButton>(pane, "restoreDefaults")->click();
    EXPECT_EQ(child<QComboBox>(pane, "quality")->currentText(), QStringLiteral("Balanced"));
}

TEST(FormatSettings, TheListAlwaysKeepsOneFormatSelected) {
    SettingsFixture f;
    FormatSettings pane(f.preferences);
    // The clicks below aim at positions in the list, so the pane is shown first to have its rows
    // laid out.
    pane.show();
    auto* list = child<QListWidget>(pane, "formatList");
    ASSERT_EQ(list->count(), 14);
    EXPECT_EQ(list->item(13)->text(), QStringLiteral("GZIP"));

    // Clicking a row selects its format.
    const QRect m4a = list->visualItemRect(list->item(6));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, m4a.center());
    EXPECT_EQ(pane.selected(), FileFormat::m4a);
    EXPECT_EQ(controlTexts(pane), (QStringList{"Bitrate"}));

    // Ctrl+click on the selected row would empty the list: the row stays.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, m4a.center());
    EXPECT_EQ(pane.selected(), FileFormat::m4a);
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().front()->text(), QStringLiteral("M4A"));
    // Below the last row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->viewport()->height() - 2));
    // A click that hits no row would normally clear the selection, and the pane would then have no
    // format to edit.
    EXPECT_EQ(list->selectedItems().size(), 1);
    // Selecting a format is not a setting: none of the clicks stored anything.
    EXPECT_EQ(f.takeWrites(), Writes{});
}

}  // namespace
}  // namespace tamarindle

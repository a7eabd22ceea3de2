/*
 * Tests the output pane of the settings: its option tables, the state of its folder row, and the
 * traffic between its controls and the preferences. Most tests start from a store given as JSON,
 * act on a control or a preference, and then compare the writes the store received. Taking the
 * writes also empties the record, so each comparison covers just what happened since the one
 * before. The folder tests use real temporary directories, because the missing-folder warning
 * depends on the disk.
 */
#include "app/shell/OutputSettings.h"

#include <filesystem>
#include <fstream>

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "tests/app/shell/SettingsFixture.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::child;
using test::SettingsFixture;
using test::shown;
using test::Writes;

// Texts and stored values may differ: "Smaller" is stored as "Strong", and the limit 0 stands for
// keeping the original size. Changing a stored value would stop existing settings from matching an
// option.
TEST(OutputSettings, OptionTablesPairTextsWithStoredValues) {
    EXPECT_EQ(OutputSettings::locationOptions(),
              (PickerOptions<OutputLocation>{{"Beside the original", OutputLocation::besideOriginal},
                                             {"In a folder", OutputLocation::folder}}));
    EXPECT_EQ(OutputSettings::strengthOptions(), (PickerOptions<QString>{{"Balanced", "Balanced"}, {"Smaller", "Strong"}}));
    EXPECT_EQ(OutputSettings::imageLimitOptions(),
              (PickerOptions<int>{{"Keep original size", 0},
                                  {"Longest edge 2560 px", 2560},
                                  {"Longest edge 1920 px", 1920},
                                  {"Longest edge 1280 px", 1280}}));
}

// The three values of a row say whether it is shown, which folder it names and whether that folder
// is missing.
TEST(OutputSettings, TheFolderRowShowsTheFolderAndWhetherItIsMissing) {
    test::TempDir folders;
    fs::create_directories(folders / "Out");
    std::ofstream(folders / "file") << "";
    // Each call builds new preferences from the given JSON, so no case sees the settings of
    // another.
    const auto row = [&](const std::string& stored) {
        SettingsFixture f(stored);
        return OutputSettings::folderRow(f.preferences);
    };
    using Row = OutputSettings::FolderRow;
    const std::string out = (folders / "Out").string(), gone = (folders / "Gone").string(),
                      file = (folders / "file").string();
    // Without a stored location the row stays hidden, even though a folder path is stored.
    EXPECT_EQ(row(R"({"outputFolderPath": ")" + out + R"("})"), Row{});
    // With no folder chosen yet there is nothing to be missing, so the row shows without a
    // warning.
    EXPECT_EQ(row(R"({"outputLocation": "folder"})"), (Row{true, std::nullopt, false}));
    EXPECT_EQ(row(R"({"outputLocation": "folder", "outputFolderPath": ")" + out + R"("})"),
              (Row{true, FileUrl(out), false}));
    EXPECT_EQ(row(R"({"outputLocation": "folder", "outputFolderPath": ")" + gone + R"("})"),
              (Row{true, FileUrl(gone), true}));
    // The path exists but is a plain file, which cannot take output, so it counts as missing too.
    EXPECT_EQ(row(R"({"outputLocation": "folder", "outputFolderPath": ")" + file + R"("})"),
              (Row{true, FileUrl(file), true}));
}

// The pane is never shown on screen here, so shown() tells whether a widget would appear with its
// pane, not whether it can be seen now.
TEST(OutputSettings, EachControlWritesItsKeyWithTheStoredValue) {
    SettingsFixture f;
    OutputSettings pane(f.preferences);
    auto* location = child<QButtonGroup>(pane, "outputLocation");
    auto* images = child<QButtonGroup>(pane, "imageStrength");
    auto* videos = child<QButtonGroup>(pane, "videoStrength");
    auto* limit = child<QComboBox>(pane, "imageLimit");
    // These are the defaults, as the store starts without any of the keys.
    EXPECT_EQ(test::checkedText(*location), QStringLiteral("Beside the original"));
    EXPECT_EQ(test::checkedText(*images), QStringLiteral("Balanced"));
    EXPECT_EQ(test::checkedText(*videos), QStringLiteral("Balanced"));
    EXPECT_EQ(limit->currentText(), QStringLiteral("Keep original size"));
    EXPECT_FALSE(shown(child<QWidget>(pane, "folderRow")));

    // The key gets the stored value "Strong", not the text on the button.
    test::choose(*images, QStringLiteral("Smaller"));
    EXPECT_EQ(f.takeWrites(), (Writes{{"imageStrength", "Strong"}}));
    test::choose(*limit, QStringLiteral("Longest edge 1920 px"));
    EXPECT_EQ(f.takeWrites(), (Writes{{"imageLimit", 1920}}));
    // Two choices in a row give two writes in order; they are not merged into the last one,
    // although it returns to the default.
    test::choose(*videos, QStringLiteral("Smaller"));
    test::choose(*videos, QStringLiteral("Balanced"));
    EXPECT_EQ(f.takeWrites(), (Writes{{"videoStrength", "Strong"}, {"videoStrength", "Balanced"}}));

    test::choose(*location, QStringLiteral("In a folder"));
    EXPECT_EQ(f.takeWrites(), (Writes{{"outputLocation", "folder"}}));
    // The row appears as soon as the location changes. Its name and its warning stay hidden
    // because no folder has been chosen.
    EXPECT_TRUE(shown(child<QWidget>(pane, "folderRow")));
    EXPECT_FALSE(shown(child<QLabel>(pane, "folderName")));
    EXPECT_FALSE(shown(child<QWidget>(pane, "missingFolderWarning")));

    // Changes made elsewhere show at once and are not written again.
    f.preferences.setImageStrength(QStringLiteral("Balanced"));
    f.preferences.setImageLimit(0);
    f.preferences.setOutputLocation(OutputLocation::besideOriginal);
    EXPECT_EQ(test::checkedText(*images), QStringLiteral("Balanced"));
    EXPECT_EQ(limit->currentText(), QStringLiteral("Keep original size"));
    EXPECT_FALSE(shown(child<QWidget>(pane, "folderRow")));
    // Exactly one write for each of the three setters: a control that wrote back when it was
    // updated would add more.
    EXPECT_EQ(f.takeWrites(), (Writes{{"imageStrength", "Balanced"}, {"imageLimit", 0}, {"outputLocation",
                                                                                        "besideOriginal"}}));
}

// The folder chooser the pane opened.
QFileDialog* openedChooser(OutputSettings& pane) {
    // click() returns after the handlers have run, so the pane must open the dialog without
    // waiting for it to close. A blocking dialog would hang the test here.
    child<QPushButton>(pane, "chooseFolder")->click();
    auto* chooser = pane.findChild<QFileDialog*>(QStringLiteral("folderChooser"));
    // An ASSERT cannot be used in a function that returns a value, so the callers check the
    // pointer again before they use it.
    EXPECT_NE(chooser, nullptr);
    return chooser;
}

// Cancels one chooser and accepts a second one, comparing the writes after each.
TEST(OutputSettings, TheChooserPicksAFolderAndACancelKeepsTheOldOne) {
    test::TempDir folders;
    const fs::path first = folders / "Results", second = folders / ("A rather long folder name that cannot fit in "
                                                                    "the row of the settings pane at all");
    fs::create_directories(first);
    fs::create_directories(second);
    SettingsFixture f(R"({"outputLocation": "folder", "outputFolderPath": ")" + first.string() + R"("})");
    OutputSettings pane(f.preferences);
    pane.show();
    auto* name = child<QLabel>(pane, "folderName");
    // The tool tip carries the full path, so it can be compared exactly even when the label is
    // shortened.
    EXPECT_EQ(name->toolTip(), QString::fromStdString(first.string()));

    QFileDialog* chooser = openedChooser(pane);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(chooser->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), QStringLiteral("Use Folder"));
    // The chooser opens in the folder already stored.
    EXPECT_EQ(chooser->directory().absolutePath(), QString::fromStdString(first.string()));
    chooser->reject();
    // Lets events queued by the rejection run, so that a late write would be noticed here and not
    // in the next step.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.takeWrites(), Writes{});

    chooser = openedChooser(pane);
    ASSERT_NE(chooser, nullptr);
    chooser->selectFile(QString::fromStdString(second.string()));
    // QFileDialog makes accept() protected, while QDialog has it public. The call is virtual, so
    // the file dialog's own version still runs.
    static_cast<QDialog*>(chooser)->accept();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.takeWrites(), (Writes{{"outputFolderPath", second.string()}}));
    EXPECT_EQ(name->toolTip(), QString::fromStdString(second.string()));
    // Cut in the middle: both ends show.
    EXPECT_TRUE(name->text().startsWith(QLatin1String("A rather")));
    EXPECT_TRUE(name->text().endsWith(QLatin1String("at all")));
    // The horizontal ellipsis that replaces the middle of the name.
    EXPECT_TRUE(name->text().contains(QChar(0x2026)));
    test::saveSettledScreenshot(pane, QStringLiteral("settings-output-folder"));
}

TEST(OutputSettings, ADeletedFolderWarnsOnTheNextShowing) {
    test::TempDir folders;
    const fs::path out = folders / "Out";
    fs::create_directories(out);
    SettingsFixture f(R"({"outputLocation": "folder", "outputFolderPath": ")" + out.string() + R"("})");
    OutputSettings pane(f.preferences);
    pane.show();
    auto* warning = child<QWidget>(pane, "missingFolderWarning");
    EXPECT_FALSE(shown(warning));
    pane.hide();

    // Works because the folder is empty; remove() does not delete a folder with contents.
    fs::remove(out);
    // Nothing watches the disk while the pane is hidden, so the warning still has its old state.
    // The check happens on show().
    EXPECT_FALSE(shown(warning));
    pane.show();
    EXPECT_TRUE(shown(warning));
    // The row keeps the old name.
    EXPECT_EQ(child<QLabel>(pane, "folderName")->toolTip(), QString::fromStdString(out.string()));
    test::saveSettledScreenshot(pane, QStringLiteral("settings-output-missing-folder"));

    // Any change of the preferences checks again.
    fs::create_directories(out);
    // The wheel sound has nothing to do with folders, which is the point: the change alone makes
    // the pane look at the disk again.
    f.preferences.setWheelSound(true);
    EXPECT_FALSE(shown(warning));
    // Showing and clearing the warning writes nothing to the store.
    EXPECT_EQ(f.takeWrites(), (Writes{{"wheelSound", true}}));
}

}  // namespace
}  // namespace tamarindle

/*
 * Tests the general settings pane: its toggles, the login entry, the reset of all settings and the
 * button for the welcome tour. Controls are found by object name and clicked, and the effect is
 * read from the fixture's recorded writes, from the autostart file on disk or from a recording
 * main window. Open at Login stands apart, since its state is that file and never a stored
 * setting. Tests that need a real login entry build their own Preferences over the fixture's
 * store, so takeWrites() still sees what they write.
 */
#include "app/shell/GeneralSettings.h"

#include <filesystem>
#include <fstream>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/jobs/MainWindowPort.h"
#include "app/shell/FormatSettings.h"
#include "app/shell/GestureSettings.h"
#include "app/shell/MessageBoxWidth.h"
#include "app/shell/OutputSettings.h"
#include "platform/desktop/XdgDirectories.h"
#include "tests/app/shell/SettingsFixture.h"
#include "tests/support/ApplicationFolder.h"
#include "tests/support/ScopedEnvironment.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::child;
using test::SettingsFixture;
using test::Writes;

TEST(GeneralSettings, EachToggleWritesItsOwnKeyAndShowsChangesMadeElsewhere) {
    SettingsFixture f;
    GeneralSettings pane(f.preferences);
    auto* notify = child<QCheckBox>(pane, "notifyWhenDone");
    auto* reveal = child<QCheckBox>(pane, "revealWhenDone");
    EXPECT_TRUE(notify->isChecked());
    EXPECT_FALSE(reveal->isChecked());

    notify->click();
    // The whole list is compared, so a click that also wrote the other toggle's key would fail.
    EXPECT_EQ(f.takeWrites(), (Writes{{"notifyWhenDone", false}}));
    reveal->click();
    EXPECT_EQ(f.takeWrites(), (Writes{{"revealWhenDone", true}}));

    // A change made elsewhere shows at once and is not written again.
    f.preferences.setNotifyWhenDone(true);
    f.preferences.setRevealWhenDone(false);
    EXPECT_TRUE(notify->isChecked());
    EXPECT_FALSE(reveal->isChecked());
    EXPECT_EQ(f.takeWrites(), (Writes{{"notifyWhenDone", true}, {"revealWhenDone", false}}));
    // No task-bar toggle: Linux shows no task-bar entry without a window.
    EXPECT_EQ(pane.findChild<QCheckBox*>(QStringLiteral("showInDock")), nullptr);
    test::saveSettledScreenshot(pane, QStringLiteral("settings-general-pane"));
}

TEST(GeneralSettings, OpenAtLoginShowsTheEntryTheSystemHas) {
    SettingsFixture f;
    // Has to come before xdg::configHome() is read below: it leads the entry into the test's
    // folder instead of the autostart folder of whoever runs the test.
    const test::ScopedEnvironment config("XDG_CONFIG_HOME", (f.folder / "config").string());
    const fs::path program = test::makeApplicationFolder(f.folder / "Apps" / "Tamarindle");
    auto entry = std::make_shared<AutostartEntry>(program, xdg::configHome(), "Tamarindle");
    // The login item is handed over at construction, so the fixture's own preferences cannot be
    // used with this entry.
    Preferences preferences(f.store, entry, f.log);
    GeneralSettings pane(preferences);
    auto* toggle = child<QCheckBox>(pane, "openAtLogin");
    ASSERT_FALSE(toggle->isChecked());

    toggle->click();
    ASSERT_TRUE(fs::exists(entry->file()));
    EXPECT_EQ(entry->file().parent_path(), f.folder / "config" / "autostart");
    EXPECT_TRUE(toggle->isChecked());
    // The validator is an extra check, made just where it is installed; without it the test still
    // passes.
    if (test::haveProgram("desktop-file-validate")) {
        EXPECT_EQ(test::runShell("desktop-file-validate '" + entry->file().string() + "'"), 0);
    }

    toggle->click();
    EXPECT_FALSE(fs::exists(entry->file()));
    EXPECT_FALSE(toggle->isChecked());
    // The status lives in the entry, not in the settings.
    EXPECT_EQ(f.takeWrites(), Writes{});

    // A plain file where the autostart folder belongs: the change fails, is
    // logged, and the toggle shows what the system has, off.
    test::TempDir other;
    std::ofstream(other / "autostart") << "";
    // The folder is passed directly, so the environment variable set above plays no part in this
    // entry.
    auto blocked = std::make_shared<AutostartEntry>(program, other.path(), "Tamarindle");
    Preferences refused(f.store, blocked, f.log);
    GeneralSettings refusedPane(refused);
    auto* refusedToggle = child<QCheckBox>(refusedPane, "openAtLogin");
    // The click itself checks the box first. The pane has to take that back once the change has
    // failed.
    refusedToggle->click();
    EXPECT_FALSE(refusedToggle->isChecked());
    // Both preferences log to the same place, so a count of one also shows that the two changes
    // that worked logged no failure.
    EXPECT_EQ(f.log.withFormat("Launch at login change failed: %{public}s").size(), 1u);
}

// Finds the window-modal box the pane opened.
QMessageBox* openedConfirmation(QWidget& pane) {
    auto* box = pane.findChild<QMessageBox*>(QStringLiteral("resetConfirmation"));
    // ASSERT_NE needs a function that returns void, so a missing box is noted here and returned as
    // null; callers assert on it before they use it.
    EXPECT_NE(box, nullptr);
    if (box) {
        EXPECT_TRUE(box->isVisible());
    }
    return box;
}

// Compares without the "&" that marks a shortcut key in a button's text. The text is a copy, so
// the button keeps its own. Null when no button matches.
QAbstractButton* buttonWithText(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons())
        if (button->text().remove(QLatin1Char('&')) == text) return button;
    return nullptr;
}

TEST(GeneralSettings, ResetAsksFirstAndRestoresEveryPaneButOpenAtLogin) {
    // Settings to be reset start away from their defaults, so each control checked at the end has
    // to move. The onboarding flag is there to show what a reset leaves alone.
    SettingsFixture f(R"({"notifyWhenDone": false, "revealWhenDone": true, "gestureEnabled": false,
                          "conversionModifier": 9, "toolsModifier": 9, "outputLocation": "folder",
                          "outputFolderPath": "/nowhere/Out", "imageStrength": "Strong", "imageLimit": 1280,
                          "hasCompletedOnboarding": true})");
    // A second store with the same content. It is reset later with no pane open, and its writes
    // are the expected result, so the test need not list every key that a reset writes.
    SettingsFixture twin(f.store->snapshot().dump());
    const test::ScopedEnvironment config("XDG_CONFIG_HOME", (f.folder / "config").string());
    auto entry = std::make_shared<AutostartEntry>(test::makeApplicationFolder(f.folder / "Apps" / "Tamarindle"),
                                                  xdg::configHome(), "Tamarindle");
    // Turned on before the panes exist, so that the reset has a login entry it could wrongly
    // remove.
    entry->enable();
    Preferences preferences(f.store, entry, f.log);
    auto jpg = preferences.settings(FileFormat::jpg);
    jpg.quality = ConversionQuality::compact;
    preferences.saveFormatSettings(FileFormat::jpg, jpg);
    // The same save on the twin keeps the two stores alike; otherwise their resets could write
    // different things.
    twin.preferences.saveFormatSettings(FileFormat::jpg, jpg);
    // Both lists are emptied, so the comparison at the end covers the reset alone.
    f.takeWrites();
    twin.takeWrites();
    GeneralSettings general(preferences);
    GestureSettings gesture(preferences);
    OutputSettings output(preferences);
    FormatSettings formats(preferences);
    EXPECT_EQ(child<QComboBox>(formats, "quality")->currentText(), QStringLiteral("Smaller File"));
    general.show();

    // Dismissed: nothing is written.
    child<QPushButton>(general, "resetAllSettings")->click();
    QMessageBox* box = openedConfirmation(general);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Reset all settings?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Gesture shortcuts, output location and format defaults return "
                                                     "to how they were at install. Activity history is kept."));
    // The width is measured once the box is on screen, when its layout has settled.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_GE(box->width(), messageBoxWidth);
    test::saveScreenshot(*box, QStringLiteral("settings-reset-confirmation"));
    box->button(QMessageBox::Cancel)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.takeWrites(), Writes{});

    child<QPushButton>(general, "resetAllSettings")->click();
    // The search gives one box of that name. Had the dismissed one lingered, it could be found
    // instead and fail the visibility check.
    box = openedConfirmation(general);
    ASSERT_NE(box, nullptr);
    // Found by its text, as it is a button of the pane's own with a destructive role, while Cancel
    // is a standard button that the box can look up.
    QAbstractButton* reset = buttonWithText(*box, QStringLiteral("Reset"));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(box->buttonRole(reset), QMessageBox::DestructiveRole);
    reset->click();

    // All four panes stayed open during the reset, so their controls must follow the preferences
    // without being reopened.
    EXPECT_TRUE(child<QCheckBox>(general, "notifyWhenDone")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(general, "revealWhenDone")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(general, "openAtLogin")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(gesture, "gestureEnabled")->isChecked());
    EXPECT_EQ(child<QComboBox>(gesture, "conversionModifier")->currentText(), QStringLiteral("Ctrl"));
    EXPECT_EQ(child<QComboBox>(gesture, "toolsModifier")->currentText(), QStringLiteral("Ctrl+Alt"));
    EXPECT_EQ(test::checkedText(*child<QButtonGroup>(output, "outputLocation")),
              QStringLiteral("Beside the original"));
    EXPECT_EQ(test::checkedText(*child<QButtonGroup>(output, "imageStrength")), QStringLiteral("Balanced"));
    EXPECT_EQ(child<QComboBox>(output, "imageLimit")->currentText(), QStringLiteral("Keep original size"));
    EXPECT_EQ(child<QComboBox>(formats, "quality")->currentText(), QStringLiteral("Balanced"));
    // The panes wrote nothing of their own: the same writes as a reset with
    // no pane open.
    twin.preferences.resetAll();
    // Order and number count as well: a control that wrote its restored value back would add an
    // entry the twin does not have.
    EXPECT_EQ(f.takeWrites(), twin.takeWrites());
    EXPECT_EQ(entry->status(), LoginItem::Status::enabled);
    EXPECT_TRUE(preferences.hasCompletedOnboarding());
}

// Notes the sections shown and the tour switches in Calls, which it shares with the test because
// the factory gives the window itself away. present() does nothing, as the tour button opens no
// files.
class RecordingMainWindow : public MainWindowPort {
public:
    struct Calls {
        std::vector<std::optional<MainSection>> shown;
        std::vector<bool> onboarding;
    };
    explicit RecordingMainWindow(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
    void show(std::optional<MainSection> section) override { calls_->shown.push_back(section); }
    void present(const std::vector<FileUrl>&, const std::vector<FileUrl>&) override {}
    void setShowOnboarding(bool show) override { calls_->onboarding.push_back(show); }

private:
    std::shared_ptr<Calls> calls_;
};

TEST(GeneralSettings, ShowWelcomeTourOpensHomeWithTheTourAndChangesNoSetting) {
    SettingsFixture f(R"({"hasCompletedOnboarding": true})");
    GeneralSettings pane(f.preferences);
    auto* button = child<QPushButton>(pane, "showWelcomeTour");
    // The factory is shared by the whole program, so one set earlier would enable the button. It
    // is cleared before the pane is shown.
    MainWindowPort::setFactory(nullptr);
    pane.show();
    // No main window in this program yet: nothing to show.
    EXPECT_FALSE(button->isEnabled());
    // Hidden so that the next show() is a fresh one: the button is expected to notice the new
    // factory when the pane appears.
    pane.hide();

    const auto calls = std::make_shared<RecordingMainWindow::Calls>();
    MainWindowPort::setFactory([calls] { return std::make_unique<RecordingMainWindow>(calls); });
    pane.show();
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(calls->shown, std::vector<std::optional<MainSection>>{MainSection::home});
    EXPECT_EQ(calls->onboarding, std::vector<bool>{true});
    // The tour is asked for through the window alone. The flag stays set, so it is not stored as
    // still to be completed.
    EXPECT_TRUE(f.preferences.hasCompletedOnboarding());
    EXPECT_EQ(f.takeWrites(), Writes{});
    // Leaves no recording window behind for tests that run later in this process.
    MainWindowPort::setFactory(nullptr);
}

}  // namespace
}  // namespace tamarindle

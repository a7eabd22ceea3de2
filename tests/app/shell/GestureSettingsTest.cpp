/*
 * Checks the gesture pane against a preferences object: what the two shortcut pickers offer, what
 * they store, and when the pane dims. Each pane test builds the fixture first and the pane over
 * its preferences, finds the controls by object name, acts on them, and then compares what is
 * displayed with the writes taken from the fixture. A shortcut is a bit mask, and the label table
 * gives the bits: Ctrl is 1, Shift 2, Alt 4 and Super 8.
 */
#include "app/shell/GestureSettings.h"

#include <QGroupBox>
#include <QLabel>
#include <gtest/gtest.h>

#include "tests/app/shell/SettingsFixture.h"

namespace tamarindle {
namespace {

using test::child;
using test::SettingsFixture;
using test::shown;
using test::Writes;

TEST(GestureSettings, OffersEveryShortcutAsItsKeysInOrder) {
    const char* const labels[] = {
        "Ctrl",        "Shift",          "Ctrl+Shift",       "Alt",            "Ctrl+Alt",
        "Alt+Shift",   "Ctrl+Alt+Shift", "Super",            "Ctrl+Super",     "Shift+Super",
        "Ctrl+Shift+Super", "Alt+Super", "Ctrl+Alt+Super",   "Alt+Shift+Super", "Ctrl+Alt+Shift+Super",
    };
    PickerOptions<int> expected;
    // The label at index mask - 1 belongs to mask, so the order of the table is itself checked.
    // Mask 11 is 1 + 2 + 8 and takes labels[10], Ctrl+Shift+Super. Mask 0, no key at all, is not
    // among the options.
    for (int mask = 1; mask <= 15; ++mask) expected.push_back({QString::fromLatin1(labels[mask - 1]), mask});
    EXPECT_EQ(GestureSettings::shortcutOptions(), expected);
    for (int mask = 1; mask <= 15; ++mask) EXPECT_EQ(GestureSettings::shortcutLabel(mask), labels[mask - 1]);
}

TEST(GestureSettings, PickersWriteMasksAndWarnWhenBothShortcutsAreTheSame) {
    SettingsFixture f;
    GestureSettings pane(f.preferences);
    auto* conversions = child<QComboBox>(pane, "conversionModifier");
    auto* tools = child<QComboBox>(pane, "toolsModifier");
    auto* warning = child<QWidget>(pane, "sameKeysWarning");
    EXPECT_EQ(conversions->count(), 15);
    EXPECT_EQ(conversions->currentText(), QStringLiteral("Ctrl"));
    EXPECT_EQ(tools->currentText(), QStringLiteral("Ctrl+Alt"));
    EXPECT_FALSE(shown(warning));
    test::saveSettledScreenshot(pane, QStringLiteral("settings-gesture-defaults"));

    test::choose(*conversions, QStringLiteral("Ctrl+Alt"));
    // Ctrl+Alt is 1 + 4 = 5, which the tools picker already holds, hence the warning. Taking the
    // writes also empties the record, so the next check sees the tools write alone.
    EXPECT_EQ(f.takeWrites(), (Writes{{"conversionModifier", 5}}));
    EXPECT_TRUE(shown(warning));
    test::saveSettledScreenshot(pane, QStringLiteral("settings-gesture-same-keys"));
    test::choose(*tools, QStringLiteral("Ctrl+Super"));
    EXPECT_EQ(f.takeWrites(), (Writes{{"toolsModifier", 9}}));
    EXPECT_FALSE(shown(warning));

    // Set elsewhere: shown at once, not written again.
    f.preferences.setToolsModifier(5);
    EXPECT_EQ(tools->currentText(), QStringLiteral("Ctrl+Alt"));
    EXPECT_TRUE(shown(warning));
    // The one write comes from the setter. A picker that echoed the change back would add a
    // second.
    EXPECT_EQ(f.takeWrites(), (Writes{{"toolsModifier", 5}}));
}

TEST(GestureSettings, TurningTheGestureOffDimsTheSectionsAndKeepsTheirValues) {
    // 6 is Alt 4 plus Shift 2. Both shortcuts start equal, so the warning is due before the
    // gesture is turned off and has to survive that.
    SettingsFixture f(R"({"conversionModifier": 6, "toolsModifier": 6, "wheelSound": true})");
    GestureSettings pane(f.preferences);
    auto* enabled = child<QCheckBox>(pane, "gestureEnabled");
    auto* sound = child<QCheckBox>(pane, "wheelSound");
    auto* conversions = child<QComboBox>(pane, "conversionModifier");
    auto* warning = child<QWidget>(pane, "sameKeysWarning");
    ASSERT_TRUE(conversions->isEnabled() && sound->isEnabled());

    enabled->click();
    EXPECT_EQ(f.takeWrites(), (Writes{{"gestureEnabled", false}}));
    EXPECT_FALSE(conversions->isEnabled());
    EXPECT_FALSE(child<QComboBox>(pane, "toolsModifier")->isEnabled());
    EXPECT_FALSE(sound->isEnabled());
    EXPECT_EQ(conversions->currentText(), QStringLiteral("Alt+Shift"));
    EXPECT_TRUE(sound->isChecked());
    EXPECT_TRUE(shown(warning));
    test::saveSettledScreenshot(pane, QStringLiteral("settings-gesture-off"));

    enabled->click();
    sound->click();
    // Both clicks are collected together, in click order. No modifier is written, because dimming
    // left those values alone.
    EXPECT_EQ(f.takeWrites(), (Writes{{"gestureEnabled", true}, {"wheelSound", false}}));
    EXPECT_TRUE(conversions->isEnabled());
    // Linux has no haptics: no toggle for them.
    EXPECT_EQ(pane.findChild<QCheckBox*>(QStringLiteral("haptics")), nullptr);
}

TEST(GestureSettings, ASessionWithoutTheGestureDimsThePaneAndSaysWhy) {
    SettingsFixture f;
    GestureSettings pane(f.preferences);
    auto* enabled = child<QCheckBox>(pane, "gestureEnabled");
    auto* footer = child<QLabel>(pane, "gestureFooter");
    EXPECT_EQ(footer->text(), QStringLiteral("Start dragging files in Files or any app, then hold the shortcut. "
                                             "Release the keys or press Escape to cancel."));

    pane.setUnavailableReason(QStringLiteral("No wheel here."));
    EXPECT_FALSE(enabled->isEnabled());
    EXPECT_FALSE(child<QComboBox>(pane, "conversionModifier")->isEnabled());
    // The tick still shows the user's stored choice; an unavailable gesture is not the same as one
    // turned off.
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_EQ(footer->text(), QStringLiteral("No wheel here."));

    pane.setUnavailableReason(std::nullopt);
    EXPECT_TRUE(enabled->isEnabled());
    EXPECT_TRUE(footer->text().startsWith(QLatin1String("Start dragging")));
    // Neither giving a reason nor lifting it may reach the preferences.
    EXPECT_EQ(f.takeWrites(), Writes{});
}

}  // namespace
}  // namespace tamarindle

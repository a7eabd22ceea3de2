/*
 * Checks the updates pane on two levels: the pure function that turns the updater's values into a
 * display state, and the real widgets over an updater with a fake backend. Clicks travel from the
 * pane through the updater to the backend, where the tests read the result. Changes reported by
 * the backend come back through the event loop, so the tests wait for them instead of checking at
 * once.
 */
#include "app/shell/UpdateSettings.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/shell/Brand.h"
#include "tests/app/shell/SettingsFixture.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::child;
using test::SettingsFixture;
using test::shown;

TEST(UpdateSettings, TheStateFollowsTheUpdater) {
    using State = UpdateSettings::State;
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-06-15T12:00:00Z"), Qt::ISODate);
    // 300 seconds before the fixed now, which gives "5 minutes ago" whatever the real clock says.
    const QDateTime before = now.addSecs(-5 * 60);
    const std::optional<QDateTime> never;
    const QString fiveMinutes = QStringLiteral("Last checked 5 minutes ago");
    struct Case {
        const char* name;
        bool configured, checks, canCheck;
        std::optional<QDateTime> lastCheck;
        State state;
    };
    // In the expected state the first two flags follow configured and checks, the third is true
    // only without a configuration, and the last follows canCheck.
    const Case cases[] = {
        {"not configured", false, false, false, never, {false, false, true, std::nullopt, false}},
        {"configured, never checked", true, true, true, never, {true, true, false, std::nullopt, true}},
        {"configured, checked", true, true, true, before, {true, true, false, fiveMinutes, true}},
        {"automatic checks off", true, false, true, before, {true, false, false, fiveMinutes, true}},
        {"a check cannot start now", true, true, false, before, {true, true, false, fiveMinutes, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateSettings::state(c.configured, c.checks, c.canCheck, c.lastCheck, now), c.state);
    }
}

TEST(UpdateSettings, AnUnconfiguredBuildOffersNothingToChange) {
    SettingsFixture f;
    UpdateSettings pane(f.updater);
    pane.show();
    EXPECT_FALSE(child<QCheckBox>(pane, "automaticallyChecks")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(pane, "automaticallyDownloads")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(pane, "checkNow")->isEnabled());
    EXPECT_FALSE(shown(child<QLabel>(pane, "lastChecked")));
    // The footer is looked up by its text among all labels, and it has to be visible: a hidden
    // label with the same text does not count.
    bool footer = false;
    for (QLabel* label : pane.findChildren<QLabel*>())
        footer |= shown(label) && label->text() == QStringLiteral("Updates aren\u2019t configured in this build.");
    EXPECT_TRUE(footer);
    EXPECT_EQ(child<QLabel>(pane, "nameAndVersion")->text(), QStringLiteral("%1 %2").arg(Brand::appName(),
                                                                                          Brand::versionString()));
    test::saveSettledScreenshot(pane, QStringLiteral("settings-updates-unconfigured"));
}

TEST(UpdateSettings, TogglesAndCheckNowReachTheUpdaterAndItsChangesShowAtOnce) {
    SettingsFixture f;
    f.backend->automaticallyDownloads = true;
    Updater& updater = f.configuredUpdater();
    UpdateSettings pane(updater);
    pane.show();
    auto* checks = child<QCheckBox>(pane, "automaticallyChecks");
    auto* downloads = child<QCheckBox>(pane, "automaticallyDownloads");
    auto* lastChecked = child<QLabel>(pane, "lastChecked");
    // The button is enabled only once the can-check value has arrived through the event loop.
    ASSERT_TRUE(test::waitUntil([&] { return child<QPushButton>(pane, "checkNow")->isEnabled(); }));
    EXPECT_TRUE(checks->isChecked() && checks->isEnabled());
    EXPECT_TRUE(downloads->isChecked() && downloads->isEnabled());
    EXPECT_FALSE(shown(lastChecked));

    // Turning checks off disables the downloads box but keeps its tick. The second click enables
    // it again, which the click on downloads needs, as a disabled button ignores click().
    checks->click();
    EXPECT_FALSE(f.backend->automaticallyChecks);
    EXPECT_FALSE(downloads->isEnabled());
    EXPECT_TRUE(downloads->isChecked());
    checks->click();
    EXPECT_TRUE(downloads->isEnabled());
    downloads->click();
    EXPECT_FALSE(f.backend->automaticallyDownloads);

    child<QPushButton>(pane, "checkNow")->click();
    EXPECT_EQ(f.backend->checks, 1);

    // The component checked: the line appears without reopening.
    f.backend->change(false, QDateTime::currentDateTimeUtc().addSecs(-3 * 60));
    // 180 seconds back gives "3 minutes ago"; the false passed along with it disables the button.
    ASSERT_TRUE(test::waitUntil([&] { return shown(lastChecked); }));
    EXPECT_EQ(lastChecked->text(), QStringLiteral("Last checked 3 minutes ago"));
    ASSERT_TRUE(test::waitUntil([&] { return !child<QPushButton>(pane, "checkNow")->isEnabled(); }));
    test::saveSettledScreenshot(pane, QStringLiteral("settings-updates-configured"));
    EXPECT_EQ(f.takeWrites(), test::Writes{});
}

}  // namespace
}  // namespace tamarindle

/*
 * Checks when the updater counts as configured and how it then works with its component.
 * Configured, it loads the component's values, passes changes on to it and follows what it reports
 * through the event loop. Otherwise it keeps choices to itself, and a check for updates opens the
 * website instead. The fake backend is owned by the updater, but its state is shared with the
 * test, which can therefore read writes and observations even after the updater is gone.
 */
#include "app/shell/Updater.h"

#include <thread>

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/shell/Brand.h"
#include "tests/app/shell/FakeUpdateBackend.h"
#include "tests/support/OpenedUrls.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using FakeBackend = test::FakeUpdateBackend;

BundleInfo infoWith(QJsonObject entries) { return BundleInfo(std::move(entries)); }

const QJsonObject kConfigured{{"UpdateFeedURL", "https://tamarindle.app/appcast.xml"},
                              {"UpdateSigningKey", "pfQ2Yp7hS5m0r4n3Dk9uT1vXqN8bLcE6aW2zJ0yH4gI="}};

TEST(Updater, IsConfiguredOnlyByTwoNonEmptyTextEntries) {
    struct Case {
        const char* name;
        QJsonObject entries;
        bool configured;
    };
    const QString feed = kConfigured["UpdateFeedURL"].toString();
    const QString key = kConfigured["UpdateSigningKey"].toString();
    // An entry counts only if it is a JSON string with at least one character. Numbers and arrays
    // are not turned into text, and spaces are not trimmed, so "   " passes as a key.
    const Case cases[] = {
        {"no Info.json entries", {}, false},
        {"feed, no key", {{"UpdateFeedURL", feed}}, false},
        {"key, no feed", {{"UpdateSigningKey", key}}, false},
        {"empty key", {{"UpdateFeedURL", feed}, {"UpdateSigningKey", ""}}, false},
        {"empty feed", {{"UpdateFeedURL", ""}, {"UpdateSigningKey", key}}, false},
        {"key a number", {{"UpdateFeedURL", feed}, {"UpdateSigningKey", 42}}, false},
        {"feed an array", {{"UpdateFeedURL", QJsonArray{feed}}, {"UpdateSigningKey", key}}, false},
        {"key of spaces", {{"UpdateFeedURL", feed}, {"UpdateSigningKey", "   "}}, true},
        {"feed of spaces", {{"UpdateFeedURL", " "}, {"UpdateSigningKey", key}}, true},
        {"both", kConfigured, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = std::make_shared<FakeBackend::State>();
        test::OpenedUrls opened;
        Updater updater(infoWith(c.entries), std::make_unique<FakeBackend>(state));
        EXPECT_EQ(updater.isConfigured(), c.configured);
        EXPECT_EQ(state->started, c.configured);
        // Not configured: nothing is read from the component.
        EXPECT_EQ(updater.automaticallyChecks(), c.configured);
        EXPECT_EQ(state->observations, c.configured ? 2 : 0);

        // The same call has two outcomes: configured, the component checks once and no page opens;
        // otherwise the component is left alone and the website opens.
        updater.checkForUpdates();
        EXPECT_EQ(state->checks, c.configured ? 1 : 0);
        EXPECT_EQ(opened.urls, c.configured ? QList<QUrl>{} : QList<QUrl>{Brand::website()});
    }
}

TEST(Updater, WithoutAComponentItIsNeverConfigured) {
    test::RecordingLog log;
    test::OpenedUrls opened;
    Updater updater(infoWith(kConfigured), nullptr, log);
    EXPECT_FALSE(updater.isConfigured());
    // Stops the test here if nothing was logged, because the next lines index the first entry.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].category, "app");
    EXPECT_EQ(log.lines[0].text, "Info.json names an update feed, but this build has no updater");
    // Both calls have to work without a backend behind them; the check falls back to the website.
    updater.setAutomaticallyChecks(true);
    updater.checkForUpdates();
    EXPECT_EQ(opened.urls, QList<QUrl>{Brand::website()});

    // Nothing to say when no feed is named.
    test::RecordingLog quiet;
    Updater plain(infoWith({}), nullptr, quiet);
    EXPECT_TRUE(quiet.lines.empty());
}

TEST(Updater, UnconfiguredChoicesStayInTheMirror) {
    auto state = std::make_shared<FakeBackend::State>();
    // A feed without a key leaves the updater unconfigured although it has a backend.
    Updater updater(infoWith({{"UpdateFeedURL", "https://tamarindle.app/appcast.xml"}}),
                    std::make_unique<FakeBackend>(state));
    QSignalSpy downloads(&updater, &Updater::automaticallyDownloadsChanged);
    updater.setAutomaticallyDownloads(true);
    EXPECT_TRUE(updater.automaticallyDownloads());
    // The change signal is sent even though the component is not told.
    EXPECT_EQ(downloads.count(), 1);
    EXPECT_FALSE(state->automaticallyDownloads);
    EXPECT_TRUE(state->writes.empty());
    // The component's values never reach an unconfigured updater.
    state->change(true, QDateTime::currentDateTimeUtc());
    // Runs whatever the change may have queued, so that the checks below would notice a value that
    // got through.
    QCoreApplication::processEvents();
    EXPECT_FALSE(updater.canCheck());
    EXPECT_FALSE(updater.lastCheck());
}

TEST(Updater, ConfiguredItFollowsTheComponent) {
    auto state = std::make_shared<FakeBackend::State>();
    const QDateTime checkedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // Set before the updater is built, as it reads the component's values while being constructed.
    state->lastCheck = checkedAt;
    auto updater = std::make_unique<Updater>(infoWith(kConfigured), std::make_unique<FakeBackend>(state));

    // Loaded through the setters, so written back unchanged.
    EXPECT_TRUE(updater->automaticallyChecks());
    EXPECT_FALSE(updater->automaticallyDownloads());
    EXPECT_EQ(state->writes, (std::vector<std::string>{"checks on", "downloads off"}));
    EXPECT_EQ(updater->lastCheck(), checkedAt);
    // The component's current can-check value arrives in a task of its own.
    EXPECT_FALSE(updater->canCheck());
    ASSERT_TRUE(test::waitUntil([&] { return updater->canCheck(); }));

    // Drops the two writes made while loading, so that the next comparison sees only those of the
    // setters.
    state->writes.clear();
    updater->setAutomaticallyChecks(false);
    EXPECT_FALSE(state->automaticallyChecks);
    updater->setAutomaticallyDownloads(true);
    EXPECT_EQ(state->writes, (std::vector<std::string>{"checks off", "downloads on"}));

    // A change reported on another thread reaches the mirrors on this one.
    QSignalSpy canCheck(updater.get(), &Updater::canCheckChanged);
    QSignalSpy lastCheck(updater.get(), &Updater::lastCheckChanged);
    const QDateTime later = checkedAt.addSecs(3600);
    // Joining the thread means the change has been reported in full; only its delivery to this
    // thread is still to come.
    std::thread([&] { state->change(false, later); }).join();
    ASSERT_TRUE(test::waitUntil([&] { return lastCheck.count() == 1; }));
    // Not waited for separately: by the time the last check has changed, the can-check change must
    // have arrived too, and just once.
    EXPECT_EQ(canCheck.count(), 1);
    EXPECT_FALSE(updater->canCheck());
    EXPECT_EQ(updater->lastCheck(), later);

    // A change already on its way when the updater goes changes nothing.
    state->change(true, std::nullopt);
    updater.reset();
    // Destroying the updater has to end both of its observations, or the component would go on
    // reporting to an object that no longer exists.
    EXPECT_EQ(state->observations, 0);
    // Gives a delivery still in the queue its chance to run while the updater is already
    // destroyed.
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace tamarindle

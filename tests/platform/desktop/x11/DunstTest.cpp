/*
 * Sends notifications to a real dunst and asks dunstctl what arrived. Each test starts dunst in a
 * home of its own, waits until it owns the notification name, and sends one notification. It then
 * waits until that is displayed, takes a picture of it, and closes it. Closing is needed because
 * the texts are read from dunst's history, which holds notifications no longer on screen. The
 * pictures are for people to look at; the checks rest on the history.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>

#include "platform/desktop/DesktopNotifications.h"
#include "tests/BuildPaths.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::waitUntil;

// Runs dunstctl with the arguments; its standard output.
QByteArray dunstctl(const QStringList& arguments) {
    // Blocks until dunstctl has ended. If it could not be started the output is empty, which
    // matches none of the expected counts, so callers in waitUntil just try again.
    QProcess control;
    control.start(QStringLiteral("dunstctl"), arguments);
    control.waitForFinished();
    return control.readAllStandardOutput();
}

// The field's text in every notification of `dunstctl history`.
std::vector<std::string> historyField(const char* field) {
    // The top "data" is a list of lists of notifications, and each field is an object with its
    // value under "data" again. Output that cannot be read gives an empty array and so no texts.
    const auto history = QJsonDocument::fromJson(dunstctl({"history"})).object()["data"].toArray();
    std::vector<std::string> found;
    for (const auto& list : history)
        for (const auto& entry : list.toArray())
            found.push_back(entry.toObject()[field].toObject()["data"].toString().toStdString());
    // A notification without the field still adds an empty string, so the length is the number of
    // notifications.
    return found;
}

// dunst with nothing of the user's: the system's configuration, or one that
// looks icons up in the folder given, as a desktop's icon theme would.
struct Dunst {
    // Both variables point into the temporary home, as either could lead dunst to the user's
    // settings. The configuration file is written before the start because dunst reads it then.
    explicit Dunst(const std::string& iconFolder = {}) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(home.path()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home / "config"));
        if (!iconFolder.empty())
            home.write("config/dunst/dunstrc", "[global]\nicon_path = " + iconFolder + "\nmax_icon_size = 48\n");
        process.setProcessEnvironment(environment);
        // dunst's warnings appear among the test's own output, where they help explain a failure.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("dunst"), {});
    }
    // Waits for the end, so the bus name is free for the next test's dunst and the home is not
    // removed under a running process.
    ~Dunst() {
        process.terminate();
        process.waitForFinished();
    }

    test::TempDir home;
    QProcess process;
};

TEST(Dunst, ShowsAndKeepsTheNotification) {
    if (!test::haveProgram("dunst") || !test::haveProgram("dunstctl")) GTEST_SKIP() << "dunst is not installed";
    Dunst dunst;
    const auto bus = QDBusConnection::sessionBus();
    // Starting the process does not mean it is ready. A notification sent before the name has an
    // owner could miss this dunst.
    ASSERT_TRUE(waitUntil([&] { return bus.interface()->isServiceRegistered("org.freedesktop.Notifications"); }));

    DesktopNotifications notifications(bus, {"Tamarindle"});
    // The curly apostrophe and the angle brackets test that text beyond ASCII and markup signs
    // survive the way to the server.
    notifications.add({"JOB", "Couldn\u2019t finish Convert to JPG", "bad.png: <The image> is damaged.", std::nullopt, {}});
    ASSERT_TRUE(waitUntil([&] { return dunstctl({"count", "displayed"}).trimmed() == "1"; }));
    // dunst counts a notification as displayed before its window is sure to be painted, so the
    // picture waits a little.
    QTest::qWait(300);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // The top right corner, 420 by 180 pixels, where dunst puts its window. On a screen 1280 wide
    // the copy starts at x = 860.
    test::saveScreenshot(screen.copy(screen.width() - 420, 0, 420, 180), "notification-dunst");

    dunstctl({"close-all"});
    // The count reaches 1 once the closed notification has moved over; reading the history earlier
    // could find it empty.
    ASSERT_TRUE(waitUntil([&] { return dunstctl({"count", "history"}).trimmed() == "1"; }));
    using Texts = std::vector<std::string>;
    EXPECT_EQ(historyField("summary"), Texts{"Couldn\u2019t finish Convert to JPG"});
    // dunst reads markup, so the body went out escaped (and shows as given).
    EXPECT_EQ(historyField("body"), Texts{"bad.png: &lt;The image&gt; is damaged."});
    EXPECT_EQ(historyField("appname"), Texts{"Tamarindle"});
}

// With the program's icon installed where icons are looked up (as the build
// stages it, and as an installation puts it), the notification shows it.
TEST(Dunst, ShowsTheProgramsIcon) {
    if (!test::haveProgram("dunst") || !test::haveProgram("dunstctl")) GTEST_SKIP() << "dunst is not installed";
    // This is the folder that holds the icon itself, since dunst's icon_path lists such folders
    // and not the root of a theme.
    Dunst dunst(TAMARINDLE_BINARY_DIR "/share/icons/hicolor/scalable/apps");
    const auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(waitUntil([&] { return bus.interface()->isServiceRegistered("org.freedesktop.Notifications"); }));

    // The sender from programSender carries an icon name besides the program's name, unlike the
    // one in the test above.
    DesktopNotifications notifications(bus, DesktopNotifications::programSender("Tamarindle"));
    notifications.add({"JOB", "Convert to JPG", "Saved a.jpg", std::nullopt, {}});
    ASSERT_TRUE(waitUntil([&] { return dunstctl({"count", "displayed"}).trimmed() == "1"; }));
    QTest::qWait(300);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    test::saveScreenshot(screen.copy(screen.width() - 420, 0, 420, 180), "notification-dunst-icon");

    dunstctl({"close-all"});
    ASSERT_TRUE(waitUntil([&] { return dunstctl({"count", "history"}).trimmed() == "1"; }));
    const auto icons = historyField("icon_path");
    // Stops here when the history is empty, as the next line reads the first entry.
    ASSERT_EQ(icons.size(), 1u);
    // The call carried a bare icon name. The full path shows that dunst found the file for it in
    // the configured folder.
    EXPECT_EQ(icons[0], TAMARINDLE_BINARY_DIR "/share/icons/hicolor/scalable/apps/com.tamarindle.Tamarindle.svg");
}

}  // namespace
}  // namespace tamarindle

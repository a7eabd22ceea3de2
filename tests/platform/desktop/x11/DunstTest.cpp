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
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::waitUntil;

// Runs dunstctl with the arguments; its standard output.
QByteArray dunstctl(const QStringList& arguments) {
    QProcess control;
    control.start(QStringLiteral("dunstctl"), arguments);
    control.waitForFinished();
    return control.readAllStandardOutput();
}

// The field's text in every notification of `dunstctl history`.
std::vector<std::string> historyField(const char* field) {
    const auto history = QJsonDocument::fromJson(dunstctl({"history"})).object()["data"].toArray();
    std::vector<std::string> found;
    for (const auto& list : history)
        for (const auto& entry : list.toArray())
            found.push_back(entry.toObject()[field].toObject()["data"].toString().toStdString());
    return found;
}

TEST(Dunst, ShowsAndKeepsTheNotification) {
    if (!test::haveProgram("dunst") || !test::haveProgram("dunstctl")) GTEST_SKIP() << "dunst is not installed";
    // The system's configuration only, and nothing of the user's.
    test::TempDir home;
    QProcess dunst;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.path()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home / "config"));
    dunst.setProcessEnvironment(environment);
    dunst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dunst.start(QStringLiteral("dunst"), {});
    const auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(waitUntil([&] { return bus.interface()->isServiceRegistered("org.freedesktop.Notifications"); }));

    DesktopNotifications notifications(bus, "Tamarindle");
    notifications.add({"JOB", "Couldn\u2019t finish Convert to JPG", "bad.png: <The image> is damaged.", std::nullopt, {}});
    ASSERT_TRUE(waitUntil([&] { return dunstctl({"count", "displayed"}).trimmed() == "1"; }));
    QTest::qWait(300);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    test::saveScreenshot(screen.copy(screen.width() - 420, 0, 420, 180), "notification-dunst");

    dunstctl({"close-all"});
    ASSERT_TRUE(waitUntil([&] { return dunstctl({"count", "history"}).trimmed() == "1"; }));
    using Texts = std::vector<std::string>;
    EXPECT_EQ(historyField("summary"), Texts{"Couldn\u2019t finish Convert to JPG"});
    // dunst reads markup, so the body went out escaped (and shows as given).
    EXPECT_EQ(historyField("body"), Texts{"bad.png: &lt;The image&gt; is damaged."});
    EXPECT_EQ(historyField("appname"), Texts{"Tamarindle"});

    dunst.terminate();
    dunst.waitForFinished();
}

}  // namespace
}  // namespace tamarindle

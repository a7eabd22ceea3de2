// The real program on an X server and a bus of its own: with a
// StatusNotifierItem watcher and a host its icon is an item on the bus, whose
// menu a tray host reads and clicks over dbusmenu; with no tray at all the
// main window shows instead.

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <csignal>
#include <set>
#include <vector>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "app/shell/Brand.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::runToEnd;
using test::waitUntil;

constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";

// A method call through dbus-send, as a tray host makes it; its printed reply.
QString send(const QString& service, const QString& path, const QString& method, const QStringList& arguments = {}) {
    const auto finished = runToEnd("dbus-send", QStringList{"--session", "--print-reply", "--dest=" + service, path,
                                                            method} + arguments);
    EXPECT_EQ(finished.status, 0) << method.toStdString() << ": " << finished.errors.toStdString();
    return finished.output;
}

QString property(const QString& service, const QString& path, const QString& name) {
    return send(service, path, "org.freedesktop.DBus.Properties.Get",
                {"string:org.kde.StatusNotifierItem", "string:" + name});
}

struct MenuItem {
    int id = 0;
    QString label;
};

// The labelled items of a dbusmenu layout as dbus-send prints it, in order:
// each item's id comes first, then its properties, then its children. Items
// the layout marks invisible are left out.
std::vector<MenuItem> itemsOf(const QString& layout) {
    std::vector<MenuItem> items;
    static const QRegularExpression id(R"(^\s*int32 (\d+)$)"), text(R"#("(.*)"\s*$)#");
    const QStringList lines = layout.split('\n');
    int current = 0;
    std::set<int> hidden;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto match = id.match(lines[i]); match.hasMatch()) current = match.captured(1).toInt();
        if (lines[i].trimmed() == R"(string "label")" && i + 1 < lines.size())
            items.push_back({current, text.match(lines[i + 1]).captured(1)});
        if (lines[i].trimmed() == R"(string "visible")" && i + 1 < lines.size() &&
            lines[i + 1].contains("boolean false"))
            hidden.insert(current);
    }
    std::erase_if(items, [&](const MenuItem& item) { return hidden.contains(item.id); });
    return items;
}

std::vector<QString> labelsOf(const std::vector<MenuItem>& items) {
    std::vector<QString> labels;
    for (const MenuItem& item : items) labels.push_back(item.label);
    return labels;
}

std::vector<unsigned long> visibleWindowsOf(const QProcess& program, const QString& name = {}) {
    QStringList arguments{"search", "--all", "--onlyvisible", "--pid", QString::number(program.processId())};
    if (!name.isEmpty()) arguments << "--name" << name;
    std::vector<unsigned long> windows;
    for (const QString& line : runToEnd("xdotool", arguments).output.split('\n', Qt::SkipEmptyParts))
        windows.push_back(line.trimmed().toULong());
    return windows;
}

void endWithSignal(QProcess& program) {
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST(StatusNotifier, TheItemShowsItsStateAndATrayHostDrivesItsMenu) {
    ASSERT_TRUE(test::haveProgram("status-notifier-watcher"));
    test::writeProgramSettings(R"({"hasCompletedOnboarding": true})");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QProcess watcher;
    watcher.start("status-notifier-watcher", {});
    ASSERT_TRUE(waitUntil([&] { return bus.interface()->isServiceRegistered(watcherName).value(); }));
    // This test is the tray's host.
    const QString host = "org.kde.StatusNotifierHost-" + QString::number(getpid());
    ASSERT_TRUE(bus.registerService(host));
    // Plain messages: a QDBusInterface would introspect the watcher and
    // keep a meta-object that outlives the test.
    auto watcherCall = [&](const QString& interface, const QString& method, const QVariantList& arguments) {
        auto message = QDBusMessage::createMethodCall(watcherName, "/StatusNotifierWatcher", interface, method);
        message.setArguments(arguments);
        return bus.call(message);
    };
    // The watcher may own its name a moment before its object answers.
    QDBusMessage registered;
    ASSERT_TRUE(waitUntil([&] {
        registered = watcherCall(watcherName, "RegisterStatusNotifierHost", {host});
        return registered.type() != QDBusMessage::ErrorMessage;
    })) << registered.errorMessage().toStdString();

    // A clip whose conversion takes a while, opened with the program: its
    // action picker offers the conversion first.
    const test::TempDir folder;
    const fs::path clip = folder / "clip.mkv";
    // Noise is quick to make and slow to encode again: some seconds.
    ASSERT_EQ(runToEnd("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=gray:s=640x360:r=30:d=8", "-vf",
                                  "noise=alls=60:allf=t", "-c:v", "mpeg4", "-q:v", "31",
                                  QString::fromStdString(clip.native())})
                  .status,
              0);

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QString::fromStdString(test::kProgram.native()), {"--autostart"});
    ASSERT_TRUE(program.waitForStarted());

    QString item;
    ASSERT_TRUE(waitUntil([&] {
        const QDBusMessage reply = watcherCall("org.freedesktop.DBus.Properties", "Get",
                                               {QString(watcherName), "RegisteredStatusNotifierItems"});
        const QStringList items = reply.arguments().isEmpty()
                                      ? QStringList()
                                      : reply.arguments().front().value<QDBusVariant>().variant().toStringList();
        if (!items.isEmpty()) item = items.front();
        return !item.isEmpty();
    })) << "no item registered";
    // Either "<bus name>/<path>" or a bus name whose item is at the usual path.
    const qsizetype slash = item.indexOf('/');
    const QString service = slash < 0 ? item : item.left(slash);
    const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
    const QString name = Brand::appName();
    EXPECT_TRUE(waitUntil([&] {
        const QString tip = property(service, path, "ToolTip");
        return tip.contains(name) && tip.contains("Ready");
    })) << property(service, path, "ToolTip").toStdString();
    // No window besides the item.
    EXPECT_TRUE(visibleWindowsOf(program).empty());

    const QString menu = property(service, path, "Menu").section("object path \"", 1).section('"', 0, 0);
    ASSERT_FALSE(menu.isEmpty());
    const auto layout = [&] {
        send(service, menu, "com.canonical.dbusmenu.AboutToShow", {"int32:0"});
        return itemsOf(
            send(service, menu, "com.canonical.dbusmenu.GetLayout", {"int32:0", "int32:-1", "array:string:label"}));
    };
    std::vector<QString> labels;
    for (const MenuItem& entry : layout()) labels.push_back(entry.label);
    EXPECT_EQ(labels, (std::vector<QString>{"Open " + name, "Choose Files…", "Download from Link…",
                                            "Drag Gesture (Ctrl Convert, Ctrl+Alt Tools)", "Settings…",
                                            "Check for Updates…", name + " Help", "Quit " + name}));

    // A conversion from the action picker: first tile, first action.
    ASSERT_EQ(runToEnd(QString::fromStdString(test::kProgram.native()), {QString::fromStdString(clip.native())}).status,
              0);
    ASSERT_TRUE(waitUntil([&] { return !visibleWindowsOf(program, "clip.mkv").empty(); })) << "no action picker";
    QTest::qWait(300);
    ASSERT_EQ(runToEnd("xdotool", {"key", "space"}).status, 0);
    ASSERT_TRUE(waitUntil([&] { return property(service, path, "ToolTip").contains("1 job running"); }))
        << property(service, path, "ToolTip").toStdString();

    std::vector<MenuItem> items = layout();
    labels.clear();
    for (const MenuItem& entry : items) labels.push_back(entry.label);
    ASSERT_GE(labels.size(), 5u);
    EXPECT_EQ(labels[3], "In Progress");
    EXPECT_TRUE(labels[4].startsWith("Convert to MP4 — ")) << labels[4].toStdString();

    // The host clicks "Settings…": the settings window opens.
    const auto settings =
        std::find_if(items.begin(), items.end(), [](const MenuItem& entry) { return entry.label == "Settings…"; });
    ASSERT_NE(settings, items.end());
    send(service, menu, "com.canonical.dbusmenu.Event",
         {"int32:" + QString::number(settings->id), "string:clicked", "variant:int32:0", "uint32:0"});
    EXPECT_TRUE(waitUntil([&] { return !visibleWindowsOf(program, "^General — Tamarindle Settings$").empty(); }))
        << "no settings window";

    // No browser here: "<name> Help" shows the link to copy.
    items = layout();
    const auto help = std::find_if(items.begin(), items.end(),
                                   [&](const MenuItem& entry) { return entry.label == name + " Help"; });
    ASSERT_NE(help, items.end());
    send(service, menu, "com.canonical.dbusmenu.Event",
         {"int32:" + QString::number(help->id), "string:clicked", "variant:int32:0", "uint32:0"});
    EXPECT_TRUE(waitUntil([&] { return !visibleWindowsOf(program, "^" + name + "$").empty(); }))
        << "no alert for the help page";
    {
        const test::TempDir pictures;
        const fs::path picture = pictures / "root.png";
        ASSERT_EQ(runToEnd("import", {"-window", "root", QString::fromStdString(picture.native())}).status, 0);
        test::saveScreenshot(QImage(QString::fromStdString(picture.native())), "program-help-without-browser");
    }

    // Two conversions from the command line while the host shows the menu;
    // one is interrupted: its row leaves "In Progress", says it was
    // cancelled, and "Cancel All" goes unless two jobs are still active.
    // The picker's job ends first, so that the two rows looked for below are
    // the two verbs' own: the menu takes in new jobs only when it opens.
    ASSERT_TRUE(waitUntil([&] { return property(service, path, "ToolTip").contains("Ready"); },
                          std::chrono::seconds(60)))
        << property(service, path, "ToolTip").toStdString();
    std::vector<std::unique_ptr<QProcess>> verbs;
    for (int i = 0; i < 2; ++i) {
        auto& verb = verbs.emplace_back(std::make_unique<QProcess>());
        verb->start(QString::fromStdString(test::kProgram.native()),
                    {"convert", "--to", "mp4", QString::fromStdString(clip.native())});
        ASSERT_TRUE(verb->waitForStarted());
    }
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = labelsOf(layout());
        return std::count_if(shown.begin(), shown.end(),
                             [](const QString& label) { return label.startsWith("Convert to MP4 — "); }) >= 2 &&
               std::find(shown.begin(), shown.end(), "Cancel All") != shown.end();
    })) << "two jobs in progress";
    ::kill(static_cast<pid_t>(verbs[0]->processId()), SIGINT);
    ASSERT_TRUE(waitUntil([&] { return verbs[0]->state() == QProcess::NotRunning; }));
    // The verb ends on the interruption; its exit codes are the command
    // line's own tests' concern, the cancelled job's row this test's.
    EXPECT_TRUE(verbs[0]->exitCode() == 130 ||
                (verbs[0]->exitStatus() == QProcess::CrashExit && verbs[0]->exitCode() == SIGINT))
        << verbs[0]->exitCode();
    // The menu stays open: no new AboutToShow.
    std::vector<QString> shown;
    std::ptrdiff_t active = 0;
    const auto has = [&](const QString& label) { return std::find(shown.begin(), shown.end(), label) != shown.end(); };
    // The other job may end meanwhile too; the menu is looked at once it has
    // caught up with both.
    EXPECT_TRUE(waitUntil([&] {
        shown = labelsOf(itemsOf(send(service, menu, "com.canonical.dbusmenu.GetLayout",
                                      {"int32:0", "int32:-1", "array:string:label,visible"})));
        active = std::count_if(shown.begin(), shown.end(), [](const QString& label) {
            return label.startsWith("Convert to MP4 — ") && label.endsWith(" %");
        });
        return has("Convert to MP4 — Cancelled") && has("Cancel All") == (active >= 2) &&
               has("In Progress") == (active >= 1);
    })) << "no cancelled row, or headings that do not match the active rows: "
        << QStringList(shown.begin(), shown.end()).join(" | ").toStdString();
    const auto cancelled = std::find(shown.begin(), shown.end(), "Convert to MP4 — Cancelled");
    ASSERT_NE(cancelled, shown.end());
    // Every active row stands under "In Progress", before the ended ones.
    for (auto it = cancelled; it != shown.end(); ++it) EXPECT_FALSE(it->endsWith(" %")) << it->toStdString();
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "Cancel All") != shown.end(), active >= 2);
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "In Progress") != shown.end(), active >= 1);
    for (const auto& verb : verbs)
        if (verb->state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(verb->processId()), SIGINT);
    for (const auto& verb : verbs) verb->waitForFinished();

    endWithSignal(program);
    watcher.terminate();
    watcher.waitForFinished();
}

TEST(StatusNotifier, WithoutATrayTheMainWindowShows) {
    test::writeProgramSettings(R"({"hasCompletedOnboarding": true})");
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QString::fromStdString(test::kProgram.native()), {"--autostart"});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return !visibleWindowsOf(program).empty(); })) << "no window";
    QTest::qWait(300);
    const test::TempDir pictures;
    const fs::path picture = pictures / "root.png";
    ASSERT_EQ(runToEnd("import", {"-window", "root", QString::fromStdString(picture.native())}).status, 0);
    test::saveScreenshot(QImage(QString::fromStdString(picture.native())), "no-tray-main-window");
    endWithSignal(program);
}

}  // namespace
}  // namespace tamarindle

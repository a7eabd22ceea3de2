// The real program's main window brought back from the minimised state by a
// later start, as a user does from a terminal or a launcher, on an X server
// with a window manager (openbox) and no system tray: the program then shows
// its main window at launch.

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

#include "tests/app/shell/ProgramRun.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::runToEnd;
using test::waitUntil;

// Starts the real program once, minimises its main window, then runs the same executable again and
// expects that second process to exit with status 0 while the first one's window returns to view.
// Window state is read from outside through xprop and xdotool, and since X changes arrive
// asynchronously, most checks after an action poll with waitUntil. The fixture keeps the first
// process and its window id for the tests. For startup ids, a separate X connection gathers the
// messages broadcast to the root window, and it must be listening before the later start.
QString program() { return QString::fromStdString(test::kProgram.native()); }

// What xprop says of a property of the window ("-root" for the root window).
QString property(const QString& window, const char* name) {
    const QStringList where = window == "-root" ? QStringList{"-root"} : QStringList{"-id", window};
    return runToEnd("xprop", where + QStringList{QString::fromLatin1(name)}).output.trimmed();
}

bool inState(const QString& window, const char* state) {
    // A window without the property makes xprop print other text, so it counts as being in neither
    // state.
    return property(window, "WM_STATE").contains(QStringLiteral("window state: ") + state);
}

bool isActive(const QString& window) {
    // xdotool gives ids in decimal and xprop in hexadecimal: 20971523 becomes 0x1400003. The 0x
    // prefix keeps a short id from matching the tail of a longer one.
    return property("-root", "_NET_ACTIVE_WINDOW")
        .endsWith(QStringLiteral("0x") + QString::number(window.toULong(), 16));
}

// The program's visible window of that title (xdotool's search by name
// also lists the main window when a dialog of it has the title).
QString windowTitled(qint64 pid, const QString& title) {
    const QString found =
        runToEnd("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid), "--name", "^" + title + "$"})
            .output;
    // The search pattern is a regular expression with the title unescaped, so the dot in
    // "photo.png" matches any character; the exact comparison settles it. Only a title that xprop
    // reports with type STRING can match.
    for (const QString& window : found.split('\n', Qt::SkipEmptyParts))
        if (property(window, "WM_NAME") == "WM_NAME(STRING) = \"" + title + "\"") return window;
    return {};
}

// A failed ASSERT here leaves only this helper; the calling test goes on.
void saveScreen(const QString& name) {
    const test::TempDir pictures;
    const fs::path picture = pictures / "root.png";
    ASSERT_EQ(runToEnd("import", {"-window", "root", QString::fromStdString(picture.native())}).status, 0);
    test::saveScreenshot(QImage(QString::fromStdString(picture.native())), name);
}

// xcb hands out events and replies allocated with malloc, so they must be released with free, not
// delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// An X client of the test's own that hears the startup notification
// messages sent to the root window, as a launcher does.
class StartupListener {
public:
    StartupListener() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        // Startup messages are sent to the root window under this event mask; a client that has
        // not selected it never receives them.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        begin_ = atom("_NET_STARTUP_INFO_BEGIN");
        more_ = atom("_NET_STARTUP_INFO");
        xcb_flush(c_);
    }
    ~StartupListener() { xcb_disconnect(c_); }

    // The server's time now: that of a property change on a window of ours.
    std::uint32_t serverTime() {
        const xcb_window_t window = xcb_generate_id(c_);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 1, "t");
        xcb_flush(c_);
        std::uint32_t time = 0;
        // Waiting blocks until an event comes and yields null only when the connection breaks, in
        // which case the time stays 0.
        while (xcb_generic_event_t* event = xcb_wait_for_event(c_)) {
            const Reply<xcb_generic_event_t> owned(event, &std::free);
            // The mask drops the top bit, which marks events sent by another client.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t*>(event)->window == window) {
                time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
                break;
            }
            // Startup messages read while waiting for the time are kept, or messages() would never
            // see them.
            note(event);
        }
        xcb_destroy_window(c_, window);
        xcb_flush(c_);
        return time;
    }

    // The whole messages heard so far.
    const QStringList& messages() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            const Reply<xcb_generic_event_t> owned(event, &std::free);
            note(event);
        }
        return messages_;
    }

private:
    xcb_atom_t atom(const char* name) {
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    // Joins a message from chunks of 20 bytes up to its zero byte. A text of 56 bytes takes three
    // events: the first clears the buffer, the next two append, and the zero at index 16 of the
    // third completes it. Decoding waits for the whole text because a UTF-8 character may span two
    // chunks.
    void note(const xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return;
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->type == begin_) partial_.clear();
        else if (message->type != more_) return;
        for (const std::uint8_t byte : message->data.data8) {
            if (byte == 0) {
                messages_ << QString::fromUtf8(partial_);
                partial_.clear();
                return;
            }
            partial_ += static_cast<char>(byte);
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t begin_ = 0;
    xcb_atom_t more_ = 0;
    QByteArray partial_;
    QStringList messages_;
};

class MainWindowActivation : public testing::Test {
protected:
    void SetUp() override {
        // Written before the start, so that the settings are in place when the program launches.
        test::writeProgramSettings(R"({"hasCompletedOnboarding": true})");
        running.start(program(), {});
        ASSERT_TRUE(running.waitForStarted());
        ASSERT_TRUE(waitUntil([&] {
            window = windowTitled(running.processId(), "Tamarindle");
            return !window.isEmpty() && inState(window, "Normal");
        }, std::chrono::seconds(30))) << "no main window";
    }

    void TearDown() override {
        running.terminate();
        // Ten seconds for an orderly end, then a forced one; the last wait returns at once if the
        // process has already finished.
        if (!running.waitForFinished(10000)) running.kill();
        running.waitForFinished();
    }

    void minimise() {
        ASSERT_EQ(runToEnd("xdotool", {"windowminimize", window}).status, 0);
        // Without this wait, a later check for "Normal" could pass on a window not yet minimised.
        ASSERT_TRUE(waitUntil([&] { return inState(window, "Iconic"); }));
    }

    QProcess running;
    QString window;
};

TEST_F(MainWindowActivation, ALaterStartBringsTheMinimisedWindowBack) {
    minimise();
    EXPECT_EQ(runToEnd(program(), {}).status, 0);
    ASSERT_TRUE(waitUntil([&] { return inState(window, "Normal"); })) << property(window, "WM_STATE").toStdString();
    EXPECT_TRUE(waitUntil([&] { return isActive(window); }));
    saveScreen("main-window-restored-by-a-later-start");
}

TEST_F(MainWindowActivation, AFileHandedToTheMinimisedProgramShowsTheWindowWithItsPicker) {
    const test::TempDir folder;
    const fs::path photo = folder.write("photo.png", "");
    minimise();
    EXPECT_EQ(runToEnd(program(), {QString::fromStdString(photo.native())}).status, 0);
    ASSERT_TRUE(waitUntil([&] { return inState(window, "Normal"); })) << property(window, "WM_STATE").toStdString();
    QString picker;
    ASSERT_TRUE(waitUntil([&] {
        picker = windowTitled(running.processId(), "photo.png");
        return !picker.isEmpty();
    }));
    // The picker must name the main window as its parent, which xprop prints in hexadecimal.
    EXPECT_TRUE(property(picker, "WM_TRANSIENT_FOR").endsWith(QString::number(window.toULong(), 16)))
        << property(picker, "WM_TRANSIENT_FOR").toStdString();
    saveScreen("main-window-restored-with-its-picker");
}

TEST_F(MainWindowActivation, ALaunchersStartupIdGoesOnTheWindowAndItsSequenceEnds) {
    StartupListener launcher;
    // By convention the digits after _TIME are the launch's X timestamp, so a real server time is
    // used.
    const QString id = QStringLiteral("test-launcher-7-host-tamarindle-0_TIME%1").arg(launcher.serverTime());
    minimise();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DESKTOP_STARTUP_ID", id);
    EXPECT_EQ(runToEnd(program(), {}, {}, environment).status, 0);
    ASSERT_TRUE(waitUntil([&] { return inState(window, "Normal"); }));
    // The id was given only to the second process, so finding it on the first one's window shows
    // it was handed over.
    EXPECT_EQ(property(window, "_NET_STARTUP_ID"), "_NET_STARTUP_ID(UTF8_STRING) = \"" + id + "\"");
    EXPECT_TRUE(waitUntil([&] { return isActive(window); }));
    EXPECT_TRUE(waitUntil([&] { return launcher.messages().contains("remove: ID=" + id); }))
        << launcher.messages().join('|').toStdString();

    // A start while the window is in sight ends its sequence too.
    const QString second = QStringLiteral("test-launcher-8-host-tamarindle-0_TIME%1").arg(launcher.serverTime());
    // A different id, since the list still holds the first removal.
    environment.insert("DESKTOP_STARTUP_ID", second);
    EXPECT_EQ(runToEnd(program(), {}, {}, environment).status, 0);
    EXPECT_TRUE(waitUntil([&] { return launcher.messages().contains("remove: ID=" + second); }))
        << launcher.messages().join('|').toStdString();
}

}  // namespace
}  // namespace tamarindle

/*
 * Tests drag detection on a real X server, with drags that are nothing more than a change of owner
 * of XdndSelection. OtherProgram takes the selection over its own connection and answers requests
 * on its own thread, as files() blocks the test's thread while it waits. xdotool supplies the
 * mouse and keys. Because the server tells of a new owner asynchronously, tests wait for
 * changeCount or the wake callback after each drag before they go on.
 */
#include "platform/desktop/X11DragEnvironment.h"

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::waitUntil;

// Creates the atom if the display does not have it yet, as the 0 asks. The reply comes from
// malloc, so free releases it, and an error yields XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// Another program on the display that starts drags: it takes XdndSelection
// and answers requests for its "text/uri-list" on a thread of its own, the
// way a GTK source answers anyone, or refuses, or never answers.
class OtherProgram {
public:
    enum class Answer { files, refuse, silent };

    explicit OtherProgram(Answer answer, std::string uriList = {})
        : answer_(answer), uriList_(std::move(uriList)), c_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        // The window is never shown. It exists because a selection needs a window as its owner,
        // and requests are delivered to it.
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        selection_ = atom(c_, "XdndSelection");
        target_ = atom(c_, "text/uri-list");
        xcb_flush(c_);
        // The thread starts last, when window and atoms are set. After that it just reads these
        // members, so they need no lock.
        thread_ = std::thread([this] { serve(); });
    }
    // The thread sleeps in xcb_wait_for_event and would not notice the flag, so an event to its
    // own window wakes it. The flag is set before that, or the thread could go back to sleep. The
    // connection closes after the join, as the thread uses it until then.
    ~OtherProgram() {
        stop_ = true;
        xcb_client_message_event_t wake{};
        wake.response_type = XCB_CLIENT_MESSAGE;
        wake.format = 32;
        wake.window = window_;
        // With an empty event mask the server sends the event to the client that created the
        // window, which is this same connection.
        xcb_send_event(c_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
        xcb_flush(c_);
        thread_.join();
        xcb_disconnect(c_);
    }

    // Called on the test's thread while serve() waits on the same connection, which xcb allows.
    // Claiming the selection again while owning it still counts as a new drag.
    void startDrag() {
        xcb_set_selection_owner(c_, window_, selection_, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }

private:
    void serve() {
        while (!stop_) {
            xcb_generic_event_t* event = xcb_wait_for_event(c_);
            // A null event means the connection is broken, and no further event will come.
            if (!event) return;
            // The top bit marks events sent by other clients and is masked off to get the type. A
            // silent program still takes the event, but sends nothing back.
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST && answer_ != Answer::silent) {
                const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                // No property in the answer means refusal. It stays that way for Answer::refuse
                // and for any target other than the URI list.
                notify.property = XCB_ATOM_NONE;
                if (answer_ == Answer::files && request->target == target_) {
                    // The data must be on the requestor's window before the notification goes out,
                    // since the requestor reads it as soon as it is told.
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request->requestor, request->property, target_, 8,
                                        static_cast<std::uint32_t>(uriList_.size()), uriList_.data());
                    notify.property = request->property;
                }
                xcb_send_event(c_, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&notify));
                xcb_flush(c_);
            }
            std::free(event);
        }
    }

    Answer answer_;
    std::string uriList_;
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_atom_t selection_ = 0;
    xcb_atom_t target_ = 0;
    // Written by the destructor on the test's thread and read by serve() on the other, hence
    // atomic.
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

TEST(X11DragEnvironment, RunsOnTheTestsOwnDisplay) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_TRUE(X11DragEnvironment().isAvailable());
}

TEST(X11DragEnvironment, WakesForDragsOfOtherProgramsOnly) {
    X11DragEnvironment environment;
    int wakes = 0;
    ASSERT_TRUE(environment.watch([&] { ++wakes; }));
    // Taken as a starting point because the count need not begin at zero; the checks below use the
    // difference.
    const auto before = environment.changeCount();

    OtherProgram other(OtherProgram::Answer::files);
    other.startDrag();
    ASSERT_TRUE(waitUntil([&] { return wakes == 1; }));
    EXPECT_EQ(environment.changeCount(), before + 1);

    // A drag out of one of our own windows: Qt's connection takes it.
    QWindow ours;
    ours.create();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* qt = x11->connection();
    // The owner's id lies in the range of Qt's connection. That is how the environment can tell
    // this drag from another program's.
    xcb_set_selection_owner(qt, static_cast<xcb_window_t>(ours.winId()), atom(qt, "XdndSelection"),
                            XCB_CURRENT_TIME);
    xcb_flush(qt);
    // Nothing is expected to happen, so there is no condition to wait for, just a time in which a
    // wrong wake would show.
    QTest::qWait(300);
    EXPECT_EQ(environment.changeCount(), before + 1);
    EXPECT_EQ(wakes, 1);

    environment.unwatch();
    other.startDrag();
    // Changes are still counted after unwatch(); it is the callback that has to stay silent.
    ASSERT_TRUE(waitUntil([&] { return environment.changeCount() == before + 2; }));
    QTest::qWait(100);
    EXPECT_EQ(wakes, 1) << "no longer watched";
}

TEST(X11DragEnvironment, ReadsTheButtonModifiersAndEscapeWhateverLocksAreOn) {
    X11DragEnvironment environment;
    ASSERT_TRUE(environment.watch([] {}));
    // The button and Shift stay down after xdotool has ended, so the state holds through the
    // checks that follow.
    ASSERT_EQ(test::runShell("xdotool mousemove 120 140 mousedown 1 keydown shift"), 0);
    auto pointer = environment.pointer();
    EXPECT_TRUE(pointer.buttonDown);
    EXPECT_EQ(pointer.modifierMask, 2);
    EXPECT_EQ(pointer.position, QPointF(120, 140));

    // Each key toggles its lock on. The last xdotool call presses both again to turn them off for
    // the tests that follow.
    ASSERT_EQ(test::runShell("xdotool key Num_Lock key Caps_Lock"), 0);
    // Both locks are on, as the server reports the state.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // A connection of its own reads the raw state, so the check that the locks are on does not
    // lean on the class under test.
    xcb_query_pointer_reply_t* raw = xcb_query_pointer_reply(
        c, xcb_query_pointer(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root), nullptr);
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->mask & XCB_MOD_MASK_LOCK);
    EXPECT_TRUE(raw->mask & XCB_MOD_MASK_2) << "Num Lock";
    std::free(raw);
    xcb_disconnect(c);
    EXPECT_EQ(environment.pointer().modifierMask, 2) << "Num Lock and Caps Lock do not count";
    ASSERT_EQ(test::runShell("xdotool keydown alt"), 0);
    // Shift is still held, so Alt adds its 4 to the 2.
    EXPECT_EQ(environment.pointer().modifierMask, 6);
    ASSERT_EQ(test::runShell("xdotool keydown super keydown ctrl"), 0);
    // Control 1, Shift 2, Alt 4 and Super 8 make 15.
    EXPECT_EQ(environment.pointer().modifierMask, 15);
    EXPECT_FALSE(environment.escapeDown());
    ASSERT_EQ(test::runShell("xdotool keydown Escape"), 0);
    EXPECT_TRUE(environment.escapeDown());

    // Releases everything, as keys left down would stay down on the display after this test.
    ASSERT_EQ(test::runShell("xdotool keyup Escape keyup ctrl keyup super keyup alt keyup shift mouseup 1 "
                             "key Num_Lock key Caps_Lock"),
              0);
    pointer = environment.pointer();
    EXPECT_FALSE(pointer.buttonDown);
    EXPECT_EQ(pointer.modifierMask, 0);
    EXPECT_FALSE(environment.escapeDown());
}

TEST(X11DragEnvironment, ReadsTheFilesOfASourceThatAnswersAndGivesUpOnOthers) {
    using Status = DragEnvironment::Files::Status;
    using Clock = std::chrono::steady_clock;
    X11DragEnvironment environment;
    ASSERT_TRUE(environment.watch([] {}));
    // Once the server has made the program the owner: a read before that
    // finds no owner and is refused at once.
    auto owned = [&, count = environment.changeCount()]() mutable {
        // The lambda keeps its own count between calls and raises it by one for each drag, so it
        // must be called exactly once after every startDrag().
        ++count;
        return waitUntil([&] { return environment.changeCount() == count; });
    };

    {
        OtherProgram silent(OtherProgram::Answer::silent);
        silent.startDrag();
        ASSERT_TRUE(owned());
        const auto start = Clock::now();
        const auto files = environment.files();
        const auto waited = Clock::now() - start;
        EXPECT_EQ(files.status, Status::refused);
        // files() gives up by itself after about 200 ms. The lower limit allows for coarse timers,
        // the upper one for a busy machine.
        EXPECT_GE(waited, std::chrono::milliseconds(190));
        EXPECT_LT(waited, std::chrono::milliseconds(1000));
    }
    {
        OtherProgram refusing(OtherProgram::Answer::refuse);
        refusing.startDrag();
        ASSERT_TRUE(owned());
        const auto start = Clock::now();
        EXPECT_EQ(environment.files().status, Status::refused);
        // A refusal is an answer, so it has to return well before the time limit that a silent
        // source uses up.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(150));
    }
    OtherProgram answering(OtherProgram::Answer::files,
                           "# two files\r\nfile:///tmp/a%20b.png\r\nfile:///tmp/%FF.png\r\nhttps://example.com/\r\n");
    answering.startDrag();
    ASSERT_TRUE(owned());
    const auto files = environment.files();
    ASSERT_EQ(files.status, Status::files);
    // Of the four lines the comment and the web address drop out, and the two file URLs remain in
    // order.
    ASSERT_EQ(files.urls.size(), 2u);
    EXPECT_EQ(files.urls[0].native(), "/tmp/a b.png");
    // The escape %FF becomes that single byte. It is not valid UTF-8, so the path must not pass
    // through a text conversion.
    EXPECT_EQ(files.urls[1].native(), "/tmp/\xff.png");
}

}  // namespace
}  // namespace tamarindle

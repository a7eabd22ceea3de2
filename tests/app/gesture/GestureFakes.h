/*
 * Lets gesture code run step by step in a test, with time, drags, the wheel panel and the login
 * item under the test's control. A drag started on the fake desktop wakes the watcher within the
 * same call, and the code under test then reads the pointer, keys and files from plain fields.
 * Delayed work waits in the fake clock until the test advances it. What the code asked of the
 * panel is left in lists for the test to read afterwards.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>

#include "app/gesture/Clock.h"
#include "app/gesture/WheelPanelPort.h"
#include "app/jobs/Preferences.h"
#include "platform/desktop/DragEnvironment.h"
#include "platform/desktop/KeyValueStore.h"
#include "platform/desktop/LoginItem.h"
#include "tests/support/RecordingLog.h"

namespace tamarindle::test {

// A clock that moves only when told to, running the calls that fall due in
// their order.
class FakeClock : public Clock {
public:
    TimePoint now() const override { return now_; }

    // Only stores the call, with its due time and a running number. Even a zero delay waits for
    // the next advance().
    void callAfter(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override {
        calls_.push_back({now_ + delay, next_++, QPointer<QObject>(context), std::move(work)});
    }

    // Runs due calls one at a time, looking for the earliest again after each, so work scheduled
    // on the way also runs if it falls due in time. With advance(100 ms), a call due at 30 that
    // schedules another 50 later sees both run, at 30 and at 80, and the clock ends at 100.
    void advance(std::chrono::milliseconds by) {
        const TimePoint end = now_ + by;
        for (;;) {
            const auto due = std::min_element(calls_.begin(), calls_.end(), [](const Call& a, const Call& b) {
                return a.at != b.at ? a.at < b.at : a.order < b.order;
            });
            if (due == calls_.end() || due->at > end) break;
            // Taken out of the list before it runs: the work may call callAfter(), and growing the
            // vector would invalidate the iterator.
            Call call = std::move(*due);
            calls_.erase(due);
            now_ = call.at;
            // The pointer is null once the context is destroyed, and the call is then dropped. One
            // scheduled with a null context never runs either.
            if (call.context) call.work();
        }
        now_ = end;
    }

private:
    struct Call {
        TimePoint at;
        long order;
        QPointer<QObject> context;
        std::function<void()> work;
    };
    TimePoint now_{std::chrono::hours(1)};
    long next_ = 0;
    std::vector<Call> calls_;
};

// The desktop as a test sets it: a drag begins when the test says so.
class FakeDragEnvironment : public DragEnvironment {
public:
    bool isAvailable() override { return watchable; }
    bool watch(std::function<void()> wake) override {
        if (!watchable) return false;
        wake_ = std::move(wake);
        return true;
    }
    void unwatch() override { wake_ = nullptr; }
    std::uint64_t changeCount() override { return count; }
    Pointer pointer() override { return state; }
    bool escapeDown() override { return escape; }
    Files files() override {
        ++filesReads;
        return answer;
    }
    QString sourceName() override {
        ++sourceNameReads;
        return program;
    }

    bool isWatched() const { return static_cast<bool>(wake_); }
    // Another program starts a drag of these files.
    void beginDrag(std::vector<FileUrl> urls) { beginDrag(Files{Files::Status::files, std::move(urls)}); }
    // The files and the count are set before the wake-up, because the callback may read both at
    // once. Unwatched, the drag still counts but wakes nobody.
    void beginDrag(Files files) {
        answer = std::move(files);
        ++count;
        if (wake_) wake_();
    }

    bool watchable = true;
    std::uint64_t count = 0;
    Pointer state;
    bool escape = false;
    Files answer;
    int filesReads = 0;
    QString program;
    int sourceNameReads = 0;

private:
    std::function<void()> wake_;
};

// The wheel's panel as the monitor sees it, recording what it is asked.
class FakeWheel : public WheelPanelPort {
public:
    struct Shown {
        std::vector<WheelAction> actions;
        bool tools;
        QPointF point;
        std::vector<std::filesystem::path> files;
    };

    void setHooks(DropHandler drop, std::function<bool()> allow) override {
        onDrop = std::move(drop);
        allowDrop = std::move(allow);
    }
    void setMoveOnlyNotice(std::function<QString()> notice) override { moveOnlyNotice = std::move(notice); }
    void show(const DragSelection& selection, std::vector<WheelAction> actions, bool tools, QPointF point) override {
        shown.push_back({std::move(actions), tools, point, selection.urls()});
        visible = presented = true;
    }
    // An animated hide ends the presentation but leaves the window visible, so a second hide is
    // recorded too. A hide without animation clears both flags, and later ones leave no entry.
    void hide(bool animated) override {
        if (!visible) return;
        hidden.push_back(animated);
        presented = false;
        if (!animated) visible = false;
    }
    bool isWindowVisible() const override { return visible; }
    bool isPresented() const override { return presented; }
    bool holdsDrag() const override { return dragOver; }
    // Opens the window unpresented and forgets earlier entered files, so a test sets `entered`
    // after this call.
    void openForFiles(QPointF point) override {
        probes.push_back(point);
        visible = true;
        presented = false;
        entered.reset();
    }
    std::optional<std::vector<FileUrl>> enteredFiles() const override { return entered; }

    DropHandler onDrop;
    std::function<bool()> allowDrop;
    std::function<QString()> moveOnlyNotice;
    std::vector<Shown> shown;
    // One entry per hide of a visible window: whether it was animated.
    std::vector<bool> hidden;
    std::vector<QPointF> probes;
    std::optional<std::vector<FileUrl>> entered;
    bool visible = false;
    bool presented = false;
    bool dragOver = false;
};

class NoLoginItem : public LoginItem {
public:
    Status status() const override { return Status::notFound; }
    void enable() override {}
    void disable() override {}
};

// Preferences over an empty store, with the gesture's two shortcuts (Ctrl
// and Ctrl+Alt unless said otherwise).
inline std::unique_ptr<Preferences> makePreferences(Log& log, int conversion = 1, int tools = 5) {
    auto preferences = std::make_unique<Preferences>(MemoryKeyValueStore::fromText("{}"),
                                                     std::make_shared<NoLoginItem>(), log);
    // The shortcuts are bit masks: the default 5 is Ctrl's 1 plus Alt's 4.
    preferences->setConversionModifier(conversion);
    preferences->setToolsModifier(tools);
    return preferences;
}

}  // namespace tamarindle::test

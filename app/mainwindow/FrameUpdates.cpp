#include "app/mainwindow/FrameUpdates.h"

#include <QCoreApplication>

namespace tamarindle {

FrameUpdates& FrameUpdates::shared() {
    // Never destroyed: its timer must not outlive the application's thread
    // data at exit.
    static auto* updates = new FrameUpdates;
    return *updates;
}

FrameUpdates::FrameUpdates() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { flush(); });
}

void FrameUpdates::call(QObject* context, std::function<void()> update) {
    pending_.emplace_back(context, std::move(update));
    if (scheduled_) return;
    scheduled_ = true;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(last_ + frame - std::chrono::steady_clock::now());
    if (wait > std::chrono::milliseconds::zero()) {
        timer_.start(wait);
        return;
    }
    // Posted rather than a zero timer: it comes before the window's pending
    // paint, which then shows it.
    QMetaObject::invokeMethod(qApp, [this] { flush(); }, Qt::QueuedConnection);
}

void FrameUpdates::flush() {
    if (!scheduled_) return;
    scheduled_ = false;
    timer_.stop();
    last_ = std::chrono::steady_clock::now();
    // What the updates ask for in turn waits for the next frame.
    auto due = std::exchange(pending_, {});
    for (auto& [context, update] : due)
        if (context) update();
}

}  // namespace tamarindle

#pragma once

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include <QPointer>
#include <QTimer>

namespace tamarindle {

// Changes the main window shows, made together and at most once a frame, so
// that one pass of the window's painting shows everything that changed in
// the moment: a short job that starts, moves and ends within a frame costs
// its row and the sidebar's badge one drawing, not one per signal. The first
// frame after a quiet spell comes as soon as the events of the moment are
// done; the next ones a frame after the one before. Main thread only.
class FrameUpdates {
public:
    static constexpr std::chrono::milliseconds frame{16};

    static FrameUpdates& shared();

    FrameUpdates(const FrameUpdates&) = delete;
    FrameUpdates& operator=(const FrameUpdates&) = delete;

    // Calls `update` at the next frame unless `context` is gone by then.
    // Callers keep their own flag against asking twice.
    void call(QObject* context, std::function<void()> update);

private:
    FrameUpdates();
    void flush();

    QTimer timer_;
    bool scheduled_ = false;
    std::chrono::steady_clock::time_point last_{};
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> pending_;
};

}  // namespace tamarindle

#pragma once

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace tamarindle {

// Changes the main window shows, made together and at most once a frame, so
// that one pass of the window's painting shows everything that changed in
// the moment: a short job that starts, moves and ends within a frame costs
// its row one drawing, and the sidebar's badge none, not one per signal.
// Each frame comes a frame after the one before, and the first after a quiet
// spell a frame after the change that ends it. Main thread only.
class FrameUpdates {
public:
    static constexpr std::chrono::milliseconds frame{16};

    static FrameUpdates& shared();

    FrameUpdates(const FrameUpdates&) = delete;
    FrameUpdates& operator=(const FrameUpdates&) = delete;

    // Calls `update` at the next frame unless `context` is gone by then.
    // Callers keep their own flag against asking twice.
    void call(QObject* context, std::function<void()> update);
    // The widget's contents changed in an update of this frame: it and the
    // widgets above it, up to the one a scroll area holds, are laid out
    // before the frame is drawn, from the top down.
    void layOut(QWidget& changed);

private:
    FrameUpdates();
    void flush();

    QTimer timer_;
    bool scheduled_ = false;
    bool flushing_ = false;
    std::chrono::steady_clock::time_point last_{};
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> pending_;
    std::vector<QPointer<QWidget>> changed_;
};

}  // namespace tamarindle

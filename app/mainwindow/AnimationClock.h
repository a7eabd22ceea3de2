#pragma once

#include <chrono>
#include <vector>

#include <QTimer>

class QWidget;

namespace tamarindle {

// One clock for the small animations of many widgets of one kind (the
// spinners of running jobs, the bars of queued ones): they turn together and
// are drawn in one go, the clock runs only while one of them is shown, and
// one scrolled out of sight is not drawn. Main thread only.
class AnimationClock {
public:
    // The program's: 12.5 frames a second.
    static AnimationClock& shared();

    explicit AnimationClock(std::chrono::milliseconds interval);
    AnimationClock(const AnimationClock&) = delete;
    AnimationClock& operator=(const AnimationClock&) = delete;

    // Frames since the clock was made.
    int frame() const { return frame_; }
    // The widget is drawn anew on each frame until it is removed.
    void add(QWidget* widget);
    void remove(QWidget* widget);

private:
    QTimer timer_;
    int frame_ = 0;
    std::vector<QWidget*> widgets_;
};

}  // namespace tamarindle

#pragma once

#include <chrono>
#include <vector>

#include <QTimer>

class QWidget;

namespace tamarindle {

// The one clock of the small animations of many widgets (the spinners of
// running jobs, the bars of queued ones): they move together and are drawn
// in one go, the clock runs only while one of them is shown, and one
// scrolled out of sight is not drawn. Main thread only.
class AnimationClock {
public:
    // 12.5 frames a second.
    static AnimationClock& shared();

    AnimationClock(const AnimationClock&) = delete;
    AnimationClock& operator=(const AnimationClock&) = delete;

    // Frames since the clock was made.
    int frame() const { return frame_; }
    // The widget is drawn anew on each frame until it is removed.
    void add(QWidget* widget);
    void remove(QWidget* widget);

private:
    explicit AnimationClock(std::chrono::milliseconds interval);

    QTimer timer_;
    int frame_ = 0;
    std::vector<QWidget*> widgets_;
};

}  // namespace tamarindle

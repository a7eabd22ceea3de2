#include "app/mainwindow/AnimationClock.h"

#include <algorithm>

#include <QWidget>

namespace tamarindle {

AnimationClock& AnimationClock::shared() {
    // Never destroyed: its timer must not outlive the application's thread
    // data at exit.
    static auto* clock = new AnimationClock(std::chrono::milliseconds(80));
    return *clock;
}

AnimationClock::AnimationClock(std::chrono::milliseconds interval) {
    timer_.setInterval(interval);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        ++frame_;
        // One scrolled out of sight would cost a pass of the window's
        // painting for nothing.
        for (QWidget* widget : widgets_)
            if (!widget->visibleRegion().isEmpty()) widget->update();
    });
}

void AnimationClock::add(QWidget* widget) {
    if (std::find(widgets_.begin(), widgets_.end(), widget) == widgets_.end()) widgets_.push_back(widget);
    if (!timer_.isActive()) timer_.start();
}

void AnimationClock::remove(QWidget* widget) {
    std::erase(widgets_, widget);
    if (widgets_.empty()) timer_.stop();
}

}  // namespace tamarindle

#pragma once

#include <chrono>

#include <QTimer>
#include <QWidget>

#include "app/mainwindow/GestureDemoFrame.h"

namespace tamarindle {

class ReduceMotion;

// The welcome tour's little film of the petal wheel: a file slides in, the
// wheel opens around it and a petal lights up under it, in a loop. It
// repaints about 30 times a second only while it is shown and motion is not
// reduced; with motion reduced it is a still picture of the open wheel.
class GestureDemo : public QWidget {
    Q_OBJECT

public:
    explicit GestureDemo(ReduceMotion& reduceMotion, QWidget* parent = nullptr);

    // Whether the frames are moving now.
    bool isMoving() const { return timer_.isActive(); }
    // The frame to show now.
    GestureDemoFrame frame() const;

    static constexpr QSize demoSize{220, 120};

    // Draws one frame centred in the rectangle.
    static void paint(QPainter& painter, const QRectF& rect, const GestureDemoFrame& frame, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateMotion();

    ReduceMotion& reduceMotion_;
    QTimer timer_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace tamarindle

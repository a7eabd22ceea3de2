#pragma once

#include <QPointer>
#include <QWidget>

#include "app/editor/EditorModel.h"

class QLabel;
class QPushButton;
class QSlider;

namespace tamarindle {

// The playhead of the still-frame panels (split, snapshots): a frame step
// back, a slider over 0 … the last frame in milliseconds, a frame step
// forward, and below them the playhead's time and the duration in the
// fixed-pitch font. Every value the user sets loads that still frame; the
// model's own moves only move the slider. Main thread only.
class PlayheadRow : public QWidget {
    Q_OBJECT

public:
    explicit PlayheadRow(EditorModel& model, QWidget* parent = nullptr);

    void sync();

    QPushButton* previousFrame() const { return previous_; }
    QSlider* slider() const { return slider_; }
    QPushButton* nextFrame() const { return next_; }
    QLabel* position() const { return position_; }
    QLabel* duration() const { return duration_; }

private:
    QPointer<EditorModel> model_;
    QWidget* controls_;
    QPushButton* previous_;
    QSlider* slider_;
    QPushButton* next_;
    QLabel* position_;
    QLabel* duration_;
};

}  // namespace tamarindle

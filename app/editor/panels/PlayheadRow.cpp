/*
 * Ties a millisecond slider and two frame-step buttons to the model's playhead. A move by the user
 * goes from the slider's valueChanged to loadFrame, while sync() carries the model's state back
 * with the slider's signals blocked, so the two directions do not feed each other. After
 * construction the row relies on its owner to call sync() when the model changes.
 */
#include "app/editor/panels/PlayheadRow.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "app/editor/Timecode.h"
#include "app/editor/panels/PanelControls.h"
#include "app/editor/panels/UnitSlider.h"

namespace tamarindle {

PlayheadRow::PlayheadRow(EditorModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    controls_ = new QWidget(this);
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    previous_ = symbolButton("backward.frame", tr("Previous frame"), {}, controls_);
    // Milliseconds.
    slider_ = new UnitSlider(0.001, QStringLiteral(" s"), controls_);
    slider_->setAccessibleName(tr("Playhead position in seconds"));
    slider_->setSingleStep(1);
    slider_->setPageStep(1000);
    next_ = symbolButton("forward.frame", tr("Next frame"), {}, controls_);
    row->addWidget(previous_);
    row->addWidget(slider_, 1);
    row->addWidget(next_);
    column->addWidget(controls_);

    auto* times = new QHBoxLayout;
    position_ = timeLabel(13, this);
    duration_ = timeLabel(13, this);
    times->addWidget(position_);
    times->addStretch();
    times->addWidget(duration_);
    column->addLayout(times);

    stepFramesOnClick(previous_, next_, model);
    // Arrow keys move the slider by one frame rather than one millisecond.
    connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        if (!model_) return;
        // Qt emits actionTriggered once the slider position has moved but before the value
        // follows, so a position set in this handler replaces the default step.
        if (action == QAbstractSlider::SliderSingleStepAdd || action == QAbstractSlider::SliderSingleStepSub) {
            const int sign = action == QAbstractSlider::SliderSingleStepAdd ? 1 : -1;
            if (model_->media() && !model_->media()->frameTicks.empty()) {
                // The frames' own stamps may fall between the slider's
                // milliseconds: the model takes the step, the slider follows.
                slider_->setSliderPosition(slider_->value());
                model_->stepFrames(sign);
                return;
            }
            // Counts from the model's exact position, not the slider's rounded one: at 2.0 s with
            // a step of 0.04 s, a step forward gives 2040.
            const double step = frameStepSeconds(model_->media());
            const int target = static_cast<int>(std::lround((model_->position() + sign * step) * 1000));
            slider_->setSliderPosition(std::clamp(target, slider_->minimum(), slider_->maximum()));
        }
    });
    connect(slider_, &QSlider::valueChanged, this, [this](int milliseconds) {
        if (model_) model_->loadFrame(milliseconds / 1000.0);
    });
    sync();
}

void PlayheadRow::sync() {
    if (!model_) return;
    controls_->setEnabled(!model_->loading() && !model_->loadFailed());
    // Keeps at least one millisecond of range, so a last frame at 0 still gives a slider from 0 to
    // 1.
    const double upper = std::max(model_->lastFrameTime(), 0.001);
    {
        // Unblocked, a new range or value would emit valueChanged and load a frame for a move the
        // user did not make.
        const QSignalBlocker quiet(slider_);
        slider_->setRange(0, static_cast<int>(std::lround(upper * 1000)));
        slider_->setValue(static_cast<int>(std::lround(model_->position() * 1000)));
    }
    position_->setText(formatTimecode(model_->position()));
    // The label shows the video's end, while the slider stops at the last frame's time.
    duration_->setText(formatTimecode(model_->videoEnd()));
}

}  // namespace tamarindle

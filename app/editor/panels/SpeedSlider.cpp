/*
 * Ties whole slider ticks to speeds a quarter apart; setSpeed() shows one without calling the
 * change handler.
 */
#include "app/editor/panels/SpeedSlider.h"

#include <algorithm>
#include <cmath>

#include <QSignalBlocker>

namespace tamarindle {

SpeedSlider::SpeedSlider(QWidget* parent) : UnitSlider(step, QStringLiteral("×"), parent) {
    setRange(1, steps);
    setSingleStep(1);
    setPageStep(4);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(1);
    setTracking(true);
    setAccessibleName(tr("Playback speed"));
    setValue(4);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (onChange_) onChange_(speed());
    });
}

void SpeedSlider::setSpeed(double speed) {
    const QSignalBlocker quiet(this);
    // 1.8 / 0.25 = 7.2 rounds to tick 7, shown as 1.75×; NaN or infinity falls to tick 4, 1×.
    const double ticks = std::isfinite(speed) ? std::round(speed / step) : 4;
    setValue(static_cast<int>(std::clamp(ticks, 1.0, double(steps))));
}

}  // namespace tamarindle

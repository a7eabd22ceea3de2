#pragma once

#include <functional>

#include "app/editor/panels/UnitSlider.h"

namespace tamarindle {

// The change speed panel's slider: sixteen steps from 0.25× to 4×, 0.25
// apart, tick marks below, reporting every value while it is dragged. Only
// what the user does reaches `onChange`; showing a value does not.
class SpeedSlider : public UnitSlider {
    Q_OBJECT

public:
    static constexpr double step = 0.25;
    static constexpr int steps = 16;

    explicit SpeedSlider(QWidget* parent = nullptr);

    // Shows the speed, at its nearest step.
    void setSpeed(double speed);
    double speed() const { return quantity(); }
    void setOnChange(std::function<void(double speed)> onChange) { onChange_ = std::move(onChange); }

private:
    std::function<void(double)> onChange_;
};

}  // namespace tamarindle

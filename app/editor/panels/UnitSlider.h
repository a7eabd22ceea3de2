#pragma once

#include <QSlider>
#include <QString>

namespace tamarindle {

// A slider whose whole-number steps stand for a quantity in a unit of its
// own: each step is `unit` seconds, times or percent. Assistive technologies
// read its value, range and step in that unit (a speed of 1.25, a playhead
// at 3.5 seconds, a crop of 50 percent), never in steps, and a value they
// set is taken in it too. Main thread only.
class UnitSlider : public QSlider {
    Q_OBJECT

public:
    // `suffix` follows the value in its text: "×", " s", "%".
    UnitSlider(double unit, QString suffix, QWidget* parent = nullptr);

    double unit() const { return unit_; }
    const QString& suffix() const { return suffix_; }
    // The value in the unit.
    double quantity() const { return value() * unit_; }

private:
    const double unit_;
    const QString suffix_;
};

}  // namespace tamarindle

#pragma once

#include <QString>

class QWidget;

namespace tamarindle {

// A widget that assistive technologies see as a slider adjusted in steps: its
// name is the widget's accessible name, its value a text of its own.
class Adjustable {
public:
    virtual ~Adjustable() = default;

    virtual QWidget* adjustableWidget() = 0;
    virtual double adjustableValue() const = 0;
    virtual QString adjustableValueText() const = 0;
    virtual QString adjustableHelp() const { return {}; }
    virtual void increment() = 0;
    virtual void decrement() = 0;

    // Makes every Adjustable widget of the process accessible as a slider;
    // the first call installs the factory, later ones do nothing.
    static void installAccessibility();
    // Tells assistive technologies that the value has changed.
    virtual void announceValueChange();
};

}  // namespace tamarindle

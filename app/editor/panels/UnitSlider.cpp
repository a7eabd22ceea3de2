/*
 * Gives the slider an accessibility interface that multiplies steps by the unit on the way out and
 * divides by it on the way in. The first slider constructed installs a factory with Qt, which from
 * then on builds this interface for each UnitSlider it is asked about. The interface keeps no
 * value of its own: it reads the slider at every call.
 */
#include "app/editor/panels/UnitSlider.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>

#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

class UnitSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit UnitSliderAccessible(UnitSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    UnitSlider* slider() const { return static_cast<UnitSlider*>(object()); }

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Value) return QAccessibleWidget::text(kind);
        return QString::fromStdString(formatGeneral(slider()->quantity(), 6)) + slider()->suffix();
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // With two base classes the value interface sits at its own address inside the object, so
        // the cast must come before the conversion to void*.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return slider()->quantity(); }
    // As the user would move it: its handlers see the new value.
    void setCurrentValue(const QVariant& value) override {
        bool number = false;
        const double quantity = value.toDouble(&number);
        // Rounding matters because division can land just below a step: 0.3 / 0.1 gives
        // 2.9999999999999996, which truncation would turn into 2 instead of 3. QSlider then bounds
        // the step to its range.
        if (number && std::isfinite(quantity)) slider()->setValue(static_cast<int>(std::lround(quantity / slider()->unit())));
    }
    QVariant maximumValue() const override { return slider()->maximum() * slider()->unit(); }
    QVariant minimumValue() const override { return slider()->minimum() * slider()->unit(); }
    QVariant minimumStepSize() const override { return slider()->singleStep() * slider()->unit(); }
};

QAccessibleInterface* unitSliderFactory(const QString&, QObject* object) {
    // Null for other objects leaves them to Qt's remaining factories.
    auto* slider = dynamic_cast<UnitSlider*>(object);
    return slider ? new UnitSliderAccessible(slider) : nullptr;
}

}  // namespace

UnitSlider::UnitSlider(double unit, QString suffix, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), unit_(unit), suffix_(std::move(suffix)) {
    // A static local is initialised once, so later sliders do not install the factory again.
    static const bool installed = (QAccessible::installFactory(unitSliderFactory), true);
    (void)installed;
    // An interface asked for while the slider was still a plain one would
    // read steps: it gives way to this one.
    QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(this);
    if (cached && !dynamic_cast<UnitSliderAccessible*>(cached))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
}

}  // namespace tamarindle

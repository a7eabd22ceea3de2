/*
 * Presents widgets that implement Adjustable to assistive technologies as sliders. A factory
 * installed once with Qt wraps such a widget in an interface that forwards the value, the texts
 * and the increase and decrease actions to the widget's own methods. In the other direction,
 * announceValueChange() sends Qt an event carrying the new value.
 */
#include "app/editor/AdjustableAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace tamarindle {

namespace {

class AdjustableAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    AdjustableAccessible(QWidget* widget, Adjustable* adjustable)
        : QAccessibleWidget(widget, QAccessible::Slider), adjustable_(adjustable) {}

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Value: return adjustable_->adjustableValueText();
        case QAccessible::Help: return adjustable_->adjustableHelp();
        default: return QAccessibleWidget::text(kind);
        }
    }

    // Qt reaches the value methods through this cast. The value interface is a second base at an
    // address of its own, so the pointer has to be converted before it becomes a void*.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return adjustable_->adjustableValue(); }
    // Only steps adjust it.
    void setCurrentValue(const QVariant&) override {}
    // An invalid variant here and below reports no bound at either end.
    QVariant maximumValue() const override { return QVariant(); }
    QVariant minimumValue() const override { return QVariant(); }
    QVariant minimumStepSize() const override { return 0.01; }

    QStringList actionNames() const override {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == increaseAction()) adjustable_->increment();
        else if (name == decreaseAction()) adjustable_->decrement();
        else QAccessibleWidget::doAction(name);
    }

private:
    Adjustable* adjustable_;
};

// Null for an object that is not an Adjustable widget leaves it to Qt's other factories.
// Adjustable is no QObject, hence the dynamic_cast across the two bases.
QAccessibleInterface* adjustableFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    auto* adjustable = dynamic_cast<Adjustable*>(object);
    return widget && adjustable ? new AdjustableAccessible(widget, adjustable) : nullptr;
}

}  // namespace

void Adjustable::installAccessibility() {
    // The initialiser of a function's static runs once, even with several callers; the comma
    // expression only gives it a value to store.
    static const bool installed = (QAccessible::installFactory(adjustableFactory), true);
    (void)installed;
}

void Adjustable::announceValueChange() {
    QAccessibleValueChangeEvent event(adjustableWidget(), adjustableValue());
    QAccessible::updateAccessibility(&event);
}

}  // namespace tamarindle

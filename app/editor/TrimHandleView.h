#pragma once

#include <functional>

#include <QString>
#include <QWidget>

#include "app/editor/AdjustableAccessible.h"
#include "app/editor/TrimHandleLogic.h"

namespace tamarindle {

// The grip at one end of a trim selection: dragged sideways or nudged with
// the arrow keys, it proposes a new time through onChange and changes
// nothing itself; the embedding view writes the accepted time back with
// setValue. Assistive technologies see it as a slider. Main thread only.
class TrimHandleView : public QWidget, public Adjustable {
    Q_OBJECT

public:
    using OnChange = std::function<void(double)>;

    static const QString helpText;

    explicit TrimHandleView(QWidget* parent = nullptr);

    double value() const { return logic_.value; }
    double secondsPerPoint() const { return logic_.secondsPerPoint; }
    const QString& label() const { return label_; }
    const OnChange& onChange() const { return onChange_; }

    // Redraws; a real change of the value is announced to assistive
    // technologies.
    void setValue(double seconds);
    void setSecondsPerPoint(double seconds);
    void setLabel(QString label);
    void setOnChange(OnChange onChange);

    // Proposes value ± 0.01 s, as the arrow keys do; nothing without
    // onChange.
    void increment() override;
    void decrement() override;

    QWidget* adjustableWidget() override { return this; }
    double adjustableValue() const override { return logic_.value; }
    // "1:05.30".
    QString adjustableValueText() const override;
    QString adjustableHelp() const override { return helpText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void propose(double seconds);

    TrimHandleLogic logic_;
    QString label_ = QStringLiteral("Trim start");
    OnChange onChange_;
};

}  // namespace tamarindle

#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tamarindle {

// Keeps the keyboard focus of an editor window where its panel's keys work
// (Return applies, Escape cancels): the panel holds it when the window
// opens, before any control can take it, and takes it back whenever the
// focus would go nowhere, or to the next control in the chain because the
// focused one was disabled, hidden or deleted (a remove button there would
// take the next Space). Tab moves on from the panel to its first control.
// Main thread only.
class PanelFocus : public QObject {
public:
    PanelFocus(QWidget& window, QWidget& panel);

private:
    void focusChanged(QWidget* old, QWidget* now);

    QPointer<QWidget> window_;
    QPointer<QWidget> panel_;
};

}  // namespace tamarindle

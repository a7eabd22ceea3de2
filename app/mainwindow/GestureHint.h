#pragma once

#include <QWidget>

class QLabel;

namespace tamarindle {

class Preferences;

// The panel at the bottom of the sidebar that shows the two drag-gesture
// shortcuts as key caps ("Shift" Convert, "Alt+Shift" Tools), or "Paused"
// while the gesture is off. Follows the preferences as they change.
class GestureHint : public QWidget {
    Q_OBJECT

public:
    explicit GestureHint(Preferences& preferences, QWidget* parent = nullptr);

    // What the hint reads, in order, as assistive technology hears it.
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Preferences& preferences_;
    QWidget* shortcuts_;
    QLabel* conversionKeys_;
    QLabel* toolsKeys_;
    QLabel* paused_;
};

}  // namespace tamarindle

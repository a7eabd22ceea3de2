#pragma once

#include <QTimer>
#include <QWidget>

namespace tamarindle {

// A small spinning indicator of work whose end is unknown: twelve strokes
// fading around a circle, turning while the widget is shown.
class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    explicit BusyIndicator(int side, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int side_;
    int step_ = 0;
    QTimer timer_;
};

}  // namespace tamarindle

#pragma once

#include <QWidget>

namespace tamarindle {

// A small spinning indicator of work whose end is unknown: twelve strokes
// fading around a circle, turning while the widget is shown. All indicators
// turn together, on one clock, so that several of them are drawn in one go.
class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    explicit BusyIndicator(int side, QWidget* parent = nullptr);
    ~BusyIndicator() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int side_;
};

}  // namespace tamarindle

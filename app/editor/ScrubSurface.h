#pragma once

#include <QWidget>

namespace tamarindle {

// A timeline strip whose presses and drags move the playhead: each press and
// every move while the button is held reports the pointer's x. Main thread
// only.
class ScrubSurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    virtual void scrubTo(double x) = 0;
    // The strip's shapes follow its width.
    virtual void relayout() = 0;

    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

}  // namespace tamarindle

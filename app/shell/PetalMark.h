#pragma once

#include <QRectF>
#include <QWidget>

#include "app/shell/KeptDrawing.h"

class QPainter;

namespace tamarindle {

// The product's logo: five petals in the brand colours, turned by 72° each,
// under a small white hub, the whole turned by a spin. A decoration: it takes
// no focus and has no accessible name.
class PetalMark : public QWidget {
    Q_OBJECT

public:
    // `size` is the side of the square it fills; `spin` is in degrees,
    // clockwise.
    explicit PetalMark(qreal size, qreal spin = 0, QWidget* parent = nullptr);

    qreal markSize() const { return size_; }
    qreal spin() const { return spin_; }
    void setMarkSize(qreal size);
    void setSpin(qreal spin);

    // Draws the mark into the square.
    static void paint(QPainter& painter, const QRectF& square, qreal spin);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    qreal spin_;
    KeptDrawing drawing_;
};

}  // namespace tamarindle

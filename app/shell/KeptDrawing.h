#pragma once

#include <functional>
#include <vector>

#include <QPixmap>

class QPainter;
class QWidget;

namespace tamarindle {

// A widget's own drawing kept as a picture of the widget's size and pixel
// ratio. A widget under others is painted again whenever they change (a row
// added below it, a progress bar on it), and redrawing antialiased paths each
// time costs far more than copying pixels: the drawing is made again only
// when the size, the pixel ratio, the colours or the state it is given
// change.
class KeptDrawing {
public:
    // Paints the kept picture at the widget's origin, drawing it anew first
    // through `draw` (onto a transparent picture, in the widget's own
    // coordinates) when it is out of date.
    void paint(const QWidget& widget, QPainter& painter, std::vector<qint64> state,
               const std::function<void(QPainter&)>& draw);

private:
    QPixmap picture_;
    std::vector<qint64> state_;
};

}  // namespace tamarindle

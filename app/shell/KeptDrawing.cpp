#include "app/shell/KeptDrawing.h"

#include <QPainter>
#include <QWidget>

namespace tamarindle {

void KeptDrawing::paint(const QWidget& widget, QPainter& painter, std::vector<qint64> state,
                        const std::function<void(QPainter&)>& draw) {
    const qreal ratio = widget.devicePixelRatioF();
    const QSize pixels = (QSizeF(widget.size()) * ratio).toSize();
    // The colours are read from the palette as it stands, whose colour group
    // follows the window's activation.
    const QPalette& colours = widget.palette();
    state.push_back(colours.cacheKey());
    state.push_back(colours.currentColorGroup());
    if (picture_.isNull() || picture_.size() != pixels || picture_.devicePixelRatio() != ratio || state_ != state) {
        picture_ = QPixmap(pixels);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        QPainter onPicture(&picture_);
        draw(onPicture);
        state_ = std::move(state);
    }
    if (!picture_.isNull()) painter.drawPixmap(0, 0, picture_);
}

}  // namespace tamarindle

#include "app/shell/SymbolImage.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QSvgRenderer>

namespace tamarindle {

QImage symbolImage(std::string_view name, qreal side, const QColor& colour, qreal devicePixelRatio) {
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg")
                              .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // The icons draw in black; keep their coverage, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

}  // namespace tamarindle

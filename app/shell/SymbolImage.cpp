#include "app/shell/SymbolImage.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include <QPainter>
#include <QSvgRenderer>

#include "app/shell/ImageCache.h"

namespace tamarindle {

namespace {

QImage drawSymbol(std::string_view name, int pixels, const QColor& colour, qreal devicePixelRatio) {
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

}  // namespace

QImage symbolImage(std::string_view name, qreal side, const QColor& colour, qreal devicePixelRatio) {
    // Rows of a long job list draw the same few symbols again and again; an
    // SVG rendering each time was what a list update cost.
    static auto* cache = new ImageCache<std::tuple<std::string, int, QRgb, qreal>>(512);
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * devicePixelRatio)));
    return cache->get({std::string(name), pixels, colour.rgba(), devicePixelRatio},
                      [&] { return drawSymbol(name, pixels, colour, devicePixelRatio); });
}

}  // namespace tamarindle

#include "app/shell/SymbolImage.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include <QPainter>
#include <QSvgRenderer>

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

// Rows of a long job list draw the same few symbols again and again; an
// SVG rendering each time is what a list update cost. Few sizes and colours
// are ever asked for, so the cache stays small; it starts over if not.
class SymbolCache {
public:
    QImage get(std::string_view name, int pixels, const QColor& colour, qreal devicePixelRatio) {
        Key key{std::string(name), pixels, colour.rgba(), devicePixelRatio};
        std::lock_guard guard(lock_);
        if (const auto found = images_.find(key); found != images_.end()) return found->second;
        if (images_.size() >= kLimit) images_.clear();
        return images_.emplace(std::move(key), drawSymbol(name, pixels, colour, devicePixelRatio)).first->second;
    }

private:
    using Key = std::tuple<std::string, int, QRgb, qreal>;
    static constexpr std::size_t kLimit = 512;
    std::mutex lock_;
    std::map<Key, QImage> images_;  // guarded by lock_
};

}  // namespace

QImage symbolImage(std::string_view name, qreal side, const QColor& colour, qreal devicePixelRatio) {
    static auto* cache = new SymbolCache;
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * devicePixelRatio)));
    return cache->get(name, pixels, colour, devicePixelRatio);
}

}  // namespace tamarindle

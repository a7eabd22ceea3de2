/*
 * A custom icon engine draws the named symbol at whatever size and mode Qt asks for, taking its
 * images from symbolImage, which caches them. The colour is chosen at each draw, so an icon
 * without a fixed colour follows a changed palette the next time it is drawn. symbolIcon looks for
 * the resource first, since symbolImage would answer an unknown name with a transparent square,
 * not a null icon.
 */
#include "app/shell/SymbolIcon.h"

#include <algorithm>
#include <string>

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include "app/shell/SymbolImage.h"

namespace tamarindle {

namespace {

class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(std::string name, std::optional<QColor> color) : name_(std::move(name)), color_(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal side = std::min(rect.width(), rect.height());
        // The device's ratio keeps the symbol sharp: a side of 16 at ratio 2 is rendered as 32 by
        // 32 pixels and drawn over 16 units.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QImage image = symbolImage(name_, side, colorFor(mode), ratio);
        // Centres the square: in a rectangle 40 wide and 16 high, the side is 16 and the symbol
        // starts 12 from the left.
        painter->drawImage(QRectF(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side,
                                  side),
                           image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        const int side = std::min(size.width(), size.height());
        return QPixmap::fromImage(symbolImage(name_, side, colorFor(mode), scale));
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(name_, color_); }

private:
    QColor colorFor(QIcon::Mode mode) const {
        if (color_) {
            QColor color = *color_;
            if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.5f);
            return color;
        }
        const QPalette palette = QGuiApplication::palette();
        const auto group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        return palette.color(group, mode == QIcon::Selected ? QPalette::HighlightedText : QPalette::WindowText);
    }

    std::string name_;
    std::optional<QColor> color_;
};

}  // namespace

QIcon symbolIcon(std::string_view name, std::optional<QColor> color) {
    const QString resource =
        QStringLiteral(":/icons/%1.svg").arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    if (!QFile::exists(resource)) return {};
    // The QIcon takes ownership of the engine. The name is copied because the engine can outlive
    // the text behind the view.
    return QIcon(new SymbolIconEngine(std::string(name), color));
}

}  // namespace tamarindle

#include "app/mainwindow/TileStyle.h"

#include <algorithm>

namespace tamarindle {

namespace {

QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(static_cast<float>(std::clamp(colour.alphaF() * opacity, 0.0, 1.0)));
    return colour;
}

// How strongly the text colour tints a surface at full opacity: the faint
// fourth level of the text colour's hierarchy.
constexpr qreal kQuaternaryStrength = 0.1;

}  // namespace

QColor quaternary(const QPalette& palette, qreal opacity) {
    return withOpacity(palette.color(QPalette::WindowText), kQuaternaryStrength * opacity);
}

QColor accent(const QPalette& palette, qreal opacity) {
    return withOpacity(palette.color(QPalette::Highlight), opacity);
}

QColor tileFill(const QPalette& palette, bool pressed, bool hovering) {
    if (pressed) return accent(palette, 0.22);
    if (hovering) return accent(palette, 0.1);
    return quaternary(palette, 0.55);
}

QColor tileBorder(const QPalette& palette, bool hovering) {
    return hovering ? accent(palette, 0.5) : QColor(Qt::transparent);
}

QColor blend(const QColor& from, const QColor& to, qreal fraction) {
    const qreal t = std::clamp(fraction, 0.0, 1.0);
    const auto mix = [t](float a, float b) { return a + static_cast<float>(t) * (b - a); };
    // Premultiplied, so a fade from transparent keeps the target's hue.
    const float alpha = mix(from.alphaF(), to.alphaF());
    if (alpha <= 0) return QColor(Qt::transparent);
    const auto channel = [&](float a, float b) {
        return std::clamp(mix(a * from.alphaF(), b * to.alphaF()) / alpha, 0.0f, 1.0f);
    };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), alpha);
}

}  // namespace tamarindle

/*
 * Derives the window's fonts and its faded text colour from what the desktop provides. The
 * textFont() overloads turn a style into a scale and a weight and end in scaledFont(), which does
 * the sizing. The colour helpers work on a widget's own palette.
 */
#include "app/mainwindow/Typography.h"

#include <QLabel>
#include <QWidget>

namespace tamarindle {

namespace {

qreal scaleOf(TextStyle style) {
    switch (style) {
    case TextStyle::caption: return 0.85;
    case TextStyle::subheadline: return 0.92;
    case TextStyle::callout: return 0.96;
    case TextStyle::headline: return 1.0;
    case TextStyle::title2: return 1.4;
    case TextStyle::title: return 1.7;
    }
    return 1.0;
}

}  // namespace

QFont textFont(const QFont& base, TextStyle style) {
    return textFont(base, style, style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
}

QFont textFont(const QFont& base, TextStyle style, QFont::Weight weight) {
    return scaledFont(base, scaleOf(style), weight);
}

QFont scaledFont(const QFont& base, qreal scale, QFont::Weight weight) {
    QFont font = base;
    // A font set in pixels reports a point size of -1, so its pixel size is scaled instead and
    // rounded: a caption of 15 pixels becomes 12.75, then 13.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    else
        font.setPixelSize(qRound(font.pixelSize() * scale));
    font.setWeight(weight);
    return font;
}

QColor secondaryTextColour(const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    // Replaces the alpha rather than multiplying it, so fading a widget twice gives the same
    // colour.
    colour.setAlphaF(0.62f);
    return colour;
}

void setSecondaryText(QWidget& widget) {
    QPalette palette = widget.palette();
    const QColor colour = secondaryTextColour(palette);
    // Labels draw with WindowText, text views with Text.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

// The label has no parent; the caller must place it in a layout or own it.
QLabel* secondaryCaption(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(textFont(label->font(), TextStyle::caption));
    setSecondaryText(*label);
    return label;
}

}  // namespace tamarindle

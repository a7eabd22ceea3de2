#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QLabel;
class QString;
class QWidget;

namespace tamarindle {

// The window's text styles, relative to the desktop's own font so they
// follow the user's size: a caption and a callout a little smaller than
// body text, a headline at body size in semibold, titles larger.
enum class TextStyle { caption, subheadline, callout, headline, title2, title };

QFont textFont(const QFont& base, TextStyle style);
QFont textFont(const QFont& base, TextStyle style, QFont::Weight weight);
// The font at `scale` times its size, in the weight.
QFont scaledFont(const QFont& base, qreal scale, QFont::Weight weight);

// The faded text colour of secondary lines, from the palette's text colour.
QColor secondaryTextColour(const QPalette& palette);
// Draws the widget's text in the secondary colour.
void setSecondaryText(QWidget& widget);
// A plain-text label in the caption style and the secondary colour.
QLabel* secondaryCaption(const QString& text);

}  // namespace tamarindle

/*
 * Paints the text cut to the present width, while QLabel's text and the accessible name keep the
 * whole string, so each repaint elides afresh from full_.
 */
#include "app/mainwindow/ElidedLabel.h"

#include <QPainter>

namespace tamarindle {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent), full_(text) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    setText(text);
    setAccessibleName(text);
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(full_, Qt::ElideMiddle, contentsRect().width());
}

// With a minimum width of zero a layout may squeeze the label below its text, which then elides.
QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

}  // namespace tamarindle

/*
 * Answers repeated height questions from a small table and asks QLabel only for a width it does
 * not hold. The table is emptied when the text or anything else that affects the layout changes.
 */
#include "app/mainwindow/WrappingLabel.h"

#include <QEvent>

namespace tamarindle {

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

int WrappingLabel::heightForWidth(int width) const {
    const QString shown = text();
    // No change event reports a new text, so it is noticed here by comparison.
    if (shown != measuredText_) {
        measuredText_ = shown;
        measured_.fill({});
    }
    for (const Measured& known : measured_)
        if (known.width == width) return known.height;
    const int height = QLabel::heightForWidth(width);
    measured_[next_] = {width, height};
    // The slots are used in a ring: after slot 31 comes slot 0, and the oldest entry is
    // overwritten.
    next_ = (next_ + 1) % measured_.size();
    return height;
}

void WrappingLabel::changeEvent(QEvent* event) {
    // What else the height depends on: the font, the style's frame and
    // margins, the contents' rectangle.
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::LayoutDirectionChange:
        // Emptied before the base class reacts, as that may lead to new height questions.
        measured_.fill({});
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

}  // namespace tamarindle

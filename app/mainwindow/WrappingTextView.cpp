/*
 * Makes a read-only text view grow to the height of its text instead of scrolling.
 * heightForWidth() measures a copy of the document, and fitHeight() turns the answer into the
 * minimum height after each resize or font change.
 */
#include "app/mainwindow/WrappingTextView.h"

#include <cmath>
#include <memory>

#include <QEvent>
#include <QTextDocument>

namespace tamarindle {

WrappingTextView::WrappingTextView(const QString& text, QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setReadOnly(true);
    // Must follow setReadOnly(), which sets interaction flags of its own.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setPlainText(text);
}

int WrappingTextView::heightForWidth(int width) const {
    // A copy keeps the text but not how the view lays it out.
    const std::unique_ptr<QTextDocument> laid(document()->clone());
    laid->setDefaultFont(document()->defaultFont());
    laid->setDefaultTextOption(document()->defaultTextOption());
    laid->setDocumentMargin(document()->documentMargin());
    // At least 1, because a text width of -1 would turn wrapping off.
    laid->setTextWidth(std::max(1, width - 2 * frameWidth()));
    // Rounded up so the last line is not cut: 40.2 gives 41, plus the frame above and below.
    return static_cast<int>(std::ceil(laid->size().height())) + 2 * frameWidth();
}

QSize WrappingTextView::sizeHint() const {
    const int width = QTextEdit::sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize WrappingTextView::minimumSizeHint() const { return {0, fontMetrics().lineSpacing()}; }

// Layouts inside a scroll area do not ask for the height at a width: the
// view's minimum height says it instead.
void WrappingTextView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    fitHeight();
}

void WrappingTextView::changeEvent(QEvent* event) {
    // The base class goes first: it hands the new font to the document that fitHeight() measures.
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) fitHeight();
}

void WrappingTextView::fitHeight() {
    const int wanted = heightForWidth(width());
    // A new minimum can cause another resize; at the same width the answer is equal, so it ends
    // there.
    if (wanted != minimumHeight()) setMinimumHeight(wanted);
}

}  // namespace tamarindle

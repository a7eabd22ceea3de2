/*
 * Sets size and colour on the label's own font and palette copies.
 */
#include "app/editor/EditorTheme.h"

#include <QLabel>

namespace tamarindle::EditorTheme {

QLabel* secondaryLabel(int pixelSize, QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    // Otherwise Qt guesses the format, and text such as "<b>a</b>" would lose its tags.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace tamarindle::EditorTheme

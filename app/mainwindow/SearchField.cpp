/*
 * Builds a line edit of fixed width that has no parent, so the caller must place or delete it.
 */
#include "app/mainwindow/SearchField.h"

#include <QAction>

#include "app/mainwindow/Typography.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

constexpr int kWidth = 220;

}  // namespace

QLineEdit* makeSearchField(const QString& prompt) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(prompt);
    // Gives assistive technology the prompt as the field's name, even while typed text hides the
    // placeholder.
    field->setAccessibleName(prompt);
    field->setClearButtonEnabled(true);
    field->addAction(symbolIcon("magnifyingglass", secondaryTextColour(field->palette())),
                     QLineEdit::LeadingPosition);
    field->setFixedWidth(kWidth);
    return field;
}

}  // namespace tamarindle

/*
 * Stacks row widgets that can be emptied and refilled, showing itself on add and hiding again on
 * clear.
 */
#include "app/editor/panels/RowsBox.h"

#include <QVBoxLayout>

namespace tamarindle {

RowsBox::RowsBox(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 12, 0, 0);
    layout_->setSpacing(8);
    hide();
}

void RowsBox::clear() {
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        // takeAt() hands over the layout item, so it is freed here, apart from its widget.
        delete item;
    }
    hide();
}

void RowsBox::add(QWidget* row, Qt::Alignment alignment) {
    layout_->addWidget(row, 0, alignment);
    show();
}

}  // namespace tamarindle

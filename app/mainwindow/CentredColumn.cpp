/*
 * Wraps a column in a holder that centres it and caps its width.
 */
#include "app/mainwindow/CentredColumn.h"

#include <QHBoxLayout>
#include <QWidget>

namespace tamarindle {

QWidget* centredColumn(QWidget* column, int maximumWidth) {
    column->setMaximumWidth(maximumWidth);
    column->setSizePolicy(QSizePolicy::Expanding, column->sizePolicy().verticalPolicy());
    auto* holder = new QWidget;
    auto* centred = new QHBoxLayout(holder);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->setSpacing(0);
    centred->addStretch(0);
    // Only the column has a stretch factor, so the sides get width once it reaches its maximum.
    centred->addWidget(column, 1);
    centred->addStretch(0);
    return holder;
}

}  // namespace tamarindle

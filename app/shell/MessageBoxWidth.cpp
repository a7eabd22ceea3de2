#include "app/shell/MessageBoxWidth.h"

#include <QGridLayout>
#include <QMessageBox>

namespace tamarindle {

void widenMessageBox(QMessageBox& box) {
    // The box lays itself out in a grid: a row of its own holds the width.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(messageBoxWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                      0, 1, grid->columnCount());
}

}  // namespace tamarindle

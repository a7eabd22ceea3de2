/*
 * Renders the unturned petal mark into transparent pixmaps of several sizes and keeps them as one
 * icon.
 */
#include "app/shell/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>

#include "app/shell/PetalMark.h"

namespace tamarindle {

QIcon programIcon() {
    // Built on the first call, which needs the QGuiApplication to exist because pixmaps do.
    static const QIcon icon = [] {
        QIcon drawn;
        for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
            QPixmap pixmap(side, side);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            PetalMark::paint(painter, QRectF(0, 0, side, side), 0);
            painter.end();
            drawn.addPixmap(pixmap);
        }
        return drawn;
    }();
    return icon;
}

}  // namespace tamarindle

#include "platform/desktop/SessionBusLoss.h"

namespace tamarindle {

SessionBusLoss::SessionBusLoss(const QDBusConnection& bus, QObject* parent) : QObject(parent) {
    QDBusConnection(bus).connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                                 QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                                 SLOT(disconnected()));
    // Closed before the line above: the library's signal has gone by.
    if (!bus.isConnected()) QMetaObject::invokeMethod(this, &SessionBusLoss::happened, Qt::QueuedConnection);
}

void SessionBusLoss::disconnected() { emit happened(); }

}  // namespace tamarindle

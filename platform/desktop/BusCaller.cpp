#include "platform/desktop/BusCaller.h"

#include <unistd.h>

#include <QDBusReply>

namespace tamarindle {

bool isCallerThisUser(const QDBusConnection& bus, const QDBusMessage& call) {
    auto question = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("/org/freedesktop/DBus"),
                                                   QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("GetConnectionUnixUser"));
    question << call.service();
    const QDBusReply<uint> uid = bus.call(question);
    return uid.isValid() && uid.value() == ::getuid();
}

}  // namespace tamarindle

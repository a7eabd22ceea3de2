/*
 * Answers portal Settings calls from within the test process. The constructor puts the object on
 * the bus and the destructor takes it off. announce() only emits a signal: value_ stays as
 * constructed, so a later Read still gives the old value.
 */
#include "tests/support/StandInPortal.h"

#include <QDBusMessage>

namespace tamarindle::test {

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kConnection = QStringLiteral("stand-in portal");

}  // namespace

StandInPortal::StandInPortal(QVariant animations, bool wrappedTwice)
    : value_(std::move(animations)),
      wrappedTwice_(wrappedTwice),
      connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection)) {
    // The object comes before the name, so a client that sees the name appear already finds it
    // there.
    connection_.registerObject(kPath, this, QDBusConnection::ExportAllSlots);
    connection_.registerService(kService);
}

StandInPortal::~StandInPortal() {
    connection_.unregisterService(kService);
    connection_.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(kConnection);
}

void StandInPortal::announce(const QString& nameSpace, const QString& key, const QVariant& value) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    // QDBusVariant makes the third argument a D-Bus variant; without it, a bool would travel as a
    // plain boolean.
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
    connection_.send(signal);
}

QDBusVariant StandInPortal::Read(const QString& nameSpace, const QString& key) {
    ++reads_;
    if (nameSpace != animationsNameSpace || key != animationsKey) return QDBusVariant(QVariant());
    return QDBusVariant(wrappedTwice_ ? QVariant::fromValue(QDBusVariant(value_)) : value_);
}

}  // namespace tamarindle::test

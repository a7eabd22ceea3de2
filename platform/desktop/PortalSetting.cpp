/*
 * Follows one setting of the desktop portal over D-Bus and derives from it whether motion should
 * be reduced. The constructor subscribes to changes and then asks for the current value without
 * blocking; both answers are unwrapped and end in assign(), which signals real changes only.
 * ReduceMotion passes those signals on and reads the value afresh in isOn().
 */
#include "platform/desktop/PortalSetting.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tamarindle {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Read answers a variant; the portal of Debian 12 wraps the value in a second
// one. Unwraps as many as there are.
QVariant unwrapped(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

PortalSetting::PortalSetting(const QDBusConnection& bus, QString nameSpace, QString key, QObject* parent)
    : QObject(parent), nameSpace_(std::move(nameSpace)), key_(std::move(key)) {
    if (!bus.isConnected()) return;
    QDBusConnection connection = bus;
    // QtDBus finds the slot's argument types by name, which Qt 6 knows
    // only once registered.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing comes before the Read call, so a change made between the two is not missed.
    connection.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                       SLOT(settingChanged(QString,QString,QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << nameSpace_ << key_;
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // A change announced meanwhile is newer than this answer.
        if (reply.isError() || announced_) return;
        assign(unwrapped(reply.value().variant()));
    });
}

void PortalSetting::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    // The signal announces changes to other settings too, so those are dropped before they can
    // mark this one as announced.
    if (nameSpace != nameSpace_ || key != key_) return;
    announced_ = true;
    assign(unwrapped(value.variant()));
}

void PortalSetting::assign(QVariant value) {
    // QVariant compares numbers across types, so 1 equals true. The type is compared as well,
    // because isOn() accepts only a bool.
    if (value == value_ && value.metaType() == value_.metaType()) return;
    value_ = std::move(value);
    emit valueChanged();
}

ReduceMotion::ReduceMotion(const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      animations_(bus, QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), this) {
    connect(&animations_, &PortalSetting::valueChanged, this, &ReduceMotion::changed);
}

ReduceMotion& ReduceMotion::shared() {
    // The object is never deleted, so the reference stays valid even while other statics are
    // destroyed at exit.
    static ReduceMotion* const reader = new ReduceMotion(QDBusConnection::sessionBus());
    return *reader;
}

bool ReduceMotion::isOn() const {
    const QVariant& value = animations_.value();
    // Only a bool false turns this on; with no answer, or a value of another type, motion is not
    // reduced.
    return value.metaType() == QMetaType::fromType<bool>() && !value.toBool();
}

}  // namespace tamarindle

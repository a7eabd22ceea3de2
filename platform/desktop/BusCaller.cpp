#include "platform/desktop/BusCaller.h"

#include <unistd.h>

#include <climits>

#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tamarindle {

void whenCallerKnown(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
                     std::function<void(bool thisUser)> answer) {
    auto question = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("/org/freedesktop/DBus"),
                                                   QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("GetConnectionUnixUser"));
    question << call.service();
    // The daemon answers one connection's questions in the order they were
    // asked, and the watchers report on `context`'s thread in that order.
    // Nothing waits for the answer, so it is given no time limit: a daemon
    // busy with many clients answers late, and a limit would turn its
    // lateness into a refusal of this user's own callers. Should the
    // connection close, Qt ends the call with an error.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(question, INT_MAX), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, answer = std::move(answer)] {
                         watcher->deleteLater();
                         const QDBusPendingReply<uint> uid = *watcher;
                         answer(uid.isValid() && uid.value() == ::getuid());
                     });
}

QDBusMessage otherUserRefusal(const QDBusMessage& call) {
    return call.createErrorReply(QDBusError::AccessDenied, QString::fromUtf8(kOtherUserRefusal));
}

}  // namespace tamarindle

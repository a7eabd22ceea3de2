#include "app/shell/ProgramCall.h"

#include <climits>

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace tamarindle {

ProgramCall::ProgramCall(QDBusConnection bus, QDBusMessage message, std::optional<std::chrono::milliseconds> limit)
    : bus_(std::move(bus)), message_(std::move(message)), limit_(limit) {}

void ProgramCall::interrupt() {
    interrupted_ = true;
    loop_.quit();
}

ProgramCall::End ProgramCall::wait() {
    const QDBusReply<QString> owner = bus_.interface()->serviceOwner(message_.service());
    if (!owner.isValid()) return End::notServed;
    const QString program = owner.value();
    program_ = program;

    QDBusServiceWatcher watcher(program, bus_, QDBusServiceWatcher::WatchForUnregistration);
    bool gone = false;
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop_, [&] {
        gone = true;
        loop_.quit();
    });
    // Unique names are never given again: once gone, gone for good.
    if (!bus_.interface()->isServiceRegistered(program).value()) return End::notServed;

    QDBusMessage call =
        QDBusMessage::createMethodCall(program, message_.path(), message_.interface(), message_.member());
    call.setArguments(message_.arguments());
    // The limit is this object's own, so that it is told apart from an error
    // of the program.
    const QDBusPendingCall pending = bus_.asyncCall(call, INT_MAX);
    QDBusPendingCallWatcher answered(pending);
    connect(&answered, &QDBusPendingCallWatcher::finished, &loop_, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop_, &QEventLoop::quit);
    if (limit_) limit.start(*limit_);

    if (!pending.isFinished() && !interrupted_ && !gone) loop_.exec();
    if (interrupted_) return End::interrupted;
    if (pending.isFinished()) {
        reply_ = pending.reply();
        if (reply_.type() == QDBusMessage::ErrorMessage) {
            // Qt answers for a bus that ended: the program, which ends with
            // its bus, can answer no more.
            if (reply_.errorName() == QDBusError::errorString(QDBusError::Disconnected) || !bus_.isConnected())
                return End::programGone;
            // The bus daemon answers for a program that left without replying.
            if (reply_.errorName() == QDBusError::errorString(QDBusError::NoReply) &&
                !bus_.interface()->isServiceRegistered(program).value())
                return End::programGone;
            // The program no longer takes calls, or the bus daemon found no
            // one to deliver the call to.
            for (const QString& name : {QStringLiteral("com.tamarindle.Tamarindle.Error.Quitting"),
                                        QDBusError::errorString(QDBusError::UnknownObject),
                                        QDBusError::errorString(QDBusError::ServiceUnknown),
                                        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")})
                if (reply_.errorName() == name) return End::notServed;
        }
        return End::answered;
    }
    return gone ? End::programGone : End::timedOut;
}

}  // namespace tamarindle

#include "platform/desktop/ActionsAdaptor.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QDBusServiceWatcher>

namespace tamarindle {

QString ActionFailure::errorName() const {
    switch (kind) {
    case Kind::invalidArguments: return QDBusError::errorString(QDBusError::InvalidArgs);
    case Kind::unsupported: return QStringLiteral("com.tamarindle.Tamarindle.Error.Unsupported");
    case Kind::cannotConvert: return QStringLiteral("com.tamarindle.Tamarindle.Error.CannotConvert");
    case Kind::toolUnavailable: return QStringLiteral("com.tamarindle.Tamarindle.Error.ToolUnavailable");
    case Kind::failed: return QStringLiteral("com.tamarindle.Tamarindle.Error.Failed");
    case Kind::cancelled: return QStringLiteral("com.tamarindle.Tamarindle.Error.Cancelled");
    }
    return {};
}

ActionReply::ActionReply(QDBusConnection connection, QDBusMessage call)
    : connection_(std::move(connection)), call_(std::move(call)) {
    const QString caller = call_.service();
    if (caller.isEmpty()) return;
    watcher_ = std::make_unique<QDBusServiceWatcher>(caller, connection_,
                                                     QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, [this] { requestStop(); });
    // Gone before the watch began.
    if (!connection_.interface()->isServiceRegistered(caller).value()) requestStop();
}

ActionReply::~ActionReply() = default;

void ActionReply::succeed(const QStringList& values, const QStringList& notices) {
    send(call_.createReply(QVariantList{values, notices}));
}

void ActionReply::fail(const ActionFailure& failure) {
    QDBusMessage error = call_.createErrorReply(failure.errorName(), failure.message);
    if (!failure.hint.isEmpty() || !failure.details.isEmpty())
        // Qt sends the message as the first argument, these after it.
        error.setArguments({failure.hint, failure.details});
    send(error);
}

void ActionReply::send(const QDBusMessage& message) {
    if (answered_) return;
    answered_ = true;
    watcher_.reset();
    connection_.send(message);
}

ActionsAdaptor::ActionsAdaptor(QObject* object, QDBusConnection bus, Handlers handlers)
    : QDBusAbstractAdaptor(object), bus_(std::move(bus)), handlers_(std::move(handlers)) {}

bool ActionsAdaptor::callerIsThisUser(const QDBusMessage& message) {
    const QDBusReply<uint> uid = bus_.interface()->serviceUid(message.service());
    if (uid.isValid() && uid.value() == ::getuid()) return true;
    message.setDelayedReply(true);
    bus_.send(message.createErrorReply(QDBusError::AccessDenied,
                                       QStringLiteral("Only programs of the same user may ask for work.")));
    return false;
}

QStringList ActionsAdaptor::start(Call call, const QDBusMessage& message) {
    if (!callerIsThisUser(message)) return {};
    message.setDelayedReply(true);
    auto reply = std::make_shared<ActionReply>(bus_, message);
    if (handlers_.run)
        handlers_.run(call, std::move(reply));
    else
        reply->fail({ActionFailure::Kind::failed, QStringLiteral("Actions are not available.")});
    return {};
}

QStringList ActionsAdaptor::ConvertFiles(const QStringList& files, const QString& format, const QDBusMessage& message) {
    return start({Call::Method::convertFiles, files, format}, message);
}

QStringList ActionsAdaptor::RunTool(const QString& tool, const QStringList& files, const QDBusMessage& message) {
    return start({Call::Method::runTool, files, tool}, message);
}

QStringList ActionsAdaptor::ReadQRCodes(const QStringList& files, const QDBusMessage& message) {
    return start({Call::Method::readQRCodes, files, {}}, message);
}

void ActionsAdaptor::ShowHome(const QDBusMessage& message) {
    if (!callerIsThisUser(message)) return;
    if (handlers_.showHome) handlers_.showHome();
}

}  // namespace tamarindle

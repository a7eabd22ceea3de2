/*
 * Turns D-Bus method calls into work for the program's handlers and sends back exactly one answer
 * to each action call. The three file actions pack their arguments into a Call and meet in
 * start(), which delays Qt's own reply, makes an ActionReply and passes both to the run handler
 * once the bus has told whose call it is. ShowHome asks the same question but answers with a plain
 * message. Whichever of succeed, fail, refuse or the destructor comes first gives the answer.
 */
#include "platform/desktop/ActionsAdaptor.h"

#include <QCoreApplication>
#include <QDBusError>

#include "platform/desktop/BundleInfo.h"
#include "platform/desktop/BusCaller.h"
#include "platform/desktop/CallerWatch.h"

namespace tamarindle {

QString ActionFailure::errorName() const {
    switch (kind) {
    case Kind::invalidArguments: return QDBusError::errorString(QDBusError::InvalidArgs);
    case Kind::unsupported: return QStringLiteral("com.tamarindle.Tamarindle.Error.Unsupported");
    case Kind::cannotConvert: return QStringLiteral("com.tamarindle.Tamarindle.Error.CannotConvert");
    case Kind::toolUnavailable: return QStringLiteral("com.tamarindle.Tamarindle.Error.ToolUnavailable");
    case Kind::failed: return QStringLiteral("com.tamarindle.Tamarindle.Error.Failed");
    case Kind::cancelled: return QStringLiteral("com.tamarindle.Tamarindle.Error.Cancelled");
    case Kind::quitting: return QStringLiteral("com.tamarindle.Tamarindle.Error.Quitting");
    }
    return {};
}

ActionReply::ActionReply(QDBusConnection connection, QDBusMessage call, const std::shared_ptr<CallerWatch>& callers)
    : connection_(std::move(connection)), call_(std::move(call)), callers_(callers) {
    // A call without a sender's name has nobody to watch. The pointer is used unchecked, so it
    // must be set whenever there is a name.
    if (!call_.service().isEmpty()) callers->watch(call_.service(), stop_);
}

ActionReply::~ActionReply() {
    // Only a program that is going drops a call unanswered: the caller may
    // make it again to the next one.
    if (!answered_) fail(quitting());
    forgetCaller();
}

ActionFailure ActionReply::quitting() {
    return {ActionFailure::Kind::quitting,
            QCoreApplication::translate("ShortcutActions", "%1 is quitting.").arg(BundleInfo::main().displayName())};
}

void ActionReply::forgetCaller() {
    // Runs from send() and again from the destructor, so forget() must accept a pair it was
    // already given. An expired pointer means the watch itself has gone.
    if (const auto callers = callers_.lock()) callers->forget(call_.service(), stop_);
}

void ActionReply::succeed(const QStringList& values, const QStringList& notices) {
    // Both lists are sent even when there are no notices, so the reply's signature stays "asas".
    send(call_.createReply(QVariantList{values, notices}));
}

void ActionReply::fail(const ActionFailure& failure) {
    QDBusMessage error = call_.createErrorReply(failure.errorName(), failure.message);
    // Qt sends the message as the first argument, these after it.
    if (failure.kind == ActionFailure::Kind::failed || !failure.failures.isEmpty())
        error.setArguments({failure.hint, failure.details, failure.values, failure.notices,
                            QVariant::fromValue(failure.failures)});
    else if (!failure.hint.isEmpty() || !failure.details.isEmpty())
        error.setArguments({failure.hint, failure.details});
    send(error);
}

void ActionReply::refuse() { send(otherUserRefusal(call_)); }

void ActionReply::send(const QDBusMessage& message) {
    // The first answer wins: if work calls succeed() after the call was failed, nothing more is
    // sent.
    if (answered_) return;
    answered_ = true;
    forgetCaller();
    connection_.send(message);
}

ActionsAdaptor::ActionsAdaptor(QObject* object, QDBusConnection bus, Handlers handlers)
    : QDBusAbstractAdaptor(object),
      bus_(std::move(bus)),
      handlers_(std::move(handlers)),
      callers_(std::make_shared<CallerWatch>(bus_)) {
    // The failures travel as a custom type, which Qt can marshal only once it is registered, so
    // this precedes any reply.
    registerActionItemFailure();
}

ActionsAdaptor::~ActionsAdaptor() = default;

QStringList ActionsAdaptor::start(Call call, const QDBusMessage& message) {
    // Qt now sends no reply of its own, and the empty list returned below never reaches the
    // caller.
    message.setDelayedReply(true);
    call.callerReports = callers_->reportsOutcomes(message.service());
    // Watched before the daemon is asked about the caller: a caller leaving
    // in between is seen either by the watch or by the question, which fails
    // for one that has gone.
    auto reply = std::make_shared<ActionReply>(bus_, message, callers_);
    // The callback shares ownership of the reply. Were it dropped without running, the last
    // reference would go with it and the destructor would answer Quitting.
    whenCallerKnown(bus_, message, this, [this, call = std::move(call), reply](bool thisUser) {
        if (!thisUser) return reply->refuse();
        if (handlers_.run)
            handlers_.run(call, reply);
        else
            reply->fail({ActionFailure::Kind::failed, QStringLiteral("Actions are not available.")});
    });
    return {};
}

QStringList ActionsAdaptor::ConvertFiles(const QStringList& files, const QString& format, const QDBusMessage& message) {
    return start({Call::Method::convertFiles, files, format}, message);
}

QStringList ActionsAdaptor::RunTool(const QString& tool, const QStringList& files, const QDBusMessage& message) {
    // Call takes the files before the choice, so the two arguments change places here.
    return start({Call::Method::runTool, files, tool}, message);
}

QStringList ActionsAdaptor::ReadQRCodes(const QStringList& files, const QDBusMessage& message) {
    return start({Call::Method::readQRCodes, files, {}}, message);
}

void ActionsAdaptor::ShowHome(const QDBusMessage& message) {
    message.setDelayedReply(true);
    // No ActionReply is needed, as there is no long work to stop. The answer goes out after the
    // handler has returned.
    whenCallerKnown(bus_, message, this, [this, message](bool thisUser) {
        if (!thisUser) {
            bus_.send(otherUserRefusal(message));
            return;
        }
        if (handlers_.showHome) handlers_.showHome();
        bus_.send(message.createReply());
    });
}

}  // namespace tamarindle

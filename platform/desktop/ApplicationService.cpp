#include "platform/desktop/ApplicationService.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>

#include "platform/desktop/ApplicationRequest.h"
#include "platform/desktop/BusCaller.h"
#include "platform/desktop/BundleInfo.h"

namespace tamarindle {

namespace {

// A handed-over request whose owner went away between the two steps is
// tried again, a few times.
constexpr int kStartAttempts = 3;
constexpr const char* kQuittingError = "com.tamarindle.Tamarindle.Error.Quitting";
// How long a program on its way out is waited for.
constexpr int kLeavingPatienceMs = 60000;

// Waits until `owner` (a unique name, never given again) has left the bus.
bool waitUntilGone(QDBusConnection bus, const QString& owner) {
    if (owner.isEmpty()) return true;
    QDBusServiceWatcher watcher(owner, bus, QDBusServiceWatcher::WatchForUnregistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    QTimer::singleShot(kLeavingPatienceMs, &loop, &QEventLoop::quit);
    // Asked once the watch is in place, so a leaving in between is seen.
    if (bus.interface()->isServiceRegistered(owner).value()) loop.exec();
    return !bus.interface()->isServiceRegistered(owner).value();
}

}  // namespace

ApplicationService::Start ApplicationService::start(QDBusConnection bus, const std::vector<FileUrl>& files,
                                                   const ActivationToken& token) {
    using Outcome = Start::Outcome;
    // Adaptors add the program's other interfaces at the same path.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAdaptors))
        return {Outcome::failed, QStringLiteral("%1 is served already on this connection").arg(objectPath)};
    QString error;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim = bus.interface()->registerService(
            busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (!claim.isValid()) return {Outcome::failed, claim.error().message()};
        if (claim.value() == QDBusConnectionInterface::ServiceRegistered) return {Outcome::primary, {}};

        const QString owner = bus.interface()->serviceOwner(busName).value();
        const QDBusMessage reply = bus.call(applicationRequest(files, token));
        if (reply.type() == QDBusMessage::ReplyMessage) return {Outcome::handedOver, {}};
        error = reply.errorMessage();
        // Only an owner that has gone, or is on its way out, is worth another
        // try: a slow one may still carry out the request.
        if (applicationAbsent(reply)) continue;
        // An owner that left without answering has gone as well.
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") &&
            !bus.interface()->isServiceRegistered(owner).value())
            continue;
        if (!applicationLeaving(reply) || !waitUntilGone(bus, owner)) break;
    }
    bus.unregisterObject(objectPath);
    return {Outcome::failed, error};
}

void ApplicationService::whenCallerIsThisUser(std::function<void()> request) {
    if (!calledFromDBus()) return request();
    setDelayedReply(true);
    whenCallerKnown(connection(), message(), this,
                    [this, bus = connection(), call = message(), request = std::move(request)](bool thisUser) {
                        if (!thisUser) {
                            bus.send(otherUserRefusal(call));
                            return;
                        }
                        if (refusing_) {
                            bus.send(call.createErrorReply(
                                QString::fromLatin1(kQuittingError),
                                QStringLiteral("%1 is quitting.").arg(BundleInfo::main().displayName())));
                            return;
                        }
                        request();
                        bus.send(call.createReply());
                    });
}

void ApplicationService::Activate(const QVariantMap& platformData) {
    whenCallerIsThisUser([this, platformData] {
        if (handlers_.activate) handlers_.activate(ActivationToken::fromPlatformData(platformData));
    });
}

void ApplicationService::Open(const QStringList& uris, const QVariantMap& platformData) {
    whenCallerIsThisUser([this, uris, platformData] {
        std::vector<FileUrl> files;
        for (const QString& uri : uris)
            if (auto file = FileUrl::fromAbsoluteString(uri.toStdString())) files.push_back(std::move(*file));
        if (handlers_.open) handlers_.open(files, ActivationToken::fromPlatformData(platformData));
    });
}

void ApplicationService::ActivateAction(const QString& actionName, const QVariantList&, const QVariantMap&) {
    sendErrorReply(QDBusError::NotSupported, QStringLiteral("There is no action \u201c%1\u201d.").arg(actionName));
}

}  // namespace tamarindle

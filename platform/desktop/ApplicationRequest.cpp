/*
 * Builds the request that a later start sends to the running program and sorts the errors that may
 * come back. ApplicationService::start() relies on the two tests: after an absent owner it claims
 * the name again at once, after a leaving one it first waits for the owner to go.
 */
#include "platform/desktop/ApplicationRequest.h"

#include <QStringList>

#include "platform/desktop/ApplicationService.h"

namespace tamarindle {

QDBusMessage applicationRequest(const std::vector<FileUrl>& files, const ActivationToken& token) {
    auto message =
        QDBusMessage::createMethodCall(ApplicationService::busName, ApplicationService::objectPath,
                                       ApplicationService::interfaceName,
                                       files.empty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    // Argument order is the method's signature: Open takes the URL list as one argument and then
    // the platform data, Activate the platform data alone.
    if (!files.empty()) {
        QStringList uris;
        for (const FileUrl& file : files) uris.append(QString::fromStdString(file.absoluteString()));
        message << uris;
    }
    message << token.platformData();
    return message;
}

bool applicationAbsent(const QDBusMessage& answer) {
    return answer.type() == QDBusMessage::ErrorMessage &&
           (answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"));
}

bool applicationLeaving(const QDBusMessage& answer) {
    // Only the first name is the program's own. The other two are standard errors for a call that
    // reaches a process still on the bus whose object is no longer served.
    static const QStringList leaving{
        QStringLiteral("com.tamarindle.Tamarindle.Error.Quitting"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
    };
    return answer.type() == QDBusMessage::ErrorMessage && leaving.contains(answer.errorName());
}

}  // namespace tamarindle

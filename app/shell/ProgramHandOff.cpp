#include "app/shell/ProgramHandOff.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include "platform/desktop/ActivationToken.h"
#include "platform/desktop/ApplicationRequest.h"
#include "platform/desktop/BundleInfo.h"
#include "platform/desktop/LaunchArguments.h"

namespace tamarindle {

namespace {

constexpr const char* kConnectionName = "tamarindle-start";

}  // namespace

std::optional<int> handToRunningProgram(int argc, char** argv) {
    const LaunchArguments arguments = LaunchArguments::ofProgram(argc, argv);
    if (arguments.given && arguments.files.empty()) return std::nullopt;
    std::optional<int> status;
    {
        // Qt reads no option of the program's: they are all files.
        int applicationArgc = 1;
        char* applicationArgv[] = {argv[0], nullptr};
        QCoreApplication application(applicationArgc, applicationArgv);
        const QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(kConnectionName));
        if (bus.isConnected()) {
            QDBusMessage request = applicationRequest(arguments.files, ActivationToken::fromEnvironment());
            // Nothing is started for the name on the bus's behalf: its
            // service file names this program, which would wait for itself.
            request.setAutoStartService(false);
            const QDBusMessage answer = bus.call(request);
            if (answer.type() == QDBusMessage::ReplyMessage) {
                status = 0;
            } else if (!applicationAbsent(answer)) {
                const QString text = QCoreApplication::translate("AppDelegate", "Could not reach the running %1: %2")
                                         .arg(BundleInfo::main().displayName(), answer.errorMessage());
                std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
                status = 1;
            }
        }
        // The desktop program that may follow in this process starts clean.
        QDBusConnection::disconnectFromBus(QString::fromLatin1(kConnectionName));
    }
    return status;
}

}  // namespace tamarindle

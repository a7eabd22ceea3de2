#include "app/shell/ProgramEntry.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QSessionManager>
#include <QThreadPool>

#include "app/jobs/JobCenter.h"
#include "app/jobs/MainWindowPort.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/Brand.h"
#include "app/shell/VerbHelp.h"
#include "app/shell/DesktopLinkHandler.h"
#include "app/shell/LeftoverSweep.h"
#include "app/shell/ProgramIcon.h"
#include "app/shell/ShortcutActions.h"
#include "core/sys/Confinement.h"
#include "entry/client/EngineWorkers.h"
#include "platform/desktop/ActionsAdaptor.h"
#include "platform/desktop/ApplicationService.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/DesktopFiles.h"
#include "platform/desktop/LaunchArguments.h"
#include "platform/desktop/Log.h"
#include "platform/desktop/SessionBusLoss.h"
#include "platform/desktop/TerminationSignals.h"
#include "platform/desktop/WindowActivation.h"

namespace tamarindle {

namespace {

// QApplication has set every locale category from the environment. Names
// are converted through the character locale, which must be UTF-8; numbers
// must not follow the user's (libmpv refuses any LC_NUMERIC but C).
void useProgramLocale() {
    if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
}

void say(const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

// A program a command-line verb started told the verb on its standard error
// why it could not start; started, it no longer writes to the verb, which
// may be gone.
void leaveStartingVerb() {
    if (!std::getenv(kStartedByVerb)) return;
    ::unsetenv(kStartedByVerb);
    if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    std::signal(SIGPIPE, SIG_DFL);
}

}  // namespace

int runProgram(QApplication& application, int argc, char** argv, const ActivationToken& launch) {
    useProgramLocale();
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(desktopFiles::identifier));

    const LaunchArguments arguments = LaunchArguments::ofProgram(argc, argv);
    if (arguments.unknownOption)
        return usageError("unknown option \u201c" + *arguments.unknownOption + "\u201d");
    if (arguments.given && arguments.files.empty()) {
        say(QCoreApplication::translate("AppDelegate", "No files were provided."));
        return 1;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        say(QCoreApplication::translate("AppDelegate", "%1 needs a D-Bus session bus, and none could be reached: %2")
                .arg(Brand::appName(), bus.lastError().message()));
        return 1;
    }

    // Until this process turns out to be the one that stays, an interrupt
    // ends it at once; no thread starts in between.
    TerminationSignals::unblock();
    ApplicationService service;
    const auto start = service.start(bus, arguments.files, launch);
    switch (start.outcome) {
    case ApplicationService::Start::Outcome::handedOver: return 0;
    case ApplicationService::Start::Outcome::failed:
        say(QCoreApplication::translate("AppDelegate", "Could not reach the running %1: %2")
                .arg(Brand::appName(), start.error));
        return 1;
    case ApplicationService::Start::Outcome::primary: break;
    }
    leaveStartingVerb();
    TerminationSignals::block();
    TerminationSignals terminations;
    // The one program of this user from here on: what earlier runs left
    // behind is nobody else's, and no job has started yet.
    LeftoverSweep::standard().run();
    try {
        AutostartEntry::forThisProgram(Brand::appName().toStdString()).addLoginOption();
    } catch (const std::exception& error) {
        Log::shared().error("app", "Launch at login change failed: %{public}s", {error.what()});
    }
    // What a file that takes over a library in a worker would meet.
    Log::shared().info("app", "%{public}s", {confinementSummary()});
    // An engine worker starts now, beside the window, so that the first job
    // does not wait for one.
    EngineWorkers::shared();
    // The painter hands a large fill to the global thread pool, whose threads
    // ended after half a minute unused: a job's first drawing after a pause
    // started as many again. They stay, waiting, as the engine threads do.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);

    QApplication::setWindowIcon(programIcon());
    DesktopLinkHandler::install();
    AppDelegate delegate(AppDelegate::standardServices());
    // The windows these bring forward carry the launcher's token.
    service.setHandlers({
        .activate =
            [&delegate](const ActivationToken& token) {
                const WindowActivation::Request request(token);
                delegate.reopen();
            },
        .open =
            [&delegate](const std::vector<FileUrl>& files, const ActivationToken& token) {
                const WindowActivation::Request request(token);
                delegate.openFiles(files);
            },
    });
    // Before any event is handled, so no call finds the interface missing.
    ShortcutActions actions({.jobs = &JobCenter::shared(), .mainWindow = &MainWindowPort::shared});
    new ActionsAdaptor(&service, bus, actions.handlers());
    QObject::connect(&delegate, &AppDelegate::quitBegan, &actions, &ShortcutActions::programQuitting);
    QObject::connect(&delegate, &AppDelegate::quitBegan, &service, &ApplicationService::refuseRequests);
    QObject::connect(&terminations, &TerminationSignals::received, &delegate,
                     [&delegate] { delegate.quitForSignal(); });
    // The session is over once its bus has gone, whether or not its
    // processes are killed with it.
    SessionBusLoss busLoss(bus);
    QObject::connect(&busLoss, &SessionBusLoss::happened, &delegate, [&delegate] { delegate.quitForSignal(); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager& session) {
                         if (!delegate.sessionEnding([&session] { return session.allowsInteraction(); }))
                             session.cancel();
                         session.release();
                     });

    delegate.installMainMenu();
    delegate.didFinishLaunching(arguments.atLogin ? AppDelegate::Launch::atLogin : AppDelegate::Launch::byPerson);
    delegate.openFiles(arguments.files);
    const int status = QApplication::exec();
    delegate.finishActiveJobs();
    // Jobs ended just now; the file holds them as they ended.
    JobCenter::shared().writeHistoryNow();
    return status;
}

}  // namespace tamarindle

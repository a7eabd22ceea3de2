#include <csignal>

#include <QApplication>

#include "app/downloads/DownloadWindow.h"
#include "app/editor/EditorWindows.h"
#include "app/gesture/StatusItemController.h"
#include "app/jobs/JobCenter.h"
#include "app/jobs/MainWindowPort.h"
#include "app/jobs/PluralForms.h"
#include "app/mainwindow/JobMenuRow.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/shell/DownloadWindowController.h"
#include "app/shell/VerbHelp.h"
#include "app/shell/ProgramEntry.h"
#include "platform/desktop/ActivationToken.h"
#include "platform/desktop/TerminationSignals.h"

int main(int argc, char** argv) {
    // First, before any thread starts: every thread inherits the mask.
    tamarindle::TerminationSignals::block();
    // An ignored SIGCHLD is inherited and breaks waiting for children.
    std::signal(SIGCHLD, SIG_DFL);
    // A verb asks the running program over the bus and needs no display.
    if (argc > 1 && tamarindle::isVerb(argv[1])) return tamarindle::runVerb(argc, argv);
    // Qt takes the launcher's startup id out of the environment as it starts.
    const auto launch = tamarindle::ActivationToken::fromEnvironment();
    QApplication application(argc, argv);
    tamarindle::installPluralForms(application);
    tamarindle::EditorWindows::install();
    tamarindle::MainWindowController::install();
    tamarindle::StandardDownloadWindowController::install();
    tamarindle::StatusItemController::setJobRowFactory(
        [](const std::shared_ptr<tamarindle::Job>& job, QWidget* parent) -> QWidget* {
            return new tamarindle::JobMenuRow(job, tamarindle::JobCenter::shared(), parent);
        });
    const int status = tamarindle::runProgram(application, argc, argv, launch);
    // The windows kept by the process go while the application still exists.
    tamarindle::MainWindowPort::setFactory(nullptr);
    tamarindle::DownloadWindowController::setFactory(nullptr);
    return status;
}

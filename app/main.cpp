#include <csignal>

#include <QApplication>

#include "app/gesture/StatusItemController.h"
#include "app/jobs/JobCenter.h"
#include "app/jobs/MainWindowPort.h"
#include "app/mainwindow/JobMenuRow.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/shell/ProgramEntry.h"
#include "platform/desktop/TerminationSignals.h"

int main(int argc, char** argv) {
    // First, before any thread starts: every thread inherits the mask.
    tamarindle::TerminationSignals::block();
    // An ignored SIGCHLD is inherited and breaks waiting for children.
    std::signal(SIGCHLD, SIG_DFL);
    QApplication application(argc, argv);
    tamarindle::MainWindowController::install();
    tamarindle::StatusItemController::setJobRowFactory(
        [](const std::shared_ptr<tamarindle::Job>& job, QWidget* parent) -> QWidget* {
            return new tamarindle::JobMenuRow(job, tamarindle::JobCenter::shared(), parent);
        });
    const int status = tamarindle::runProgram(application, argc, argv);
    // The main window goes while the application still exists.
    tamarindle::MainWindowPort::setFactory(nullptr);
    return status;
}

#include <csignal>

#include <QApplication>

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
    return tamarindle::runProgram(application, argc, argv);
}

// The main window as the program shows it, over the program's own settings
// (the XDG folders of the environment), for tests that need it in a process
// of its own: it shows the window, prints "shown" and quits (keeping the
// window's frame, as the program does) when its standard input closes.
#include <cstdio>

#include <QApplication>
#include <QSocketNotifier>
#include <unistd.h>

#include "app/mainwindow/MainWindowController.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    using namespace tamarindle;
    MainWindowController controller(MainWindowController::standardServices());
    controller.show(std::nullopt);
    std::printf("shown\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char byte;
        if (read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return application.exec();
}

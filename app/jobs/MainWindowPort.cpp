/*
 * Forwards the static entry points of two windows to process-wide state: a registry that holds the
 * port, and one opener callback kept in a function-local static.
 */
#include "app/jobs/MainWindowPort.h"

#include "app/jobs/PortRegistry.h"

namespace tamarindle {

namespace {

QRResultsWindow::Opener& qrOpener() {
    static QRResultsWindow::Opener opener;
    return opener;
}

}  // namespace

MainWindowPort* MainWindowPort::shared() {
    return PortRegistry<MainWindowPort>::process().get();
}

void MainWindowPort::setFactory(Factory factory) {
    PortRegistry<MainWindowPort>::process().setFactory(std::move(factory));
}

void QRResultsWindow::show(const std::shared_ptr<Job>& job, Request request) {
    // An empty std::function tests false, so a request made before setOpener() is dropped, not
    // queued.
    if (const auto& opener = qrOpener()) opener(job, request);
}

void QRResultsWindow::setOpener(Opener opener) { qrOpener() = std::move(opener); }

}  // namespace tamarindle

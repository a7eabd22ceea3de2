#include "app/jobs/MainWindowPort.h"

#include "app/jobs/PortRegistry.h"

namespace tamarindle {

namespace {

PortRegistry<MainWindowPort>& mainWindow() {
    static PortRegistry<MainWindowPort> registry;
    return registry;
}

QRResultsWindow::Opener& qrOpener() {
    static QRResultsWindow::Opener opener;
    return opener;
}

}  // namespace

MainWindowPort* MainWindowPort::shared() { return mainWindow().get(); }

void MainWindowPort::setFactory(Factory factory) { mainWindow().setFactory(std::move(factory)); }

void QRResultsWindow::show(const std::shared_ptr<Job>& job) {
    if (const auto& opener = qrOpener()) opener(job);
}

void QRResultsWindow::setOpener(Opener opener) { qrOpener() = std::move(opener); }

}  // namespace tamarindle

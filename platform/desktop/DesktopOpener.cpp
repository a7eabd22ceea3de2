#include "platform/desktop/DesktopOpener.h"

#include <QProcess>

namespace tamarindle {

DesktopOpener::DesktopOpener(QString program, QObject* parent) : QObject(parent), program_(std::move(program)) {}

void DesktopOpener::open(const QUrl& url, std::function<void()> failed) {
    // Without a parent: xdg-open may wait for the program it starts (a
    // browser in the foreground), which must outlive this program's quitting.
    auto* process = new QProcess;
    process->setProgram(program_);
    process->setArguments({QString::fromUtf8(url.toEncoded())});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto report = std::make_shared<std::function<void()>>(std::move(failed));
    connect(process, &QProcess::errorOccurred, this, [process, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        process->deleteLater();
        (*report)();
    });
    connect(process, &QProcess::finished, this, [process, report](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit || code != 0) (*report)();
    });
    process->start();
}

}  // namespace tamarindle

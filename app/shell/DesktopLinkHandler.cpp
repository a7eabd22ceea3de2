/*
 * Routes the program's QDesktopServices::openUrl calls for the listed schemes to a DesktopOpener,
 * with an alert on failure.
 */
#include "app/shell/DesktopLinkHandler.h"

#include <QCoreApplication>
#include <QDesktopServices>

#include "app/shell/OpenFailureAlert.h"
#include "platform/desktop/DesktopOpener.h"

namespace tamarindle {

DesktopLinkHandler::DesktopLinkHandler(DesktopOpener& opener, QObject* parent) : QObject(parent), opener_(opener) {
    // Qt finds the slot by this string, so renaming open() breaks links without a compile error.
    for (const char* scheme : schemes) QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

DesktopLinkHandler::~DesktopLinkHandler() {
    for (const char* scheme : schemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void DesktopLinkHandler::install() {
    // qApp must exist by now, as it owns both objects.
    auto* opener = new DesktopOpener(QStringLiteral("xdg-open"), qApp);
    new DesktopLinkHandler(*opener, qApp);
}

void DesktopLinkHandler::open(const QUrl& url) {
    // The callback holds its own copy of the URL, so it may outlive this call.
    opener_.open(url, [url] { OpenFailureAlert::show(url); });
}

}  // namespace tamarindle

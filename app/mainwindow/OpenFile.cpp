/*
 * Passes the file's percent-encoded URL to Qt's desktop services, which choose the application.
 */
#include "app/mainwindow/OpenFile.h"

#include <QDesktopServices>
#include <QUrl>

namespace tamarindle {

void openWithDefaultApplication(const FileUrl& file) {
    QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(file.absoluteString())));
}

}  // namespace tamarindle

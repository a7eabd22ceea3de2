/*
 * Asks the file manager over D-Bus to show the files, and opens their parent folders when the call
 * ends in an error. The callback holds its own copy of the files, because the caller's vector may
 * be gone when the reply arrives.
 */
#include "platform/desktop/FileManagerReveal.h"

#include <set>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace tamarindle {

namespace {

// The file's URL with its bytes percent-encoded, so names that are not UTF-8
// survive.
QUrl urlOf(const FileUrl& file) { return QUrl::fromEncoded(QByteArray::fromStdString(file.absoluteString())); }

}  // namespace

FileManagerReveal::FileManagerReveal(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

void FileManagerReveal::reveal(const std::vector<FileUrl>& files) {
    if (files.empty()) return;
    QStringList uris;
    for (const FileUrl& file : files) uris << QString::fromStdString(file.absoluteString());
    auto message = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName),
                                                  QStringLiteral("/org/freedesktop/FileManager1"),
                                                  QString::fromLatin1(serviceName), QStringLiteral("ShowItems"));
    // The second argument is the startup id, left empty as there is none to pass on.
    message.setArguments({uris, QString()});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, files] {
        watcher->deleteLater();
        if (watcher->isError()) openParentFolders(files);
    });
}

void FileManagerReveal::openParentFolders(const std::vector<FileUrl>& files) {
    std::set<std::string> opened;
    for (const FileUrl& file : files) {
        const FileUrl parent(file.path().parent_path());
        // The insertion tells whether the folder is new: /a/x, /b/z and /a/y open /a, then /b, and
        // /a is not opened again.
        if (opened.insert(parent.native()).second) QDesktopServices::openUrl(urlOf(parent));
    }
}

}  // namespace tamarindle

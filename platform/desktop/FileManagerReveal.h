#pragma once

#include <vector>

#include <QDBusConnection>
#include <QObject>

#include "core/FileUrl.h"

namespace tamarindle {

// Shows files in the file manager: one org.freedesktop.FileManager1 ShowItems
// request for all of them, which opens their folders with the files
// selected. Without a file manager on the bus, or when it answers with an
// error, each distinct parent folder is opened instead. Never waits for the
// bus.
class FileManagerReveal : public QObject {
    Q_OBJECT

public:
    static constexpr const char* serviceName = "org.freedesktop.FileManager1";

    explicit FileManagerReveal(QDBusConnection bus, QObject* parent = nullptr);

    void reveal(const std::vector<FileUrl>& files);

    // Opens each distinct parent folder of the files with the desktop's
    // default handler, in order.
    static void openParentFolders(const std::vector<FileUrl>& files);

private:
    QDBusConnection bus_;
};

}  // namespace tamarindle

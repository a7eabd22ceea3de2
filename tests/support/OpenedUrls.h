#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace tamarindle::test {

// Catches what the program opens with QDesktopServices::openUrl for the
// schemes given, instead of the desktop's handlers, while it exists.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    explicit OpenedUrls(QStringList schemes = {QStringLiteral("https"), QStringLiteral("http")});
    ~OpenedUrls() override;

    // What was opened, oldest first.
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }

private:
    QStringList schemes_;
};

}  // namespace tamarindle::test

#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QUrl>

namespace tamarindle {

// Opens links and files with the desktop's default programs through
// xdg-open, and tells when nothing opened them: xdg-open is missing, or it
// ends with an error (where no handler is installed it says "no method
// available"). Qt's own opening starts xdg-open and forgets it, so such
// failures went unseen. Main thread only.
class DesktopOpener : public QObject {
    Q_OBJECT

public:
    explicit DesktopOpener(QString program = QStringLiteral("xdg-open"), QObject* parent = nullptr);

    // Starts opening the URL; `failed` runs later, on this thread, when
    // nothing could open it.
    void open(const QUrl& url, std::function<void()> failed);

private:
    QString program_;
};

}  // namespace tamarindle

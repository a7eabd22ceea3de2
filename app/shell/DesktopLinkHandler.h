#pragma once

#include <QObject>
#include <QUrl>

namespace tamarindle {

class DesktopOpener;

// The program's way of opening web links, mail addresses and files, for
// every QDesktopServices::openUrl of the program (Help, Contact Support,
// Privacy, the web site of Check for Updates, folders shown in place of the
// file manager, results): the desktop's default programs open them, and
// when nothing can, an alert shows what was to be opened, to copy. Main
// thread only.
class DesktopLinkHandler : public QObject {
    Q_OBJECT

public:
    static constexpr const char* schemes[] = {"http", "https", "mailto", "file"};

    explicit DesktopLinkHandler(DesktopOpener& opener, QObject* parent = nullptr);
    ~DesktopLinkHandler() override;

    // Makes a handler over xdg-open the program's, for the life of the
    // program.
    static void install();

public slots:
    void open(const QUrl& url);

private:
    DesktopOpener& opener_;
};

}  // namespace tamarindle

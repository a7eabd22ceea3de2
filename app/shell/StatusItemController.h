#pragma once

#include <memory>

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

namespace tamarindle {

// The program's icon in the system tray, installed when this is made and
// kept while it exists: the petal mark; a click does what reopening the
// program does, and its menu holds "Quit <name>". Both reach the
// application delegate through AppDelegate::shared(). Main thread only.
class StatusItemController : public QObject {
    Q_OBJECT

public:
    explicit StatusItemController(QObject* parent = nullptr);
    ~StatusItemController() override;

    QSystemTrayIcon& trayIcon() { return icon_; }
    QMenu& menu() { return *menu_; }

private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon icon_;
};

}  // namespace tamarindle

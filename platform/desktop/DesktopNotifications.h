#pragma once

#include <map>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/desktop/NotificationService.h"

namespace tamarindle {

// Notifications through the desktop's notification server
// (org.freedesktop.Notifications) on a bus connection. Every call is
// asynchronous: nothing here waits for the bus.
//
// There is no permission model: notifications are authorized while the
// server's name has an owner or can be activated, else denied. A notification
// offers the "default" action (a click on it) and its category's actions
// when the server lists "actions"; its body is escaped when the server reads
// markup. A notification replaces the one the server showed earlier under the
// same identifier. Only ActionInvoked signals of the server's own
// notifications reach the handler: servers broadcast them to every client.
class DesktopNotifications : public QObject, public NotificationService {
    Q_OBJECT

public:
    static constexpr const char* serverName = "org.freedesktop.Notifications";

    // How the program names itself on every notification: its name, its
    // icon (a name of the icon theme or an absolute path) and the base name
    // of its desktop entry, sent as the "desktop-entry" hint, by which
    // desktops find the program and group its notifications. Empty ones are
    // left out.
    struct Sender {
        QString appName;
        QString icon;
        QString desktopEntry;
    };
    // The program's: the name, and its icon and desktop entry, both named
    // after the program's identifier.
    static Sender programSender(QString appName);

    // `service` is the name the server owns.
    explicit DesktopNotifications(QDBusConnection bus, Sender sender = {},
                                  QString service = QString::fromLatin1(serverName), QObject* parent = nullptr);

    void setCategories(std::vector<Category> categories) override;
    void authorizationStatus(std::function<void(Authorization)> reply) override;
    void requestAuthorization(std::function<void(bool granted)> reply) override;
    void add(Notification notification) override;
    void setResponseHandler(ResponseHandler handler) override { handler_ = std::move(handler); }

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void notify(const Notification& notification, const QStringList& capabilities);

    QDBusConnection bus_;
    Sender sender_;
    QString service_;
    std::vector<Category> categories_;
    ResponseHandler handler_;
    // The server's id of each notification shown, and the user info it
    // carries.
    std::map<uint, UserInfo> shown_;
    std::map<QString, uint> serverIds_;
};

}  // namespace tamarindle

/*
 * Turns each notification into asynchronous D-Bus calls and leads the server's signals back to the
 * response handler. Adding one first asks the server for its capabilities, then sends a Notify
 * call built to suit them. The id in the reply is filed in two maps: by the program's identifier,
 * so a later notification can replace this one, and with the user info, so a click can be
 * answered. Both signals look their id up in the second map and ignore one that is not on file.
 * Categories and handler are read only when needed, so they may be set after a notification is
 * added.
 */
#include "platform/desktop/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "platform/desktop/DesktopFiles.h"

namespace tamarindle {

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// Calls the handler with the reply, on this thread, once the call returns.
template <typename Reply, typename Handler>
void whenAnswered(const QDBusConnection& bus, const QDBusMessage& message, QObject* context, Handler handler) {
    // The context owns the watcher and is also the receiver, so once it is destroyed the handler
    // never runs; this is what lets handlers capture a bare this.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, handler = std::move(handler)] {
                         // Deletion waits for the event loop, so the watcher can still be read on
                         // the next line.
                         watcher->deleteLater();
                         handler(QDBusPendingReply<Reply>(*watcher));
                     });
}

QDBusMessage busCall(const QString& method, const QVariantList& arguments = {}) {
    auto message = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, method);
    message.setArguments(arguments);
    return message;
}

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, Sender sender, QString service, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), sender_(std::move(sender)), service_(std::move(service)) {
    // With the service name, the bus delivers only the signals of whoever
    // owns it.
    bus_.connect(service_, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    // The slots are matched by the text of their signature at run time: renaming one or changing
    // its parameter types still compiles, but the signal no longer arrives.
    bus_.connect(service_, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

DesktopNotifications::Sender DesktopNotifications::programSender(QString appName) {
    const QString identifier = QString::fromLatin1(desktopFiles::identifier);
    return {.appName = std::move(appName), .icon = identifier, .desktopEntry = identifier};
}

void DesktopNotifications::setCategories(std::vector<Category> categories) { categories_ = std::move(categories); }

void DesktopNotifications::authorizationStatus(std::function<void(Authorization)> reply) {
    // An owned name settles the answer after one round trip; a second is made only when nobody
    // owns it or the question failed.
    whenAnswered<bool>(bus_, busCall(QStringLiteral("NameHasOwner"), {service_}), this,
                       [this, reply](const QDBusPendingReply<bool>& owned) {
                           if (owned.isValid() && owned.value()) {
                               reply(Authorization::authorized);
                               return;
                           }
                           whenAnswered<QStringList>(
                               bus_, busCall(QStringLiteral("ListActivatableNames")), this,
                               [this, reply](const QDBusPendingReply<QStringList>& names) {
                                   // A failed call counts as not activatable, so the reply still
                                   // comes, as denied.
                                   const bool activatable = names.isValid() && names.value().contains(service_);
                                   reply(activatable ? Authorization::authorized : Authorization::denied);
                               });
                       });
}

void DesktopNotifications::requestAuthorization(std::function<void(bool granted)> reply) {
    // There is no prompt to show, so a request grants just what the status already says.
    authorizationStatus([reply](Authorization status) { reply(status == Authorization::authorized); });
}

void DesktopNotifications::add(Notification notification) {
    const auto message = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("GetCapabilities"));
    whenAnswered<QStringList>(bus_, message, this,
                              [this, notification = std::move(notification)](const QDBusPendingReply<QStringList>& reply) {
                                  // A server that fails to answer is treated as having no
                                  // capabilities: the notification still goes out, without actions
                                  // and with its body unescaped.
                                  notify(notification, reply.isValid() ? reply.value() : QStringList());
                              });
}

void DesktopNotifications::notify(const Notification& notification, const QStringList& capabilities) {
    // A flat list of identifier and title in turn: the default action and one category action make
    // four entries.
    QStringList actions;
    if (capabilities.contains(QStringLiteral("actions"))) {
        actions << QString::fromLatin1(defaultAction) << tr("Show Activity");
        if (notification.category)
            for (const Category& category : categories_)
                if (category.identifier == *notification.category)
                    for (const Action& action : category.actions) actions << action.identifier << action.title;
    }
    // For a markup server "a < b" must go out as "a &lt; b"; one without markup would show the
    // escapes literally.
    const QString body = capabilities.contains(QStringLiteral("body-markup")) ? notification.body.toHtmlEscaped()
                                                                               : notification.body;
    const auto earlier = serverIds_.find(notification.identifier);
    // Zero asks for a new notification; an identifier last shown under id 7 sends 7, which
    // replaces that one.
    const uint replaces = earlier == serverIds_.end() ? 0 : earlier->second;

    QVariantMap hints;
    if (!sender_.desktopEntry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), sender_.desktopEntry);

    auto message = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("Notify"));
    // The argument types make up the message's D-Bus signature, so replaces must stay a uint and
    // the timeout an int. The -1 leaves the expiry to the server.
    message.setArguments(
        {sender_.appName, replaces, sender_.icon, notification.title, body, actions, hints, -1});
    whenAnswered<uint>(bus_, message, this, [this, notification](const QDBusPendingReply<uint>& reply) {
        if (!reply.isValid()) return;
        const uint id = reply.value();
        serverIds_[notification.identifier] = id;
        shown_[id] = notification.userInfo;
    });
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
    const auto found = shown_.find(id);
    if (found == shown_.end() || !handler_) return;
    // The entry stays on file after an action; only the closing signal removes it.
    handler_({action, found->second});
}

void DesktopNotifications::notificationClosed(uint id, uint) {
    const auto found = shown_.find(id);
    if (found == shown_.end()) return;
    // Searched by value, since this map is keyed by identifier. With the id forgotten, the next
    // notification under that identifier is sent as a new one.
    std::erase_if(serverIds_, [id](const auto& entry) { return entry.second == id; });
    shown_.erase(found);
}

}  // namespace tamarindle

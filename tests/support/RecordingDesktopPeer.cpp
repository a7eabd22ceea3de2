// A stand-in for the desktop's notification server and file manager on a
// test's session bus. It owns org.freedesktop.Notifications and
// org.freedesktop.FileManager1, answers their calls like a real server and
// records every call; com.tamarindle.test.Recorder hands the record out and
// makes the server send its signals on request. It prints "ready" once its
// names are owned.
//
//   recording_desktop_peer [--no-notifications] [--no-file-manager]
//                          [--capabilities body,actions,body-markup]
//                          [--fail-show-items]

#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace {

// Both services append here and Recorder reads it, so their calls stand in one order of arrival.
// Nothing clears it: a reader gets everything since the start.
QJsonArray calls;

void record(const QString& member, const QJsonArray& arguments) {
    calls.append(QJsonObject{{"member", member}, {"arguments", arguments}});
}

// Answers as a notification server but shows nothing. Its signals come from CloseNotification and,
// for actions, from Recorder.
class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit Notifications(QStringList capabilities) : capabilities_(std::move(capabilities)) {}

public slots:
    QStringList GetCapabilities() {
        record("GetCapabilities", {});
        return capabilities_;
    }

    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        // QJsonValue has no unsigned constructor, so a bare uint would be ambiguous; qint64 holds
        // every uint exactly.
        record("Notify", {appName, static_cast<qint64>(replacesId), appIcon, summary, body,
                          QJsonArray::fromStringList(actions), QJsonObject::fromVariantMap(hints), timeout});
        // An id already handed out is kept, even after its notification was closed; 0 or an
        // unknown id gets a fresh one. From the start, replacesId 0 returns 1, then 1 returns 1
        // again, then 7 returns 2.
        return replacesId != 0 && replacesId < next_ ? replacesId : next_++;
    }

    void CloseNotification(uint id) {
        record("CloseNotification", {static_cast<qint64>(id)});
        // Reason 3 is the specification's code for a notification closed by this call. The signal
        // goes out for any id, issued or not.
        emit NotificationClosed(id, 3);
    }

    // Qt sends the return value first and then the reference parameters as further output
    // arguments of the D-Bus reply. This call leaves no record.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = "Tamarindle tests";
        version = "1";
        specVersion = "1.2";
        return "recording-desktop-peer";
    }

signals:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    QStringList capabilities_;
    uint next_ = 1;
};

// QDBusContext lets a slot called over the bus reply with an error in place of its normal return.
class FileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FileManager(bool fail) : fail_(fail) {}

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) { answer("ShowItems", uris, startupId); }
    void ShowFolders(const QStringList& uris, const QString& startupId) { answer("ShowFolders", uris, startupId); }

private:
    void answer(const QString& member, const QStringList& uris, const QString& startupId) {
        // Recorded before the error is sent, so a call that fails still shows in the record. The
        // failure applies to ShowFolders as well as ShowItems.
        record(member, {QJsonArray::fromStringList(uris), startupId});
        if (fail_) sendErrorReply(QDBusError::Failed, "The file manager is broken.");
    }

    bool fail_;
};

class Recorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamarindle.test.Recorder")

public:
    // The pointer is null when the notification service is turned off, and InvokeAction then does
    // nothing. It isn't owned.
    explicit Recorder(Notifications* notifications) : notifications_(notifications) {}

public slots:
    // Every call so far, oldest first, as a JSON array of {"member",
    // "arguments"}.
    QString Calls() { return QString::fromUtf8(QJsonDocument(calls).toJson(QJsonDocument::Compact)); }
    void InvokeAction(uint id, const QString& action) {
        if (notifications_) emit notifications_->ActionInvoked(id, action);
    }

private:
    Notifications* notifications_;
};

// Returns the exit status, so main can report and leave in one statement.
int fail(const QString& what) {
    std::fprintf(stderr, "recording_desktop_peer: %s\n", qPrintable(what));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments();
    arguments.removeFirst();
    bool ownNotifications = true;
    bool ownFileManager = true;
    bool failShowItems = false;
    QStringList capabilities{"body", "actions"};
    // A --capabilities without a value after it falls through to the unknown argument error. Empty
    // entries are dropped: "body,,actions" gives two capabilities.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == "--no-notifications")
            ownNotifications = false;
        else if (argument == "--no-file-manager")
            ownFileManager = false;
        else if (argument == "--fail-show-items")
            failShowItems = true;
        else if (argument == "--capabilities" && i + 1 < arguments.size())
            capabilities = arguments[++i].split(',', Qt::SkipEmptyParts);
        else
            return fail("unknown argument " + argument);
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return fail("no session bus");
    // Exporting the signals is what relays an emit on these objects to the bus.
    constexpr auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals;
    Notifications notifications(capabilities);
    FileManager fileManager(failShowItems);
    Recorder recorder(ownNotifications ? &notifications : nullptr);
    // The object is registered before the name is claimed, so a client that sees the name finds
    // the object behind it. Claiming fails when another process already holds the name.
    if (ownNotifications &&
        (!bus.registerObject("/org/freedesktop/Notifications", &notifications, exported) ||
         !bus.registerService("org.freedesktop.Notifications")))
        return fail("cannot own org.freedesktop.Notifications");
    if (ownFileManager && (!bus.registerObject("/org/freedesktop/FileManager1", &fileManager, exported) ||
                           !bus.registerService("org.freedesktop.FileManager1")))
        return fail("cannot own org.freedesktop.FileManager1");
    // Claimed whatever the options, so the record can be read even with both services off.
    if (!bus.registerObject("/", &recorder, exported) || !bus.registerService("com.tamarindle.test.Recorder"))
        return fail("cannot own com.tamarindle.test.Recorder");

    std::puts("ready");
    // Standard output to a pipe is buffered in full, so without the flush a parent waiting for the
    // line would not see it while the event loop runs.
    std::fflush(stdout);
    return application.exec();
}

#include "RecordingDesktopPeer.moc"

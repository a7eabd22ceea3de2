#pragma once

#include <functional>
#include <vector>

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "core/FileUrl.h"
#include "platform/desktop/ActivationToken.h"

namespace tamarindle {

// One program per user: the program that owns the session-bus name
// "com.tamarindle.Tamarindle" serves org.freedesktop.Application at
// /com/tamarindle/Tamarindle, which launchers and later starts speak. The
// bus gives the name to one owner at a time and takes it back when that
// process ends, so there is nothing to go stale. Files travel as "file://"
// URLs (their bytes percent-encoded), so names that are not UTF-8 survive.
class ApplicationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    static constexpr const char* busName = "com.tamarindle.Tamarindle";
    static constexpr const char* objectPath = "/com/tamarindle/Tamarindle";
    static constexpr const char* interfaceName = "org.freedesktop.Application";

    // What the program does with the requests; each may be empty. Each gets
    // the launcher's token that came with the request (perhaps none).
    struct Handlers {
        // Activate: the program was started again without files.
        std::function<void(const ActivationToken& token)> activate;
        // Open: the file URLs among those sent, in their order (perhaps none).
        std::function<void(const std::vector<FileUrl>& files, const ActivationToken& token)> open;
    };

    // What a start comes to: this process owns the name and serves, another
    // one has taken the request, or neither could happen (`error` says why).
    struct Start {
        enum class Outcome { primary, handedOver, failed };
        Outcome outcome;
        QString error;
    };

    explicit ApplicationService(QObject* parent = nullptr) : QObject(parent) {}

    void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }
    // From now on requests are refused as the program's quitting, so that a
    // later start waits for this program to go and becomes the next one
    // rather than handing its request to a program on its way out.
    void refuseRequests() { refusing_ = true; }

    // Serves the interface, and those of adaptors made on this object, at
    // objectPath, then asks for the name without queueing. When another
    // process owns it, hands it the files (or, with none, activates it) with
    // the token this start was given, waiting for its answer; should that
    // owner end meanwhile, tries again.
    Start start(QDBusConnection bus, const std::vector<FileUrl>& files, const ActivationToken& token = {});

public slots:
    // Both answer callers of another user with AccessDenied, and do nothing.
    // Others are answered once the request has been carried out.
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    // The program offers no actions through this interface.
    void ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap& platformData);

private:
    // Carries out a request of this user's own (at once when it did not come
    // over the bus) and answers it, once the bus daemon has told who called;
    // answers a caller of another user with AccessDenied.
    void whenCallerIsThisUser(std::function<void()> request);

    Handlers handlers_;
    bool refusing_ = false;
};

}  // namespace tamarindle

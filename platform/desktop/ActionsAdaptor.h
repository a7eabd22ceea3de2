#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/desktop/ActionItemFailure.h"

namespace tamarindle {

class CallerWatch;

// Why an action failed, as its caller reads it: the error's D-Bus name and
// its message.
struct ActionFailure {
    enum class Kind { invalidArguments, unsupported, cannotConvert, toolUnavailable, failed, cancelled, quitting };
    Kind kind;
    QString message;
    // What the user may do about it, and the technical details; empty when
    // there are none.
    QString hint = {};
    QString details = {};
    // For a call of which some files failed: what it did all the same, as a
    // reply would have it (its outputs' URLs or the texts it read, and its
    // notices), and each of its failures (the message is the first one's).
    QStringList values = {};
    QStringList notices = {};
    QList<ActionItemFailure> failures = {};

    // "org.freedesktop.DBus.Error.InvalidArgs", then
    // "com.tamarindle.Tamarindle.Error." and Unsupported, CannotConvert,
    // ToolUnavailable, Failed, Cancelled, Quitting.
    QString errorName() const;
};

// The answer to one action call, given once, whenever the work is done; its
// stop token is triggered when the caller leaves the bus or cancels its calls
// before that (from the watch's thread, at once). The caller is watched from
// the reply's making on: whether it had left before is for the maker to find
// out, with a question to the bus daemon asked after that (whenCallerKnown
// fails for a caller that has gone). Main thread only.
class ActionReply {
public:
    ActionReply(QDBusConnection connection, QDBusMessage call, const std::shared_ptr<CallerWatch>& callers);
    ~ActionReply();

    // The notices (sentences about what the work had to give up) follow the
    // values as a second list.
    void succeed(const QStringList& values, const QStringList& notices = {});
    void fail(const ActionFailure& failure);
    // AccessDenied, for a caller of another user.
    void refuse();
    // What a call is answered once the program has begun to quit (and what
    // a reply dropped unanswered sends as it goes).
    static ActionFailure quitting();
    bool isAnswered() const { return answered_; }

    std::stop_token stopToken() const { return stop_.get_token(); }
    // Asks the work to stop, as the caller's leaving does.
    void requestStop() { stop_.request_stop(); }

private:
    void send(const QDBusMessage& message);
    void forgetCaller();

    QDBusConnection connection_;
    QDBusMessage call_;
    // The adaptor's: a reply may outlive it.
    std::weak_ptr<CallerWatch> callers_;
    std::stop_source stop_;
    bool answered_ = false;
};

// The program's actions for other programs and the command line, the
// interface com.tamarindle.Tamarindle.Actions beside the others of the
// object that carries it (registered with ExportAdaptors):
//   ConvertFiles(as files, s format) -> as outputs
//   RunTool(s tool, as files) -> as outputs
//   ReadQRCodes(as files) -> as texts
//   ShowHome()
// Files are absolute paths or "file://" URLs, outputs "file://" URLs. A
// reply of the first three carries the job's notices as a second list of
// strings. A job that failed, or lost some of its files, answers with the
// error Failed, whose message is its first failure's; after it come that
// failure's hint and details (empty strings when there are none), then what
// the job did all the same as a reply gives it (as values, as notices), and
// every failure, (file URL, message, hint, details), as a(ssss); a refusal of
// several files carries the same after its own message. A program that has
// begun to quit answers Quitting. The replies
// wait for the
// work; only callers of this user's own are answered (others get
// AccessDenied). A caller that leaves, or calls
// com.tamarindle.Tamarindle.Calls.Cancel (CallerWatch, served beside), has its
// calls stopped.
class ActionsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamarindle.Tamarindle.Actions")

public:
    static constexpr const char* interfaceName = "com.tamarindle.Tamarindle.Actions";

    // One call, as the program carries it out.
    struct Call {
        enum class Method { convertFiles, runTool, readQRCodes };
        Method method;
        QStringList files;
        // The format's or the tool's raw value; empty for ReadQRCodes.
        QString choice;
        // Whether the caller reports the outcome to the user itself
        // (CallerWatch::ReportsOutcomes).
        bool callerReports = false;
    };

    struct Handlers {
        // Answers the reply, now or later.
        std::function<void(const Call& call, std::shared_ptr<ActionReply> reply)> run;
        std::function<void()> showHome;
    };

    // Carried by `object`, served on `bus`.
    ActionsAdaptor(QObject* object, QDBusConnection bus, Handlers handlers);
    ~ActionsAdaptor() override;

public slots:
    // The last argument is the call itself, which Qt fills in.
    QStringList ConvertFiles(const QStringList& files, const QString& format, const QDBusMessage& message);
    QStringList RunTool(const QString& tool, const QStringList& files, const QDBusMessage& message);
    QStringList ReadQRCodes(const QStringList& files, const QDBusMessage& message);
    void ShowHome(const QDBusMessage& message);

private:
    QStringList start(Call call, const QDBusMessage& message);

    QDBusConnection bus_;
    Handlers handlers_;
    std::shared_ptr<CallerWatch> callers_;
};

}  // namespace tamarindle

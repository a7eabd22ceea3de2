#pragma once

#include <chrono>
#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QObject>
#include <QString>

namespace tamarindle {

// One call to the running program, as a command-line verb waits for it: in
// an event loop of its own, until the answer comes, the time limit passes,
// the program leaves the bus (it ended, or was killed, or the bus itself
// ended) or interrupt() is called. The call goes to the connection that owns
// the program's name when it is made, so a program started later under the
// same name is not taken for the one that went.
class ProgramCall : public QObject {
    Q_OBJECT

public:
    // notServed: the program took no part in the call, which may be made
    // again to the next one: it had begun to quit (or its objects were gone
    // already), or it had left the bus before the call reached it.
    enum class End { answered, timedOut, programGone, interrupted, notServed };

    // `message` names the program's bus name as its destination; without a
    // limit the call waits as long as the program is there.
    ProgramCall(QDBusConnection bus, QDBusMessage message, std::optional<std::chrono::milliseconds> limit);

    // Makes the call and waits; once.
    End wait();
    // The answer (a reply or an error) after End::answered.
    const QDBusMessage& reply() const { return reply_; }
    // The unique name of the program called; empty before the call.
    const QString& program() const { return program_; }

public slots:
    // Ends a wait in progress (a slot, for a signal of the interruption).
    void interrupt();

private:
    QDBusConnection bus_;
    QDBusMessage message_;
    std::optional<std::chrono::milliseconds> limit_;
    QEventLoop loop_;
    QDBusMessage reply_;
    QString program_;
    bool interrupted_ = false;
};

}  // namespace tamarindle

#pragma once

#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QThread>

namespace tamarindle {

// The callers of the program's actions, watched on a thread of the watch's
// own, so that a caller that goes stops its work at once however busy the
// main thread is: each call's stop source is triggered from that thread as
// soon as its caller leaves the bus, or asks through Cancel() to stop.
//
// Served at objectPath on the bus, beside the actions:
//   com.tamarindle.Tamarindle.Calls.Cancel()
// stops every action the calling connection asked for and is still waiting
// on, including calls the program has not got to yet, and answers once their
// stop callbacks have run (which cancel the jobs: nothing of them commits
// after the answer). It touches only the caller's own calls, so it takes
// callers of any user.
//   com.tamarindle.Tamarindle.Calls.ReportsOutcomes()
// says that the calling connection shows the outcome of its calls to the
// user itself, as the command-line verbs print them, until it leaves the bus:
// their jobs end with no completion feedback.
class CallerWatch : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamarindle.Tamarindle.Calls")

public:
    static constexpr const char* objectPath = "/com/tamarindle/Tamarindle/Calls";
    static constexpr const char* interfaceName = "com.tamarindle.Tamarindle.Calls";

    // Starts the thread and serves Cancel on `bus`.
    explicit CallerWatch(QDBusConnection bus);
    // Stops serving and joins the thread. From the thread that made it.
    ~CallerWatch() override;

    // Any thread. Watches the stop source of one call of `caller` (a unique
    // bus name) until forget(). A caller that has asked to cancel already
    // has the source stopped at once, on the calling thread.
    void watch(const QString& caller, std::stop_source source);
    void forget(const QString& caller, const std::stop_source& source);
    // Any thread. Whether the caller has called ReportsOutcomes.
    bool reportsOutcomes(const QString& caller);

public slots:
    // On the watch's thread.
    void Cancel(const QDBusMessage& message);
    void ReportsOutcomes(const QDBusMessage& message);

private slots:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    // Stops the caller's calls; `remember`: and those it makes from now on
    // (until it leaves the bus).
    void stop(const QString& caller, bool remember);

    QDBusConnection bus_;
    QThread thread_;
    std::mutex lock_;
    std::map<QString, std::vector<std::stop_source>> calls_;  // guarded by lock_
    std::set<QString> cancelled_;                              // guarded by lock_
    std::set<QString> reporting_;                              // guarded by lock_
};

}  // namespace tamarindle

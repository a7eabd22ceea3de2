#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include "tests/BuildPaths.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle::test {

// The recording desktop peer (tests/support/RecordingDesktopPeer.cpp) on the
// test's own session bus, for tests of the label "dbus" or "x11": a
// notification server and a file manager that record what they are asked.
// Started by the constructor, which returns once its names are owned;
// stopped by the destructor.
class DesktopPeer {
public:
    explicit DesktopPeer(const QStringList& arguments = {}) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(RECORDING_DESKTOP_PEER), arguments);
        const bool ready =
            process_.waitForStarted() && waitUntil([&] { return process_.canReadLine() || !isRunning(); });
        EXPECT_TRUE(ready && process_.readLine().trimmed() == "ready") << "the recording desktop peer did not start";
    }
    ~DesktopPeer() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished();
    }
    DesktopPeer(const DesktopPeer&) = delete;
    DesktopPeer& operator=(const DesktopPeer&) = delete;

    bool isRunning() const { return process_.state() == QProcess::Running; }

    // Every call so far, oldest first: {"member", "arguments"}.
    QJsonArray calls() const {
        const QDBusReply<QString> reply = recorder(QStringLiteral("Calls"), {});
        return QJsonDocument::fromJson(reply.value().toUtf8()).array();
    }
    // The arguments of each call of the member, oldest first.
    std::vector<QJsonArray> callsOf(const QString& member) const {
        std::vector<QJsonArray> found;
        for (const auto& call : calls())
            if (call.toObject()[QStringLiteral("member")].toString() == member)
                found.push_back(call.toObject()[QStringLiteral("arguments")].toArray());
        return found;
    }
    // Waits (processing events) until the member has been called `count`
    // times; the calls then.
    std::vector<QJsonArray> waitForCalls(const QString& member, std::size_t count = 1) const {
        std::vector<QJsonArray> found;
        waitUntil([&] {
            found = callsOf(member);
            return found.size() >= count;
        });
        return found;
    }

    // Returns once every reply the peer sent before now has been handled on
    // this thread: a later reply on the same connection is queued behind
    // them, so waiting for one to be handled waits for all of them.
    void sync() const {
        auto message = QDBusMessage::createMethodCall(QStringLiteral("com.tamarindle.test.Recorder"),
                                                      QStringLiteral("/"),
                                                      QStringLiteral("com.tamarindle.test.Recorder"),
                                                      QStringLiteral("Calls"));
        QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(message));
        bool handled = false;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { handled = true; });
        EXPECT_TRUE(waitUntil([&] { return handled; })) << "the recording desktop peer did not answer";
    }

    // Makes the server send ActionInvoked(id, action), as it does when the
    // user clicks.
    void invokeAction(uint id, const QString& action) const {
        recorder(QStringLiteral("InvokeAction"), {id, action});
    }

private:
    static QDBusMessage recorder(const QString& method, const QVariantList& arguments) {
        auto message = QDBusMessage::createMethodCall(QStringLiteral("com.tamarindle.test.Recorder"),
                                                      QStringLiteral("/"),
                                                      QStringLiteral("com.tamarindle.test.Recorder"), method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message);
    }

    QProcess process_;
};

}  // namespace tamarindle::test

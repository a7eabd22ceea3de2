/*
 * Runs DesktopNotifications against a peer that plays the notification server on the session bus.
 * Calls go out as Notify, and the peer hands back the arguments it received as JSON for
 * comparison. Signals come the other way, from the peer to the response handler. Everything is
 * asynchronous, so the tests wait for an answer or for a recorded call before they check. Ids
 * connect the two directions: the server's answer to Notify must have arrived before an identifier
 * can be replaced or a response matched.
 */
#include "platform/desktop/DesktopNotifications.h"

#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <gtest/gtest.h>

#include "tests/support/DesktopPeer.h"

namespace tamarindle {
namespace {

using test::DesktopPeer;
using test::waitUntil;
using Authorization = NotificationService::Authorization;

// Turns the callback into a return value by handling events until it has run. If no answer comes
// in time the result stays empty, which equals no Authorization and so fails the comparison.
std::optional<Authorization> authorizationOf(NotificationService& notifications) {
    std::optional<Authorization> status;
    notifications.authorizationStatus([&](Authorization answer) { status = answer; });
    waitUntil([&] { return status.has_value(); });
    return status;
}

// The job and its one output travel as user info and must come back unchanged in the response to a
// click.
NotificationService::Notification notification(const char* identifier, const char* body,
                                               std::optional<QString> category = std::nullopt) {
    return {identifier, "Convert to JPG", body, std::move(category), {"JOB", {FileUrl("/out/a.jpg")}}};
}

TEST(DesktopNotifications, AreAuthorizedWhileTheServerIsOwnedOrActivatable) {
    const auto bus = QDBusConnection::sessionBus();
    DesktopNotifications nobody(bus);
    // No peer runs yet, so the server's name has no owner on the bus and cannot be activated.
    EXPECT_EQ(authorizationOf(nobody), Authorization::denied);
    // The last argument replaces the name of the server asked about. This one has no owner either,
    // but the bus can start it, and that is enough.
    DesktopNotifications activatable(bus, {"Tamarindle"}, "com.tamarindle.test.Activatable");
    EXPECT_EQ(authorizationOf(activatable), Authorization::authorized);

    DesktopPeer peer;
    // The same object that was denied before is asked again, so an earlier answer must not be
    // kept.
    EXPECT_EQ(authorizationOf(nobody), Authorization::authorized);
    bool granted = false;
    nobody.requestAuthorization([&](bool answer) { granted = answer; });
    EXPECT_TRUE(waitUntil([&] { return granted; }));
}

TEST(DesktopNotifications, OfferActionsAndMarkupOnlyWhereTheServerReadsThem) {
    struct Case {
        const char* capabilities;
        const char* body;
        QStringList actions;
    };
    const Case cases[] = {
        {"body,actions,body-markup", "a &lt; b &amp; c", {"default", "Show Activity", "reveal", "Show in Files"}},
        {"body", "a < b & c", {}},
    };
    for (const Case& test : cases) {
        // A fresh peer for each case, started before the notifications object, since the
        // capabilities differ and must be the ones this object learns.
        DesktopPeer peer({"--capabilities", test.capabilities});
        DesktopNotifications notifications(QDBusConnection::sessionBus(),
                                           DesktopNotifications::programSender("Tamarindle"));
        // The category names the one extra button, "reveal". The default action is not listed
        // here, yet it must appear in the call.
        notifications.setCategories({{"jobFinished", {{"reveal", "Show in Files"}}}});
        notifications.add(notification("A", "a < b & c", "jobFinished"));
        const auto calls = peer.waitForCalls("Notify");
        ASSERT_EQ(calls.size(), 1u) << test.capabilities;
        // The program's icon, and its desktop entry for grouping.
        const QJsonArray expected{"Tamarindle",
                                  0,
                                  "com.tamarindle.Tamarindle",
                                  "Convert to JPG",
                                  test.body,
                                  QJsonArray::fromStringList(test.actions),
                                  QJsonObject{{"desktop-entry", "com.tamarindle.Tamarindle"}},
                                  -1};
        // Compares the whole call in the order of Notify's arguments. The 0 replaces nothing,
        // actions alternate key and label, and -1 leaves the time on screen to the server. Without
        // the capabilities the body stays unescaped and the actions are empty.
        EXPECT_EQ(calls[0], expected) << test.capabilities;
    }
}

TEST(DesktopNotifications, ANotificationReplacesTheOneShownForTheSameIdentifier) {
    DesktopPeer peer;
    DesktopNotifications notifications(QDBusConnection::sessionBus());
    notifications.add(notification("A", "first"));
    ASSERT_EQ(peer.waitForCalls("Notify").size(), 1u);
    // The server's id must be back before the next one.
    peer.sync();
    // Another identifier in between shows that ids are kept per identifier, and not just the last
    // one.
    notifications.add(notification("B", "other"));
    notifications.add(notification("A", "second"));
    const auto calls = peer.waitForCalls("Notify", 3);
    ASSERT_EQ(calls.size(), 3u);
    // B has not been shown before, so it replaces nothing. A's second call names id 1, which the
    // server gave to its first.
    EXPECT_EQ(calls[1][1].toInt(), 0);
    EXPECT_EQ(calls[2][1].toInt(), 1);
    EXPECT_EQ(calls[2][4].toString(), "second");
}

TEST(DesktopNotifications, AnswerOnlyTheServersSignalsForTheirOwnNotifications) {
    DesktopPeer peer;
    DesktopNotifications notifications(QDBusConnection::sessionBus());
    std::vector<NotificationService::Response> responses;
    notifications.setResponseHandler([&](const auto& response) { responses.push_back(response); });
    notifications.add(notification("A", "body"));
    ASSERT_EQ(peer.waitForCalls("Notify").size(), 1u);
    // The id in the server's answer must be known here, or the signals below could not be matched
    // to "A".
    peer.sync();

    // Servers broadcast: another program's notification, and a sender that
    // is not the server.
    peer.invokeAction(41, "default");
    // A second connection has a unique name of its own on the same bus, so its signals come from a
    // sender that does not own the server's name.
    auto other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "impostor");
    auto forged = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                             "ActionInvoked");
    // Id 1 is the real one, so the sender is all that tells this signal from a true one.
    forged << 1u << QStringLiteral("reveal");
    other.send(forged);
    peer.invokeAction(1, "reveal");
    ASSERT_TRUE(waitUntil([&] { return !responses.empty(); }));
    // Leaves time for a wrongly accepted signal to arrive late, which the count below would then
    // show.
    QTest::qWait(50);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].action, "reveal");
    EXPECT_EQ(responses[0].userInfo.job, "JOB");
    EXPECT_EQ(responses[0].userInfo.outputs, std::vector<FileUrl>{FileUrl("/out/a.jpg")});
    QDBusConnection::disconnectFromBus("impostor");
}

}  // namespace
}  // namespace tamarindle

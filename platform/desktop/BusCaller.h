#pragma once

#include <functional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace tamarindle {

// What the program answers a caller of another user who asks it for anything.
inline constexpr const char* kOtherUserRefusal = "Only programs of the same user may ask for work.";

// Asks the bus daemon whether the sender of the call runs as this process's
// user, without waiting for the daemon, which may be busy with many clients:
// `answer` gets the verdict on `context`'s thread once the daemon replies
// (never, should `context` be gone by then). A sender the daemon cannot name,
// such as one that has left the bus, counts as another user. Verdicts come
// in the order they were asked for.
void whenCallerKnown(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
                     std::function<void(bool thisUser)> answer);

// The AccessDenied answer to a caller of another user.
QDBusMessage otherUserRefusal(const QDBusMessage& call);

}  // namespace tamarindle

#pragma once

#include <QDBusConnection>
#include <QDBusMessage>

namespace tamarindle {

// What the program answers a caller of another user who asks it for anything.
inline constexpr const char* kOtherUserRefusal = "Only programs of the same user may ask for work.";

// Whether the sender of the call runs as this process's user, as the bus
// daemon reports it; a sender it cannot name counts as another user. Asks
// the daemon directly, so any thread may call it.
bool isCallerThisUser(const QDBusConnection& bus, const QDBusMessage& call);

}  // namespace tamarindle

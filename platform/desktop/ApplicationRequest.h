#pragma once

#include <vector>

#include <QDBusMessage>

#include "core/FileUrl.h"
#include "platform/desktop/ActivationToken.h"

namespace tamarindle {

// What a later start asks of the program that runs: org.freedesktop.Application's
// Open with the files, or Activate without any, carrying the launcher's
// token in the platform data. Addressed to the program's bus name.
QDBusMessage applicationRequest(const std::vector<FileUrl>& files, const ActivationToken& token);

// Whether the answer to a request says that nothing owns the bus name (any
// more): a program that has gone, or never ran.
bool applicationAbsent(const QDBusMessage& answer);

// Whether the answer comes from a program on its way out: one that refuses
// calls while it quits, or whose objects have already gone.
bool applicationLeaving(const QDBusMessage& answer);

}  // namespace tamarindle

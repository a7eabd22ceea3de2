#pragma once

#include "app/shell/VerbRequest.h"

namespace tamarindle {

// Carries out a verb that asks the running program (convert, tool, read-qr,
// show), on a session bus connection of its own (SessionBus, no Qt: the
// program users run loads nothing more for a verb); the exit status. Starts the
// program when nothing serves its bus name. Expects SIGINT and SIGTERM
// blocked, as main() blocks them before any thread starts.
int carryOutVerb(const VerbRequest& request);

}  // namespace tamarindle

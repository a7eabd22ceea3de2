#pragma once

#include <csignal>

#include "core/Descriptor.h"

namespace tamarindle::terminationSet {

// SIGTERM and SIGINT, less those the process was started with ignored: as
// for any Unix tool, those stay ignored (a job started with & from a script
// ignores SIGINT). A blocked signal is never discarded, ignored or not, so
// these are not blocked either. Needs no Qt: the command-line verbs read
// them too.
sigset_t asSet();

// Whether the signal's disposition is to be ignored (as it was inherited,
// when nothing of the process has set it since).
bool isIgnored(int signal);

// Blocks them in the calling thread; threads made later inherit the mask.
void block();
void unblock();

// A non-blocking signalfd of them, for a loop to read; when none can be
// made, the signals are unblocked (unread, a blocked signal would never end
// the process) and the descriptor is invalid.
Descriptor open();

}  // namespace tamarindle::terminationSet

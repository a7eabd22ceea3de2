#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace tamarindle {

// How many bytes the helper that the guard `guard` started (core/sys/Spawn.h)
// has read so far, from any file, as the kernel counts the reads of its
// process ("rchar" in /proc/<pid>/io). None while it cannot be told: before
// the helper has started or once it has ended, or on a system without these
// counts.
std::optional<std::uint64_t> helperReadCount(pid_t guard);

}  // namespace tamarindle

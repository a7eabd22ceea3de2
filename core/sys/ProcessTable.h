#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tamarindle {

// What the kernel's /proc tells of a process; empty answers for one that
// cannot be read (gone, or another user's).

// The text of a file below /proc, up to 1 MiB.
std::string readProcessFile(const std::string& path);
// The processes whose parent is the process, children of any of its threads.
std::vector<pid_t> childrenOf(pid_t process);
// Its command name ("pid (name) state ..." of its stat), which a zombie
// still has.
std::string commandOf(pid_t process);
// Its parent's pid; 0 when it cannot be read.
pid_t parentOf(pid_t process);

}  // namespace tamarindle

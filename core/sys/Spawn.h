#pragma once

#include <signal.h>
#include <sys/types.h>

namespace tamarindle {

// The signal the guard gets when its parent ends (its parent-death signal):
// one that nothing else sends to a process group, unlike SIGHUP, which a
// terminal that closes sends to every job of its session, a program started
// under nohup included.
inline int guardParentDeathSignal() { return SIGRTMAX; }

// The guard's option that starts its helper in a session of its own.
inline constexpr const char* guardSessionOption = "--session";

// Starts `path` (no PATH search) as a child process through the guard
// program at `guard` (tamarindle-guard, see core/sys/guard/ChildGuard.cpp),
// with standard input from /dev/null, the given descriptors as standard
// output and standard error, every signal at its default disposition, an empty
// signal mask and no other descriptor of this process left open.
//
// The pid returned is the guard's, this process's child, which ends the way
// the program did once the program has ended. The program runs in the
// process group whose id is that pid, which the guard itself leaves: a
// signal to the group reaches the program and what it starts there, not the
// guard. When the program ends, or this process does however that happens,
// the guard kills everything the program left running, in any group or
// session, before it ends.
//
// The kernel tells the guard of its parent's end when the *thread* that
// spawned it ends, not only the process: the calling thread must outlive the
// child. The engine runner, the only caller, waits for its child on the
// thread that started it and reaps it there, so a pool thread never ends
// while its child runs.
//
// `argv` and `envp` are null-terminated arrays of NUL-terminated texts; argv[0]
// is the program path. `workingDirectory` may be null (the child then starts in
// this process's current directory). Returns 0 and stores the guard's pid once
// the program has been started, or returns the error number of the step that
// failed (the guard's own exec included). Never throws.
//
// With `ownSession`, the program starts in a session of its own instead
// (setsid in the guard's child), which no terminal controls: its process
// group's id is the program's pid, the guard's only child, and signals to the
// guard's group reach nothing.
int cc_spawn(const char* guard, const char* path, char* const argv[], char* const envp[],
             const char* workingDirectory, int standardOutput, int standardError, pid_t* pid,
             bool ownSession = false) noexcept;

}  // namespace tamarindle

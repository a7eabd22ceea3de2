#pragma once

#include <sys/types.h>

namespace tamarindle {

// Starts `path` (no PATH search) as a child process in a process group of its
// own, with standard input from /dev/null, the given descriptors as standard
// output and standard error, every signal at its default disposition, an empty
// signal mask and no other descriptor of this process left open. The child is
// killed (SIGKILL) when its parent dies, however that happens.
//
// The kernel sends that signal when the *thread* that spawned the child ends,
// not only the process: the calling thread must outlive the child. The engine
// runner, the only caller, waits for its child on the thread that started it
// and reaps it there, so a pool thread never ends while its child runs.
//
// `argv` and `envp` are null-terminated arrays of NUL-terminated texts; argv[0]
// is the program path. `workingDirectory` may be null (the child then starts in
// this process's current directory). Returns 0 and stores the child's pid, or
// returns the error number of the step that failed. Never throws.
int cc_spawn(const char* path, char* const argv[], char* const envp[], const char* workingDirectory,
             int standardOutput, int standardError, pid_t* pid) noexcept;

}  // namespace tamarindle

#include "core/sys/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

namespace tamarindle {

int cc_spawn(const char* path, char* const argv[], char* const envp[], const char* workingDirectory,
             int standardOutput, int standardError, pid_t* pid) noexcept {
    posix_spawn_file_actions_t actions;
    if (int error = posix_spawn_file_actions_init(&actions)) return error;
    posix_spawnattr_t attributes;
    if (int error = posix_spawnattr_init(&attributes)) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }

    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    // A step that cannot be set up fails the spawn: a child started without
    // it would inherit the wrong outputs, descriptors or signals.
    int error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!error) error = posix_spawn_file_actions_adddup2(&actions, standardOutput, 1);
    if (!error) error = posix_spawn_file_actions_adddup2(&actions, standardError, 2);
    if (!error && workingDirectory) error = posix_spawn_file_actions_addchdir_np(&actions, workingDirectory);
    // Descriptors opened by other threads without O_CLOEXEC (or pipes of
    // concurrent spawns) must never reach the child.
    if (!error) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!error) error = posix_spawnattr_setsigdefault(&attributes, &all);
    if (!error) error = posix_spawnattr_setsigmask(&attributes, &none);
    // Group 0: the child leads a new group whose id is its pid, so that a
    // signal to the group also reaches whatever the child starts.
    if (!error) error = posix_spawnattr_setpgroup(&attributes, 0);
    if (!error)
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                          POSIX_SPAWN_SETSIGMASK);
    if (!error) error = posix_spawn(pid, path, &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

}  // namespace tamarindle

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

    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, standardOutput, 1);
    posix_spawn_file_actions_adddup2(&actions, standardError, 2);
    if (workingDirectory) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory);
    // Descriptors opened by other threads without O_CLOEXEC (or pipes of
    // concurrent spawns) must never reach the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Group 0: the child leads a new group whose id is its pid, so that a
    // signal to the group also reaches whatever the child starts.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    int result = posix_spawn(pid, path, &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

}  // namespace tamarindle

/*
 * Works out the user's base folders from the environment. Each public function but homeFolder
 * hands its variable and fallback to baseFolder, which asks homeFolder only when the variable
 * gives no absolute path.
 */
#include "platform/desktop/XdgDirectories.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace tamarindle::xdg {

namespace {

// Null stands for unset, empty and relative values alike. The pointer leads into the environment,
// so callers copy it into a path at once.
const char* absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : nullptr;
}

std::filesystem::path baseFolder(const char* variable, std::string_view fallbackUnderHome) {
    if (const char* value = absoluteVariable(variable)) return value;
    return homeFolder() / fallbackUnderHome;
}

}  // namespace

std::filesystem::path homeFolder() {
    if (const char* home = absoluteVariable("HOME")) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it states no limit, hence the fixed size. The entry's strings lie in
    // this buffer, so the folder is copied into the returned path before it goes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    // No home at all: the root folder, where writing fails and is reported
    // instead of landing in the current directory.
    return "/";
}

std::filesystem::path configHome() { return baseFolder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path dataHome() { return baseFolder("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path cacheHome() { return baseFolder("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path stateHome() { return baseFolder("XDG_STATE_HOME", ".local/state"); }

}  // namespace tamarindle::xdg

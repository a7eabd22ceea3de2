#include "core/ApplicationFolder.h"

#include <system_error>

namespace tamarindle {

std::filesystem::path applicationFolderOf(const std::filesystem::path& program) {
    return program.parent_path().parent_path();
}

std::filesystem::path applicationFolder() {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) program = "/proc/self/exe";
    return applicationFolderOf(program);
}

std::filesystem::path launcherOf(const std::filesystem::path& folder) { return folder / "bin" / "tamarindle"; }

std::filesystem::path desktopProgramOf(const std::filesystem::path& folder) { return folder / "libexec" / "tamarindle"; }

}  // namespace tamarindle

#include "core/ApplicationFolder.h"

#include <system_error>

namespace tamarindle {

std::filesystem::path applicationFolderOf(const std::filesystem::path& program) {
    return program.parent_path().parent_path();
}

namespace {

// Read once: where the program runs from does not change while it runs, and
// the engine's copies of a worker, which each do one request, find it known.
const std::filesystem::path& runningProgram() {
    static const std::filesystem::path program = [] {
        std::error_code error;
        auto link = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path("/proc/self/exe") : link;
    }();
    return program;
}

}  // namespace

std::filesystem::path applicationFolder() { return applicationFolderOf(runningProgram()); }

std::filesystem::path launcherOf(const std::filesystem::path& folder) { return folder / "bin" / "tamarindle"; }

std::filesystem::path desktopProgramOf(const std::filesystem::path& folder) { return folder / "libexec" / "tamarindle"; }

std::filesystem::path startHelperOf(const std::filesystem::path& folder) {
    return folder / "libexec" / "tamarindle-start";
}

std::filesystem::path childGuard() { return runningProgram().parent_path() / "tamarindle-guard"; }

std::filesystem::path engineWorkerProgram() { return runningProgram().parent_path() / "tamarindle-engine"; }

}  // namespace tamarindle

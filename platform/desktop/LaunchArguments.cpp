#include "platform/desktop/LaunchArguments.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "core/ResolvedPath.h"

namespace tamarindle {

namespace {

// "scheme://…" (RFC 3986 scheme characters): a URL rather than a path.
bool isUrl(std::string_view argument) {
    const auto colon = argument.find("://");
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(argument[0]))) return false;
    for (const char c : argument.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

std::optional<FileUrl> fileOf(std::string_view argument, const std::filesystem::path& workingFolder) {
    if (argument.empty()) return std::nullopt;
    if (isUrl(argument)) return FileUrl::fromAbsoluteString(argument);
    std::filesystem::path path{std::string(argument)};
    if (path.is_relative()) {
        if (workingFolder.empty()) return std::nullopt;
        path = workingFolder / path;
    }
    return FileUrl(resolvedPath(path));
}

}  // namespace

LaunchArguments LaunchArguments::parse(std::span<const std::string_view> arguments,
                                       const std::filesystem::path& workingFolder) {
    LaunchArguments parsed;
    for (const std::string_view argument : arguments) {
        if (argument == atLoginOption) {
            parsed.atLogin = true;
            continue;
        }
        parsed.given = true;
        if (auto file = fileOf(argument, workingFolder)) parsed.files.push_back(std::move(*file));
    }
    return parsed;
}

LaunchArguments LaunchArguments::ofProgram(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    // $PWD when it names the working folder, so a path keeps the user's
    // view through symbolic links.
    const std::unique_ptr<char, decltype(&free)> folder(get_current_dir_name(), &free);
    return parse(arguments, folder ? std::filesystem::path(folder.get()) : std::filesystem::path());
}

}  // namespace tamarindle

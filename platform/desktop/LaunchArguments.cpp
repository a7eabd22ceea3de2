/*
 * Sorts the command line into files to open, the login flag and the first unknown option. Qt's own
 * options are stepped over together with their values, and other arguments become file URLs,
 * relative paths being joined to the working folder. A "--" ends the options, so names that begin
 * with a dash can follow it.
 */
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

// An empty argument gives none, and so does a relative path when the working folder is unknown.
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

// How many arguments a Qt option takes with it (0 or 1); none for an
// argument that is no Qt option. Qt takes them with one dash or two, and a
// value after "=" as well.
std::optional<int> qtOptionArguments(std::string_view argument) {
    if (argument.starts_with("--")) argument.remove_prefix(1);
    if (!argument.starts_with('-')) return std::nullopt;
    argument.remove_prefix(1);
    const auto equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    static constexpr std::string_view withValue[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
        "qwindowtitle", "session", "display", "geometry", "title", "icon", "name", "style", "stylesheet"};
    static constexpr std::string_view flags[] = {"reverse", "testability", "nograb", "dograb", "widgetcount", "sync"};
    // "-style fusion" takes the next argument, so 1; "-style=fusion" carries its value, so 0. The
    // flags below are compared whole, so "-sync=1" matches none.
    for (const std::string_view option : withValue)
        if (name == option) return equals == std::string_view::npos ? 1 : 0;
    if (name == "qmljsdebugger" && equals != std::string_view::npos) return 0;
    for (const std::string_view flag : flags)
        if (argument == flag) return 0;
    return std::nullopt;
}

}  // namespace

LaunchArguments LaunchArguments::parse(std::span<const std::string_view> arguments,
                                       const std::filesystem::path& workingFolder) {
    LaunchArguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Handled before given is set, so a start with this option alone counts as one without
        // arguments.
        if (!optionsEnded && argument == atLoginOption) {
            parsed.atLogin = true;
            continue;
        }
        parsed.given = true;
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is too short for an option and is taken as a file name.
        if (!optionsEnded && argument.size() > 1 && argument.starts_with('-')) {
            const auto taken = qtOptionArguments(argument);
            if (!taken) {
                parsed.unknownOption = std::string(argument);
                // Nothing after the unknown option is read, but files found before it stay in the
                // result.
                break;
            }
            // Steps over the option's value. If the value is missing at the end, the index passes
            // the size and the loop simply ends.
            i += static_cast<std::size_t>(*taken);
            continue;
        }
        if (auto file = fileOf(argument, workingFolder)) parsed.files.push_back(std::move(*file));
    }
    return parsed;
}

LaunchArguments LaunchArguments::ofProgram(int argc, char** argv) {
    // Skips the program's name; the min keeps the range valid, and empty, when argc is 0.
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    // $PWD when it names the working folder, so a path keeps the user's
    // view through symbolic links.
    const std::unique_ptr<char, decltype(&free)> folder(get_current_dir_name(), &free);
    return parse(arguments, folder ? std::filesystem::path(folder.get()) : std::filesystem::path());
}

}  // namespace tamarindle

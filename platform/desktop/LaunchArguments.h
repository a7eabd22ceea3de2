#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileUrl.h"

namespace tamarindle {

// The files named on the program's command line, as launchers and file
// managers hand them over (the desktop entry's %F) or a user types them:
// paths, absolute or relative to the working folder, or "file://" URLs.
// Relative paths are made absolute here, in the process that was started,
// so they mean the same to the program that opens them. Other URLs (a web
// link) name no file and are left out. The bytes of a name are kept.
// Arguments that begin with "-" are options, up to a "--": Qt's own (with
// their values) are left to Qt, any other is no option of the program's. A
// lone "-" is a file, and so is every argument after "--".
struct LaunchArguments {
    // What the autostart entry adds to its command line, so that the start at
    // login is told from a person's.
    static constexpr std::string_view atLoginOption = "--autostart";

    // Whether any argument but that option was given.
    bool given = false;
    // Started from the autostart entry as the session logs in.
    bool atLogin = false;
    // The files, in their order.
    std::vector<FileUrl> files;
    // The first argument that looked like an option but is none; the files
    // then stop before it.
    std::optional<std::string> unknownOption;

    // `workingFolder` is absolute, or empty when it could not be read; a
    // relative path then names no file.
    static LaunchArguments parse(std::span<const std::string_view> arguments,
                                 const std::filesystem::path& workingFolder);
    // The program's own arguments (without its name) in its working folder.
    static LaunchArguments ofProgram(int argc, char** argv);
};

}  // namespace tamarindle

#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The files that make the program known to the desktop: its desktop entry
// (launchers, "Open With" in file managers) and its session-bus service file.
namespace tamarindle::desktopFiles {

// "com.tamarindle.Tamarindle": the base name of both files and the icon's
// name.
extern const char* const identifier;

struct Application {
    // The program's absolute path; UTF-8, as a desktop entry is.
    std::filesystem::path program;
    std::string name;
    std::string comment;
    // An icon name of the icon theme, or an absolute path.
    std::string icon;
    std::vector<std::string> mimeTypes;
};

// The MIME types the shared MIME database gives the names of the formats'
// files (every extension and alias of each format, and the extension the
// program writes: "x.tar.gz" is application/x-compressed-tar), in the
// formats' order, each once; names it does not know are left out.
std::vector<std::string> mimeTypes();

// The desktop entry: Exec runs the program with the files (%F).
// Throws std::invalid_argument for a program path that is not absolute
// UTF-8.
std::string applicationEntry(const Application& application);

// The bus service file that lets the session bus start the program when
// something speaks to its name.
std::string busService(const std::filesystem::path& program);

}  // namespace tamarindle::desktopFiles

/*
 * Switches opening at login on and off by writing and deleting one desktop entry file, and reads
 * the state back from that file on each status() call, so a change made by hand or by the desktop
 * shows at once. canRegister() gates status() and enable(), while disable() and addLoginOption()
 * work without it. contents() and addLoginOption() build the Exec line from the same escaped path,
 * which is how the second recognises a line that lacks the option.
 */
#include "platform/desktop/AutostartEntry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/ApplicationFolder.h"
#include "core/DisplayText.h"
#include "core/WholeFile.h"
#include "platform/desktop/AtomicFile.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/LaunchArguments.h"
#include "platform/desktop/XdgDirectories.h"

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Whether the [Desktop Entry] group of the text sets Hidden=true.
bool isHidden(std::string_view text) {
    bool inMainGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // Drops the line together with its newline. A last line without one takes all that
        // remains, so the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            // Any other group header ends the main group, so a Hidden key in an action's group
            // does not count.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.starts_with('#')) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "Hidden") continue;
        // Hidden=false does not end the search: a later Hidden=true in the group still hides the
        // entry.
        if (trimmed(line.substr(equals + 1)) == "true") return true;
    }
    return false;
}

}  // namespace

AutostartEntry::AutostartEntry(fs::path program, fs::path configHome, std::string name)
    : program_(std::move(program)),
      file_(std::move(configHome) / "autostart" / "com.tamarindle.Tamarindle.desktop"),
      name_(std::move(name)) {}

AutostartEntry AutostartEntry::forThisProgram(std::string name) {
    return AutostartEntry(launcherOf(applicationFolder()), xdg::configHome(), std::move(name));
}

bool AutostartEntry::canRegister() const {
    const std::string& path = program_.native();
    // The path must come through displayText() unchanged, since a path it alters could not be
    // shown or written as it is.
    if (!program_.is_absolute() || displayText(path) != path) return false;
    // With an error code, a folder that cannot be looked at gives false instead of an exception.
    std::error_code error;
    return program_.parent_path().filename() == "bin" &&
           fs::is_regular_file(applicationFolderOf(program_) / "Contents" / "Info.json", error);
}

std::string AutostartEntry::contents() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           desktopEntry::escapeValue(name_) +
           "\n"
           "Exec=" +
           desktopEntry::execArgument(program_.native()) + " " + std::string(LaunchArguments::atLoginOption) +
           "\n"
           "Terminal=false\n";
}

LoginItem::Status AutostartEntry::status() const {
    if (!canRegister()) return Status::notFound;
    try {
        return isHidden(readWholeFile(file_)) ? Status::notRegistered : Status::enabled;
    } catch (const std::exception&) {
        // An entry that cannot be read, a missing one included, counts as switched off.
        return Status::notRegistered;
    }
}

void AutostartEntry::addLoginOption() const {
    std::string text;
    try {
        text = readWholeFile(file_);
    } catch (const std::exception&) {
        return;
    }
    // The whole line has to equal this, so an Exec that already has the option, or other
    // arguments, is left alone and a second run changes nothing.
    const std::string before = "Exec=" + desktopEntry::execArgument(program_.native());
    std::string::size_type start = 0;
    bool inMainGroup = false;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimmed(std::string_view(text).substr(start, end - start));
        if (line.starts_with('[')) inMainGroup = line == "[Desktop Entry]";
        if (inMainGroup && line == before) {
            // Replaces the untrimmed line, so spaces around it and a trailing carriage return go
            // too.
            text.replace(start, end - start, before + " " + std::string(LaunchArguments::atLoginOption));
            writeFileAtomically(file_, text, 0644);
            return;
        }
        start = end + 1;
    }
}

void AutostartEntry::enable() {
    if (!canRegister())
        throw std::runtime_error("The program is not in an application folder with a UTF-8 path: " +
                                 displayText(program_.native()));
    fs::create_directories(file_.parent_path());
    writeFileAtomically(file_, contents(), 0644);
}

void AutostartEntry::disable() {
    if (::unlink(file_.c_str()) == 0) return;
    // An entry that is already gone counts as disabled. errno is copied first, before building the
    // exception could change it.
    if (const int error = errno; error != ENOENT) throw std::system_error(error, std::generic_category(), file_.string());
}

}  // namespace tamarindle

/*
 * Turns a format and its arguments into a log line and picks where such lines go. shared() asks
 * systemLog() for a backend once and keeps it until the program ends. The standard error backend
 * joins category, level and rendered text into one string first, so that each line goes out in a
 * single fwrite.
 */
#include "platform/desktop/Log.h"

#include <unistd.h>

#include <cstdio>

#include "platform/desktop/JournalLog.h"

namespace tamarindle {

std::string Log::render(std::string_view format, std::span<const std::string> arguments, bool revealPrivate) {
    static constexpr std::string_view publicMark = "%{public}s";
    static constexpr std::string_view privateMark = "%{private}s";
    std::string line;
    std::size_t next = 0;
    while (!format.empty()) {
        const bool isPublic = format.starts_with(publicMark);
        const bool isPrivate = format.starts_with(privateMark);
        if (!isPublic && !isPrivate) {
            line.push_back(format.front());
            format.remove_prefix(1);
            continue;
        }
        format.remove_prefix(isPublic ? publicMark.size() : privateMark.size());
        // Arguments are appended to the line and not scanned again, so a mark inside one stays as
        // text. "%{public}s: %{private}s" with "a" and "b" gives "a: <private>".
        if (next < arguments.size()) line += isPublic || revealPrivate ? arguments[next] : "<private>";
        ++next;
    }
    return line;
}

Log& Log::shared() {
    static const std::unique_ptr<Log> log = systemLog();
    return *log;
}

std::unique_ptr<Log> Log::systemLog() {
    // A send to no journal fails silently, so look before choosing it.
    if (access(JournalLog::socketPath, F_OK) == 0) return std::make_unique<JournalLog>();
    return std::make_unique<StandardErrorLog>();
}

void StandardErrorLog::write(Level level, std::string_view category, std::string_view format,
                             std::span<const std::string> arguments) {
    const std::string line = std::string(category) + ": " + (level == Level::error ? "error: " : "") +
                             render(format, arguments) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tamarindle

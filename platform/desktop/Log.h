#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tamarindle {

// Where the application writes its log lines. A line has a level, a category
// ("jobs", "app", "gesture") and a format whose "%{public}s" and
// "%{private}s" stand for the arguments in order. A backend shows public
// arguments as they are and never writes a private one: it becomes
// "<private>". Main thread only, like the application state that logs.
class Log {
public:
    enum class Level { info, error };

    virtual ~Log() = default;

    virtual void write(Level level, std::string_view category, std::string_view format,
                       std::span<const std::string> arguments) = 0;

    void info(std::string_view category, std::string_view format, std::initializer_list<std::string> arguments = {}) {
        write(Level::info, category, format, {arguments.begin(), arguments.size()});
    }
    void error(std::string_view category, std::string_view format, std::initializer_list<std::string> arguments = {}) {
        write(Level::error, category, format, {arguments.begin(), arguments.size()});
    }

    // The line as a log shows it: each placeholder replaced by its argument,
    // a private one by "<private>" unless `revealPrivate`. A placeholder
    // without an argument becomes empty; other text stays as it is.
    static std::string render(std::string_view format, std::span<const std::string> arguments,
                              bool revealPrivate = false);

    // The program's log, chosen once, at the first use, by systemLog().
    static Log& shared();
    // The systemd journal when its socket is there, else standard error.
    static std::unique_ptr<Log> systemLog();
};

// Writes each line to standard error as "<category>: <line>", "error: "
// before the line of an error.
class StandardErrorLog : public Log {
public:
    void write(Level level, std::string_view category, std::string_view format,
               std::span<const std::string> arguments) override;
};

}  // namespace tamarindle

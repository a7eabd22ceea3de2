#pragma once

#include "platform/desktop/Log.h"

namespace tamarindle {

// Writes each line to the systemd journal: MESSAGE (private arguments as
// "<private>"), PRIORITY 6 for info and 3 for errors, SYSLOG_IDENTIFIER
// "com.tamarindle.Tamarindle" and CATEGORY.
class JournalLog : public Log {
public:
    static constexpr const char* identifier = "com.tamarindle.Tamarindle";
    // Where the journal listens; Log::systemLog() chooses the journal only
    // when it is there.
    static constexpr const char* socketPath = "/run/systemd/journal/socket";

    void write(Level level, std::string_view category, std::string_view format,
               std::span<const std::string> arguments) override;
};

}  // namespace tamarindle

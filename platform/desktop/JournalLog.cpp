/*
 * Hands a log line to the systemd journal as NAME=value fields, sent in one call so that they form
 * one entry.
 */
#include "platform/desktop/JournalLog.h"

#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <array>
#include <string>

namespace tamarindle {

void JournalLog::write(Level level, std::string_view category, std::string_view format,
                       std::span<const std::string> arguments) {
    const std::string fields[] = {
        "MESSAGE=" + render(format, arguments),
        level == Level::error ? "PRIORITY=3" : "PRIORITY=6",
        std::string("SYSLOG_IDENTIFIER=") + identifier,
        "CATEGORY=" + std::string(category),
    };
    std::array<iovec, std::size(fields)> vector{};
    // These only point into the strings, so fields must live until the send is done. The cast is
    // needed because iov_base is not const.
    for (std::size_t i = 0; i < vector.size(); ++i)
        vector[i] = {const_cast<char*>(fields[i].data()), fields[i].size()};
    sd_journal_sendv(vector.data(), static_cast<int>(vector.size()));
}

}  // namespace tamarindle

#pragma once

#include <string>
#include <vector>

#include "platform/desktop/Log.h"

namespace tamarindle::test {

// A log that keeps every line, for tests to read.
class RecordingLog : public Log {
public:
    struct Line {
        Level level;
        std::string category;
        std::string format;
        std::vector<std::string> arguments;
        // As a log shows it, private arguments hidden.
        std::string text;
    };

    void write(Level level, std::string_view category, std::string_view format,
               std::span<const std::string> arguments) override {
        lines.push_back({level, std::string(category), std::string(format), {arguments.begin(), arguments.end()},
                         render(format, arguments)});
    }

    // The lines whose format is `format`.
    std::vector<Line> withFormat(std::string_view format) const {
        std::vector<Line> found;
        for (const Line& line : lines)
            if (line.format == format) found.push_back(line);
        return found;
    }

    std::vector<Line> lines;
};

}  // namespace tamarindle::test

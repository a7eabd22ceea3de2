#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/desktop/Log.h"

namespace tamarindle {

// A log that writes nothing, so that the lines a benchmark's work logs stay
// out of its timing.
class QuietLog : public Log {
public:
    void write(Level, std::string_view, std::string_view, std::span<const std::string>) override {}
};

}  // namespace tamarindle

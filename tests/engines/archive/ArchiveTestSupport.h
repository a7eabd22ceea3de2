#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "core/ConversionFailure.h"

namespace tamarindle {

// Shows failures readably in test output.
inline void PrintTo(const ConversionFailure& failure, std::ostream* out) {
    *out << "{" << static_cast<int>(failure.kind()) << ", \"" << failure.errorDescription() << "\", details: \""
         << failure.details().value_or("(none)") << "\"}";
}

}  // namespace tamarindle

namespace tamarindle::test {

// The failure a call throws, or nothing when it returns.
template <typename F>
std::optional<ConversionFailure> failureOf(F&& call) {
    try {
        std::forward<F>(call)();
    } catch (const ConversionFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

inline std::filesystem::path rarFixture(const std::string& name) {
    return std::filesystem::path(TAMARINDLE_SOURCE_DIR) / "tests/fixtures/rar" / name;
}

// Single-quotes a path for a shell command line.
inline std::string quoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (char c : path.string()) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace tamarindle::test

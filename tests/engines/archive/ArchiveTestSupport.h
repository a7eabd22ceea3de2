#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "core/ConversionFailure.h"
#include "tests/BuildPaths.h"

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

// Bytes that do not compress, the same for the same seed.
inline std::string noise(size_t size, uint32_t seed = 1) {
    std::string bytes;
    bytes.reserve(size);
    for (uint32_t x = seed; bytes.size() < size; x = x * 1103515245 + 12345) bytes += static_cast<char>(x >> 23);
    return bytes;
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

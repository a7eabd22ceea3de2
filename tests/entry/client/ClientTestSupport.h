#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/BuildPaths.h"
#include "tests/support/Patience.h"

// What the tests of the program's side of the workers share, without Qt.
namespace tamarindle::test {

inline const std::filesystem::path kHelpers = TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers";

// Looks again every few milliseconds until the condition holds or the time
// is up; whether it holds.
inline bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPatience) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tamarindle::test

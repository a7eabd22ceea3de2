#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/Patience.h"

namespace tamarindle::test {

// Looks again every few milliseconds until the condition holds or the time
// is up; whether it holds. For tests without Qt's event loop.
inline bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPatience) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tamarindle::test

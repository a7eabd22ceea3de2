#pragma once

#include <chrono>
#include <functional>

#include <QTest>

#include "tests/support/Patience.h"

namespace tamarindle::test {

// Processes events until the condition holds or the time is up; whether it
// holds (see kPatience).
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPatience) {
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

}  // namespace tamarindle::test

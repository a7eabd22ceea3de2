#pragma once

#include <chrono>
#include <functional>

#include <QTest>

namespace tamarindle::test {

// Processes events until the condition holds or the time is up; whether it
// holds.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

}  // namespace tamarindle::test

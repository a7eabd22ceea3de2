#pragma once

#include <chrono>

namespace tamarindle::test {

// How long a test waits for a condition before it gives up. The deadline
// costs only when the condition never holds, so it is long enough for a
// machine busy with far more than the test.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(5);

}  // namespace tamarindle::test

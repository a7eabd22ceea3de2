#include "app/mainwindow/FrameUpdates.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using Clock = std::chrono::steady_clock;

// The calls of a moment run together; what they ask for in turn waits for
// the next frame, a frame later; a call whose context is gone is dropped.
TEST(FrameUpdates, CallsOfAMomentRunTogetherAndTheNextFrameComesAFrameLater) {
    FrameUpdates& frames = FrameUpdates::shared();
    QObject context;
    auto gone = std::make_unique<QObject>();
    std::vector<std::string> ran;
    Clock::time_point first;
    Clock::time_point next;
    frames.call(&context, [&] {
        ran.push_back("first");
        first = Clock::now();
        frames.call(&context, [&] {
            ran.push_back("asked by the first");
            next = Clock::now();
        });
    });
    frames.call(gone.get(), [&] { ran.push_back("gone"); });
    frames.call(&context, [&] { ran.push_back("second"); });
    gone.reset();
    ASSERT_TRUE(test::waitUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "asked by the first"}));
    EXPECT_GE(next - first, FrameUpdates::frame);
}

}  // namespace
}  // namespace tamarindle

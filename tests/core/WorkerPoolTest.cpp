#include "core/WorkerPool.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/RunDetached.h"

namespace tamarindle {
namespace {

TEST(RunDetachedTest, HandsBackTheResultOrTheFailureFromAnotherThread) {
    const auto caller = std::this_thread::get_id();
    auto value = runDetached([caller] {
        if (std::this_thread::get_id() == caller) throw std::logic_error("ran on the caller’s thread");
        return std::string("done");
    });
    EXPECT_EQ(value.get(), "done");

    auto failing = runDetached([]() -> int { throw ConversionFailure::invalid("No."); });
    try {
        failing.get();
        ADD_FAILURE() << "no failure";
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure.message(), "No.");
    }

    std::atomic<bool> ran = false;
    runDetached([&ran] { ran = true; }).get();
    EXPECT_TRUE(ran);
}

// More blocking work than threads: the rest waits its turn, none is lost, no
// more threads run at once than the limit, and the pool is idle only at the end.
TEST(WorkerPoolTest, QueuesWorkBeyondItsThreadsAndDrainsOnDestruction) {
    std::atomic<int> running = 0, most = 0, done = 0;
    {
        WorkerPool pool(2);
        for (int i = 0; i < 8; ++i)
            pool.submit([&] {
                const int now = ++running;
                for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                --running;
                ++done;
            });
        EXPECT_FALSE(pool.isIdle());
        while (!pool.isIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Idle only once every piece has run.
        EXPECT_EQ(done, 8);
    }
    EXPECT_EQ(done, 8);
    EXPECT_LE(most, 2);
}

}  // namespace
}  // namespace tamarindle

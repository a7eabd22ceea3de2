/*
 * Checks that the shared DelayedWork runs actions in the order they fall due, on another thread,
 * and goes on after one of them throws. The actions write to a record under its mutex and signal
 * its condition variable, while the test waits on the same pair with a time limit.
 */
#include "core/DelayedWork.h"
#include "tests/support/Patience.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(DelayedWork, RunsActionsByDueTimeOffTheCallingThread) {
    // Shared with the actions, which may outlive a failed test.
    struct Record {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<int> order;
        std::vector<std::thread::id> threads;
    };
    auto record = std::make_shared<Record>();
    const auto action = [record](int number) {
        return [record, number] {
            std::lock_guard guard(record->mutex);
            record->order.push_back(number);
            record->threads.push_back(std::this_thread::get_id());
            record->done.notify_all();
        };
    };
    using std::chrono::milliseconds;
    // Scheduled as 3, 1, 2 but due as 1, 2, 3, so running them in the order of the calls would
    // show.
    DelayedWork::shared().schedule(milliseconds(300), action(3));
    DelayedWork::shared().schedule(milliseconds(100), action(1));
    DelayedWork::shared().schedule(milliseconds(200), action(2));

    std::unique_lock guard(record->mutex);
    // The predicate is checked under the mutex before sleeping, so actions that ran before this
    // wait are not missed.
    ASSERT_TRUE(record->done.wait_for(guard, test::kPatience, [&] { return record->order.size() == 3; }));
    EXPECT_EQ(record->order, (std::vector<int>{1, 2, 3}));
    for (auto id : record->threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(DelayedWork, AThrowingActionLeavesTheThreadServing) {
    struct Record {
        std::mutex mutex;
        std::condition_variable done;
        bool ran = false;
    };
    auto record = std::make_shared<Record>();
    using std::chrono::milliseconds;
    // Due 40 ms before the recording action, so the exception comes first and the second action
    // shows whether the thread outlived it.
    DelayedWork::shared().schedule(milliseconds(10), [] { throw std::bad_alloc(); });
    DelayedWork::shared().schedule(milliseconds(50), [record] {
        std::lock_guard guard(record->mutex);
        record->ran = true;
        record->done.notify_all();
    });
    std::unique_lock guard(record->mutex);
    EXPECT_TRUE(record->done.wait_for(guard, test::kPatience, [&] { return record->ran; }));
}

}  // namespace
}  // namespace tamarindle

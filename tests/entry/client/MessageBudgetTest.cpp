#include "entry/client/MessageBudget.h"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/ProcessCancellation.h"
#include "tests/support/Patience.h"

namespace tamarindle {
namespace {

// Messages wait their turn: what fits goes at once, the next waits until
// bytes are let go, a larger one than the whole budget goes alone, and one
// whose call is cancelled leaves the line.
TEST(MessageBudget, MessagesWaitTheirTurnWithinTheBudget) {
    MessageBudget budget(100);
    auto first = budget.take(60);
    auto second = budget.take(40);
    EXPECT_EQ(budget.held(), 100u);

    std::atomic<int> order = 0;
    auto third = std::async(std::launch::async, [&] {
        auto lease = budget.take(50);
        return ++order;
    });
    // Not before the second message's bytes fit.
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    { auto gone = std::move(first); }
    EXPECT_EQ(third.wait_for(test::kPatience), std::future_status::ready);
    EXPECT_EQ(third.get(), 1);

    // Larger than the budget: once nothing else is held.
    auto huge = std::async(std::launch::async, [&] { return budget.take(500); });
    EXPECT_EQ(huge.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    { auto gone = std::move(second); }
    ASSERT_EQ(huge.wait_for(test::kPatience), std::future_status::ready);
    auto held = huge.get();
    EXPECT_EQ(budget.held(), 500u);

    const auto cancellation = ProcessCancellation::create();
    auto cancelled = std::async(std::launch::async, [&] {
        try {
            budget.take(1, cancellation.get());
            return false;
        } catch (const ConversionFailure& failure) {
            return failure.isCancelled();
        }
    });
    cancellation->cancel();
    ASSERT_EQ(cancelled.wait_for(test::kPatience), std::future_status::ready);
    EXPECT_TRUE(cancelled.get());
    { auto gone = std::move(held); }
    EXPECT_EQ(budget.held(), 0u);
    // The line goes on without the one that left it.
    auto after = budget.take(100);
    EXPECT_EQ(budget.held(), 100u);
}

}  // namespace
}  // namespace tamarindle

/*
 * Checks how reported progress reaches a handler. A scope maps reports from 0 to 1 into its own
 * slice, given by lower and upper, and a child takes one of several equal parts of its parent's
 * slice. The handler sees a value only if it rises far enough above the last published one or
 * reaches the end, and copies of a scope share that last value.
 */
#include "core/ProgressScope.h"

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(ProgressScope, PublishesOnlyRisesOfAThousandthAndTheEnd) {
    struct Case {
        const char* name;
        std::vector<double> reports;
        std::vector<double> published;
    };
    // Rises are measured from the last published value, not the last reported one: after 0.1, the
    // report 0.1005 is dropped as a rise of 0.0005, and 0.101 passes because it is 0.001 above
    // 0.1.
    const Case cases[] = {
        {"first report publishes even 0", {0}, {0}},
        {"small rises wait", {0.1, 0.1005, 0.101}, {0.1, 0.101}},
        {"the end always publishes", {0.9995, 1}, {0.9995, 1}},
        {"falls are dropped", {0.7, 0.5}, {0.7}},
        {"equal values once", {0.3, 0.3}, {0.3}},
        {"nothing after the end", {1, 1, 0.5}, {1}},
        {"above 1 counts as 1", {1.5}, {1}},
        {"below 0 counts as 0", {-2}, {0}},
        {"not a number is ignored", {kNaN, 0.2}, {0.2}},
        {"infinity is ignored", {kInfinity, -kInfinity}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> published;
        ProgressScope root([&](double value) { published.push_back(value); });
        for (double report : c.reports) root.report(report);
        EXPECT_EQ(published, c.published);
    }
}

TEST(ProgressScope, ChildrenReportIntoTheirSlice) {
    std::vector<double> published;
    ProgressScope root([&](double value) { published.push_back(value); });
    auto quarter = root.child(1, 4);
    EXPECT_DOUBLE_EQ(quarter.lower(), 0.25);
    EXPECT_DOUBLE_EQ(quarter.upper(), 0.5);
    // Half of the slice from 0.25 to 0.5 is 0.25 + 0.5 * 0.25 = 0.375.
    quarter.report(0.5);
    // The upper half runs from 0.5 to 1, and its own upper half from 0.75 to 1, so the report of 0
    // below publishes 0.75.
    auto nested = root.child(1, 2).child(1, 2);
    EXPECT_DOUBLE_EQ(nested.lower(), 0.75);
    EXPECT_DOUBLE_EQ(nested.upper(), 1.0);
    nested.report(0);
    // The index is not checked against the count.
    auto beyond = root.child(2, 2);
    EXPECT_DOUBLE_EQ(beyond.lower(), 1.0);
    EXPECT_DOUBLE_EQ(beyond.upper(), 1.5);
    EXPECT_EQ(published, (std::vector<double>{0.375, 0.75}));

}

TEST(ProgressScope, ChildOfNoPartsIsTheScopeItself) {
    std::vector<double> published;
    // The root is a temporary that is gone after this statement, so the child must keep the
    // handler usable by itself.
    auto quarter = ProgressScope([&](double value) { published.push_back(value); }).child(1, 4);
    // With a count of 0 there is no part width to divide out, so the slice must stay as it is.
    auto same = quarter.child(0, 0);
    EXPECT_EQ(same.lower(), quarter.lower());
    EXPECT_EQ(same.upper(), quarter.upper());
    same.report(1);
    EXPECT_EQ(published, std::vector<double>{0.5});
}

TEST(ProgressScope, SilentScopes) {
    EXPECT_TRUE(ProgressScope::silent().isSilent());
    // An empty handler has nothing to call and must count as silent.
    EXPECT_TRUE(ProgressScope(ProgressScope::Handler()).isSilent());
    auto child = ProgressScope::silent().child(1, 3);
    EXPECT_TRUE(child.isSilent());
    child.report(0.5);  // does nothing, and must not fail
    EXPECT_FALSE(ProgressScope([](double) {}).isSilent());
}

TEST(ProgressScope, PublishesInIncreasingOrderFromSeveralThreads) {
    std::vector<double> published;
    // The handler appends without a lock, so it relies on the scope to run one handler call at a
    // time.
    ProgressScope root([&](double value) { published.push_back(value); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([root, t] {
            // Each thread climbs in steps of 0.0005, offset from the next thread by 0.000125, so
            // many reports are too small a rise or come too late. At i = 2000 the values are 1 or
            // slightly more, which counts as 1.
            for (int i = 0; i <= 2000; ++i) root.report((i + t * 0.25) / 2000.0);
        });
    for (auto& thread : threads) thread.join();
    ASSERT_FALSE(published.empty());
    for (std::size_t i = 1; i < published.size(); ++i) EXPECT_LT(published[i - 1], published[i]);
    EXPECT_EQ(published.back(), 1.0);
}

}  // namespace
}  // namespace tamarindle

/*
 * Checks that an ArchiveBudget stops a job at its byte and entry ceilings, notices cancellation
 * and reports progress. The counting calls signal trouble by failing, which failureOf turns into a
 * value to compare. Byte calls also carry the position in the source, and that position, not the
 * count, gives the progress fraction.
 */
#include "engines/archive/ArchiveBudget.h"

#include <vector>

#include <gtest/gtest.h>

#include "engines/archive/ArchiveFailures.h"
#include "tests/engines/archive/ArchiveTestSupport.h"

namespace tamarindle {
namespace {

using test::failureOf;

TEST(ArchiveBudget, CeilingsHoldAtTheFirstByteAndEntryPastThem) {
    ArchiveLimits limits;
    limits.maximumBytes = 100;
    limits.maximumEntries = 2;
    ArchiveBudget budget(limits, nullptr, ProgressScope(), 1000);
    // 60 content bytes and 40 of metadata share one total. Reaching the ceiling of 100 exactly is
    // allowed; one more byte fails.
    budget.addBytes(60, 10);
    budget.addMetadataBytes(40);
    EXPECT_EQ(budget.bytes(), 100);
    EXPECT_EQ(failureOf([&] { budget.addBytes(1, 20); }), archiveLimitsFailure());

    budget.addEntry();
    budget.addEntry();
    EXPECT_EQ(failureOf([&] { budget.addEntry(); }), archiveLimitsFailure());

    // A count that would overflow fails as passing the ceiling.
    ArchiveLimits unlimited;
    unlimited.maximumBytes = INT64_MAX;
    ArchiveBudget huge(unlimited, nullptr, ProgressScope(), 1);
    // With the ceiling at INT64_MAX no sum can exceed it, so the next call can fail only if the
    // overflow itself is noticed.
    huge.addBytes(INT64_MAX - 1, 0);
    EXPECT_EQ(failureOf([&] { huge.addBytes(INT64_MAX, 0); }), archiveLimitsFailure());
    EXPECT_EQ(failureOf([&] { huge.addBytes(-1, 0); }), archiveLimitsFailure());
}

TEST(ArchiveBudget, CancellationIsSeenAtEveryCount) {
    const auto cancellation = ProcessCancellation::create();
    ArchiveBudget budget(ArchiveLimits{}, cancellation, ProgressScope(), 1000);
    budget.addBytes(10, 1);
    cancellation->cancel();
    EXPECT_EQ(failureOf([&] { budget.addBytes(10, 1); }), ConversionFailure::cancelled());
    // Even a count of zero must look at the cancellation.
    EXPECT_EQ(failureOf([&] { budget.addMetadataBytes(0); }), ConversionFailure::cancelled());
    EXPECT_EQ(failureOf([&] { budget.checkCancelled(); }), ConversionFailure::cancelled());
}

TEST(ArchiveBudget, ReportsConsumedBytesOncePerMebibyte) {
    std::vector<double> values;
    ArchiveBudget budget(ArchiveLimits{}, nullptr, ProgressScope([&](double v) { values.push_back(v); }), 1000);
    budget.addBytes(1'048'575, 100);
    EXPECT_TRUE(values.empty());
    // This byte completes 1,048,576, so position 200 of 1000 is reported as 0.2 * 0.99 = 0.198.
    // The next call stops one byte short again and stays silent.
    budget.addBytes(1, 200);
    budget.addBytes(1'048'575, 300);
    // Metadata counts towards the next report but reports nothing itself.
    budget.addMetadataBytes(5'000'000);
    budget.addBytes(1, 400);
    budget.addBytes(2'000'000, 1000);
    EXPECT_EQ(values, (std::vector<double>{0.198, 0.396, 0.99}));

    std::vector<double> none;
    // A source size of 0 gives no fraction to report, so progress stays silent.
    ArchiveBudget unknownSize(ArchiveLimits{}, nullptr, ProgressScope([&](double v) { none.push_back(v); }), 0);
    unknownSize.addBytes(5'000'000, 10);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tamarindle

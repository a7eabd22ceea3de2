/*
 * Follows a waiter from the submitting of a job to the outcome it reports: a tool result, a
 * failure or a cancellation. The job center runs on a fake engine whose batches end only when the
 * test calls finish, so the test decides when a job is over. A batch has to have started before it
 * can be finished, hence the waits on started(). Waiters that answer at once are checked without
 * any wait.
 */
#include "app/jobs/JobWaiter.h"

#include <thread>

#include <gtest/gtest.h>

#include "tests/app/jobs/FakeEngineBridge.h"

namespace tamarindle {
namespace {

using test::FakeEngineBridge;
using Center = test::LatchedJobCenter;
using test::waitUntil;
using State = Job::State;

const WheelAction kToJpg = WheelAction::convert(FileFormat::jpg);

// Null has two meanings: the waiter has no outcome yet, or its outcome is a tool result. The
// pointer leads into the waiter's own outcome, so it must not outlive the waiter.
const ConversionFailure* failureOf(const JobWaiter& waiter) {
    return waiter.outcome() ? std::get_if<ConversionFailure>(&*waiter.outcome()) : nullptr;
}

TEST(JobWaiter, AStopRequestedBeforeSubmittingSubmitsNothing) {
    Center c;
    std::stop_source stop;
    stop.request_stop();
    // With the stop already requested, the waiter comes back finished and without a job, so
    // callers must be prepared for job() to be null.
    const auto waiter = c.center->run({c.file("a.png")}, kToJpg, std::nullopt, stop.get_token());
    ASSERT_TRUE(waiter->isFinished());
    ASSERT_NE(failureOf(*waiter), nullptr);
    EXPECT_TRUE(failureOf(*waiter)->isCancelled());
    EXPECT_EQ(waiter->job(), nullptr);
    EXPECT_TRUE(c.center->jobs().empty());
}

TEST(JobWaiter, AJobThatIsOverAnswersWithoutWaiting) {
    Center c;
    // An empty selection ends the job before run returns, so no engine batch has to be finished
    // here.
    const auto waiter = c.center->run({}, kToJpg);
    ASSERT_TRUE(waiter->isFinished());
    ASSERT_NE(failureOf(*waiter), nullptr);
    EXPECT_EQ(failureOf(*waiter)->message(), "Choose a nonempty selection of distinct files.");
    // Waiting again for a job that has ended builds an equal outcome from the job itself.
    EXPECT_EQ(c.center->wait(waiter->job())->outcome(), waiter->outcome());
}

TEST(JobWaiter, TurnsTheEndedJobIntoItsOutcome) {
    const FileUrl output("/out/a.jpg");
    const QRResult code("a.png", 1, "https://example.org");
    const ToolItemFailure damaged{FileUrl("/in/b.png"), "The image is damaged.", std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        FakeEngineBridge::Outcome batch;
        JobWaiter::Outcome expected;
    };
    // A single failed file turns the whole wait into a failure, even though an output was saved.
    // Two failures with the same text still give that message once. Notices alone do not make a
    // failure.
    const Case cases[] = {
        {"outputs and notices", ToolResult{{output}, {}, {"Transparency was filled."}, {}},
         ToolResult{{output}, {}, {"Transparency was filled."}, {}}},
        {"QR codes alone", ToolResult{{}, {code}, {}, {}}, ToolResult{{}, {code}, {}, {}}},
        {"an output and a failed file", ToolResult{{output}, {}, {}, {damaged, damaged}},
         ConversionFailure::failed("The image is damaged.")},
        // The hint and the details go along, for the command line to print.
        {"a failure", ConversionFailure::failed("Nope.", "Try again.", "exit 1"),
         ConversionFailure::failed("Nope.", "Try again.", "exit 1")},
    };
    for (const Case& test : cases) {
        // A new center for each case makes its batch number 0 and started() equal to 1.
        Center c;
        const auto waiter = c.center->run({c.file("a.png")}, WheelAction::tool(ToolKind::readQRCode));
        // This cannot race with the engine, since the batch is not finished until the test says
        // so.
        EXPECT_FALSE(waiter->isFinished());
        ASSERT_TRUE(waitUntil([&] { return c.engine->started() == 1; }));
        c.engine->finish(0, test.batch);
        ASSERT_TRUE(waitUntil([&] { return waiter->isFinished(); })) << test.name;
        EXPECT_EQ(waiter->outcome(), test.expected) << test.name;
        EXPECT_FALSE(waiter->job()->isActive());
        EXPECT_EQ(c.center->jobs().front(), waiter->job());
    }
}

TEST(JobWaiter, ACancelledJobOrWaitEndsCancelled) {
    // One place is enough to keep later jobs queued, because the first job is never finished in
    // this test.
    Center c(1);
    c.center->submit({c.file("first.png")}, kToJpg);
    // It holds the only place; the others wait behind it.
    ASSERT_TRUE(waitUntil([&] { return c.engine->started() == 1; }));

    // The user cancels the job elsewhere.
    const auto byUser = c.center->run({c.file("a.png")}, kToJpg);
    c.center->cancel(byUser->job());
    ASSERT_TRUE(waitUntil([&] { return byUser->isFinished(); }));
    ASSERT_NE(failureOf(*byUser), nullptr);
    EXPECT_TRUE(failureOf(*byUser)->isCancelled());

    // The caller gives up from other threads while its job is still queued.
    std::stop_source stop;
    const auto stopped = c.center->run({c.file("b.png")}, kToJpg, std::nullopt, stop.get_token());
    const auto cancelled = c.center->run({c.file("c.png")}, kToJpg);
    // Covers both ways to give up, the stop token and the waiter's own cancel. Joining at once
    // ensures that both requests were made before the waits below begin.
    std::thread([&] {
        stop.request_stop();
        cancelled->cancel();
    }).join();
    for (const auto& waiter : {stopped, cancelled}) {
        ASSERT_TRUE(waitUntil([&] { return waiter->isFinished(); }));
        ASSERT_NE(failureOf(*waiter), nullptr);
        EXPECT_TRUE(failureOf(*waiter)->isCancelled());
        EXPECT_EQ(waiter->job()->state(), State::cancelled);
    }
    // Only the first job ever reached the engine; those cancelled in the queue were never started.
    EXPECT_EQ(c.engine->started(), 1u);
}

}  // namespace
}  // namespace tamarindle

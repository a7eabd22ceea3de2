/*
 * Takes a preview workspace through its life with real folders and real child processes. A channel
 * name yields a request, the request carries a cancellation, and an engine run on another thread
 * obeys it. A newer request on the same channel, a cancel or a close must end the running child
 * with SIGTERM, while the folder stays on disk until the open requests are completed or released.
 * SleepingChild ties the two sides together through marker files in a second temporary folder: the
 * test waits for one before it signals and reads the other after the run has ended.
 */
#include "core/PreviewWorkspace.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "tests/support/FailureOf.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A preview child run through the engine runner with the request's
// cancellation, on a thread of its own, the way the editor's work runs it: a
// shell that starts `sleep 30` and, when its group is signalled, writes how
// sleep ended (its wait status) into <name>.status in the notes folder.
class SleepingChild {
public:
    SleepingChild(const PreviewRequest& request, const test::TempDir& notes, const std::string& name)
        : status_(notes / (name + ".status")) {
        // The trap keeps the shell alive when its group gets SIGTERM, while sleep, in which a
        // trapped signal is back to its default action, dies of it. The trapped signal also cuts
        // the first wait short, so the second wait is what collects sleep's own status.
        const auto ready = notes / (name + ".ready");
        // Ready once sleep runs, not while the shell's fork of it could still
        // catch the signal with the shell's trap.
        const std::string script = "trap : TERM; sleep 30 & "
                                   "until [ \"$(cat /proc/$!/comm)\" = sleep ]; do :; done; echo > '" +
                                   ready.string() + "'; wait $!; wait $!; echo $? > '" + status_.string() + "'";
        // The thread holds the cancellation, not the request, so a test may complete or release
        // the request while the child runs. It also writes through this, so the object must stay
        // in place until the thread is joined.
        thread_ = std::thread([this, script, folder = notes.path(), cancellation = request.cancellation()] {
            try {
                EngineRunner(folder, cancellation).run("/bin/sh", {"-c", script}, folder);
            } catch (const ConversionFailure& failure) {
                // The test thread may read this and the end time after join(), which orders these
                // writes before its reads.
                failure_ = failure;
            }
            ended_ = Clock::now();
        });
        // Gives up after 500 waits of 10 ms, about 5 seconds, so a child that fails to start does
        // not hang the test here.
        for (int i = 0; i < 500 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Destroying a thread that is still joinable would terminate the program. If nothing cancelled
    // the child, this waits until its sleep has run out.
    ~SleepingChild() {
        if (thread_.joinable()) thread_.join();
    }

    // Waits for the run to end.
    void join() { thread_.join(); }
    // False as well when the run returned normally, since no failure was stored then.
    bool cancelled() const { return failure_ && failure_->isCancelled(); }
    Clock::time_point ended() const { return ended_; }
    // The shell's echo ends the number with a newline, which has to go before parsing. Without a
    // newline, find gives npos and the whole text is parsed.
    std::optional<long long> sleepStatus() const {
        auto text = test::readFile(status_);
        return parseInteger(text.substr(0, text.find('\n')));
    }

private:
    fs::path status_;
    std::optional<ConversionFailure> failure_;
    Clock::time_point ended_;
    std::thread thread_;
};

TEST(PreviewWorkspace, MakesAPrivateFolderInTheBase) {
    test::TempDir base;
    auto workspace = PreviewWorkspace::create(base.path());
    const auto name = workspace->directory().filename().string();
    ASSERT_EQ(workspace->directory().parent_path(), base.path());
    // A search from the back that starts at position 0 can match just there, so this tests for a
    // prefix. It has to be an ASSERT: substr(18) below skips the prefix's 18 characters and would
    // throw on a shorter name.
    ASSERT_EQ(name.rfind("Tamarindle-editor-", 0), 0u);
    EXPECT_TRUE(Uuid::parse(name.substr(18)));
    EXPECT_EQ(name.substr(18), Uuid::parse(name.substr(18))->text());  // upper case
    EXPECT_EQ(test::runShell("test \"$(stat -c %a '" + workspace->directory().string() + "')\" = 700"), 0);
}

TEST(PreviewWorkspace, BeginningAChannelAgainTerminatesItsRequestAtOnce) {
    // The markers need a folder apart from the workspace's, which is removed with its contents.
    test::TempDir base, notes;
    auto workspace = PreviewWorkspace::create(base.path());
    auto first = workspace->begin("frame");
    SleepingChild firstChild(*first, notes, "first");

    // Taken before the replacement, so the time measured below covers both sending the signal and
    // the child's end.
    const auto replaced = Clock::now();
    auto second = workspace->begin("frame");
    SleepingChild secondChild(*second, notes, "second");
    firstChild.join();
    EXPECT_TRUE(firstChild.cancelled());
    // A shell reports a death by signal as 128 plus its number: 143 for SIGTERM, where SIGKILL
    // would give 137.
    EXPECT_EQ(firstChild.sleepStatus(), 128 + SIGTERM);
    // The forced kill would come a second later.
    EXPECT_LT(firstChild.ended() - replaced, std::chrono::milliseconds(900));
    EXPECT_FALSE(second->cancellation()->isCancelled());

    EXPECT_EQ(workspace->currentRequest("frame"), second->id());
    // A request stays active until it is completed, even when it is cancelled and no longer the
    // channel's current one.
    EXPECT_TRUE(workspace->isActive(first->id()));
    EXPECT_TRUE(workspace->isActive(second->id()));

    // Completing the replaced request leaves the channel on the newer one;
    // completing twice finishes once.
    first->complete();
    first->complete();
    EXPECT_FALSE(workspace->isActive(first->id()));
    EXPECT_TRUE(workspace->isActive(second->id()));
    EXPECT_EQ(workspace->currentRequest("frame"), second->id());

    // Cancelling by name reaches the channel's current request, which is still the second one
    // after the first was completed.
    workspace->cancel("frame");
    secondChild.join();
    EXPECT_TRUE(secondChild.cancelled());
    second->complete();
    EXPECT_EQ(workspace->currentRequest("frame"), std::nullopt);
    EXPECT_TRUE(fs::is_directory(workspace->directory()));  // still open
}

TEST(PreviewWorkspace, CancellingAnIdleChannelDoesNothing) {
    test::TempDir base;
    auto workspace = PreviewWorkspace::create(base.path());
    workspace->cancel("cover");  // never had a request
    auto done = workspace->begin("cover");
    done->complete();
    workspace->cancel("cover");  // its request completed
    EXPECT_FALSE(done->cancellation()->isCancelled());
    auto next = workspace->begin("cover");
    // A cancel that found the channel idle must not be remembered against the channel's next
    // request.
    EXPECT_FALSE(next->cancellation()->isCancelled());
}

TEST(PreviewWorkspace, ClosingKeepsTheFolderUntilTheLastRequestCompletes) {
    test::TempDir base, notes;
    auto workspace = PreviewWorkspace::create(base.path());
    const auto folder = workspace->directory();
    auto load = workspace->begin("load");
    auto frame = workspace->begin("frame");
    SleepingChild loadChild(*load, notes, "load");
    SleepingChild frameChild(*frame, notes, "frame");

    workspace->close();
    // A repeated close must be harmless while requests are still open.
    workspace->close();
    loadChild.join();
    frameChild.join();
    EXPECT_TRUE(loadChild.cancelled());
    EXPECT_TRUE(frameChild.cancelled());
    EXPECT_EQ(loadChild.sleepStatus(), 128 + SIGTERM);
    EXPECT_EQ(frameChild.sleepStatus(), 128 + SIGTERM);

    // Both children have ended, yet the folder stays: what counts is the completion of the
    // requests, not the end of their processes.
    EXPECT_TRUE(fs::is_directory(folder));
    load->complete();
    EXPECT_TRUE(fs::is_directory(folder));
    frame.reset();  // released without completing: the release completes it
    EXPECT_FALSE(fs::exists(folder));
}

TEST(PreviewWorkspace, ClosingAnIdleWorkspaceRemovesItsFolderAndRefusesRequests) {
    test::TempDir base;
    auto workspace = PreviewWorkspace::create(base.path());
    auto done = workspace->begin("load");
    done->complete();
    fs::path folder = workspace->directory();
    // Puts a file in the folder, so removing it has to work on a folder that is not empty. The
    // temporary stream is closed at the end of this statement, before the close below.
    std::ofstream(folder / "preview.png") << "png";
    workspace->close();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(test::failureOf([&] { workspace->begin("frame"); }).errorDescription(), "The conversion was cancelled.");
}

TEST(PreviewWorkspace, AMissingBaseFailsEveryRequestWithTheCreationError) {
    test::TempDir base;
    // Creation does not throw here; the error comes out of begin instead.
    auto workspace = PreviewWorkspace::create(base / "missing");
    const auto failure = test::failureOf([&] { workspace->begin("load"); });
    // The error names the folder that could not be made, not the missing base above it.
    EXPECT_EQ(failure, posixFailure(ENOENT, workspace->directory().string()));
    EXPECT_EQ(test::failureOf([&] { workspace->begin("load"); }), failure);
    workspace->close();
    workspace.reset();
    // Neither the failed creation nor the close and release may leave anything behind, not even
    // the missing base.
    EXPECT_TRUE(fs::is_empty(base.path()));
    EXPECT_FALSE(fs::exists(base / "missing"));
}

// Nothing calls close() or complete() here, so the removal has to come from the releases alone.
TEST(PreviewWorkspace, ReleasingTheLastReferenceRemovesTheFolder) {
    test::TempDir base;
    auto workspace = PreviewWorkspace::create(base.path());
    auto request = workspace->begin("load");
    const auto folder = workspace->directory();
    workspace.reset();  // the request keeps it
    EXPECT_TRUE(fs::is_directory(folder));
    request.reset();
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace tamarindle

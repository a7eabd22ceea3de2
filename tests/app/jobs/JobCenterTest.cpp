/*
 * Drives the job center against a fake engine whose calls block until the test ends them, so each
 * step of the schedule can be looked at while it holds. A test submits jobs, waits with
 * waitForStarted() until the engine has the call, and then finishes that call by its number.
 * Progress and outcomes come from worker threads and are applied in the event loop, so settle() or
 * a wait has to come before the job is examined. The later tests cover cancellation, the job list,
 * how often the history file is replaced, and downloads.
 */
#include "app/jobs/JobCenter.h"

#include <sched.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "core/ConcurrencyLimit.h"
#include "tests/app/jobs/FakeEngineBridge.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::FakeEngineBridge;
using Center = test::LatchedJobCenter;
using test::waitUntil;
using State = Job::State;

const WheelAction kToJpg = WheelAction::convert(FileFormat::jpg);

// Lets the center handle what was posted to it (progress, outcomes).
void settle() { QCoreApplication::processEvents(); }

// A submitted job can be marked running before its thread has reached the engine. Wait here before
// using a call's number or name, because the fake throws for one that has not begun.
bool waitForStarted(const FakeEngineBridge& engine, std::size_t count) {
    return waitUntil([&] { return engine.started() >= count; });
}

// Takes failures before notices because the tests need them more often; the aggregate has them the
// other way round.
ToolResult result(std::vector<FileUrl> outputs, std::vector<ToolItemFailure> failures = {},
                  std::vector<std::string> notices = {}) {
    return {std::move(outputs), {}, std::move(notices), std::move(failures)};
}

ToolResult savedAs(const FileUrl& output) { return result({output}); }

TEST(ConcurrencyLimit, FollowsTheProcessorsOfTheAffinityMask) {
    // The table amounts to half the processors, rounded down, but at least 1 and at most 4: 3
    // gives 1, 7 gives 3, and 16 gives 4, not 8.
    const std::pair<int, int> limits[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {16, 4}};
    for (const auto& [processors, limit] : limits) EXPECT_EQ(concurrencyLimit(processors), limit) << processors;

    // The mask is the calling thread's: narrow a thread of our own to two.
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
    int counted = 0;
    // The narrowed mask ends with this thread, so the tests that run later keep all their
    // processors.
    std::thread([&] {
        cpu_set_t two;
        CPU_ZERO(&two);
        CPU_SET(0, &two);
        CPU_SET(1, &two);
        if (sched_setaffinity(0, sizeof two, &two) == 0) counted = activeProcessorCount();
    }).join();
    EXPECT_EQ(counted, 2);
}

TEST(JobCenter, NeverRunsMoreJobsThanItsLimit) {
    for (const int processors : {1, 4, 6, 8, 16}) {
        Center c(processors);
        const int limit = c.center->concurrencyLimit();
        EXPECT_EQ(limit, concurrencyLimit(processors));
        std::vector<std::shared_ptr<Job>> jobs;
        // Two jobs more than the limit, so that some have to queue at every size.
        for (int i = 0; i < limit + 2; ++i)
            jobs.push_back(c.center->submit({c.file("f" + std::to_string(i) + ".png")}, kToJpg));
        ASSERT_TRUE(waitForStarted(*c.engine, static_cast<std::size_t>(limit)));
        // Leaves time for a job beyond the limit to start by mistake; the exact count after it
        // means little without the pause.
        QTest::qWait(50);
        EXPECT_EQ(c.engine->started(), static_cast<std::size_t>(limit)) << processors;
        EXPECT_EQ(c.center->runningCount(), limit);
        EXPECT_EQ(c.center->activeJobs().size(), static_cast<std::size_t>(limit + 2));

        // Ending one call makes room for the next. With a limit of 4 and six jobs, calls 0 to 3
        // are there from the start, call 4 begins once call 0 ends, and call 5 once call 1 ends.
        for (int i = 0; i < limit + 2; ++i) {
            ASSERT_TRUE(waitForStarted(*c.engine, static_cast<std::size_t>(i + 1)));
            c.engine->finish(static_cast<std::size_t>(i), ToolResult{});
        }
        for (const auto& job : jobs) ASSERT_TRUE(c.waitForEnd(job));
        // The fake's high-water mark covers the whole run, including moments between the checks
        // above.
        EXPECT_EQ(c.engine->mostInFlight(), static_cast<std::size_t>(limit)) << processors;
        EXPECT_EQ(c.center->runningCount(), 0);
    }
}

TEST(JobCenter, StartsQueuedJobsInTheirOrderOfArrival) {
    Center c(4);
    ASSERT_EQ(c.center->concurrencyLimit(), 2);
    JobList jobs;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
        jobs.push_back(c.center->submit({c.file(name)}, kToJpg));
    // Index 0 is the newest job.
    EXPECT_EQ(c.center->jobs().front(), jobs.back());
    // One letter per job in order of submission: R for running, q for queued, and a dash for
    // ended.
    const auto states = [&] {
        std::string letters;
        for (const auto& job : jobs) letters += job->state() == State::running ? 'R' : job->isActive() ? 'q' : '-';
        return letters;
    };
    // Needs no wait: submit() itself marks a job running while there is room under the limit.
    EXPECT_EQ(states(), "RRqqq");

    // Whichever ends, the oldest job still queued starts next.
    ASSERT_TRUE(waitForStarted(*c.engine, 2));
    c.engine->finish(c.engine->indexOf("b.png"), ToolResult{});
    ASSERT_TRUE(waitUntil([&] { return states() == "R-Rqq"; })) << states();
    c.engine->finish(c.engine->indexOf("a.png"), ToolResult{});
    ASSERT_TRUE(waitUntil([&] { return states() == "--RRq"; })) << states();
    // The state changes before the engine is called, so d.png may be running here without a call
    // to finish yet.
    ASSERT_TRUE(waitForStarted(*c.engine, 4));
    c.engine->finish(c.engine->indexOf("d.png"), ToolResult{});
    ASSERT_TRUE(waitUntil([&] { return states() == "--R-R"; })) << states();
}

TEST(JobCenter, ProgressRisesWithTheBatchesAndNeverFalls) {
    Center c;
    auto job = c.center->submit(c.files({"a.png", "b.png", "c.png", "d.png"}), kToJpg);
    ASSERT_TRUE(waitForStarted(*c.engine, 1));
    c.engine->finish(0, ToolResult{});
    ASSERT_TRUE(waitForStarted(*c.engine, 2));
    // One of four batches is done, and each is worth a quarter.
    EXPECT_EQ(job->progress(), 0.25);

    // Batch 2 of 4 reports.
    const auto report = c.engine->call(1).progress;
    QSignalSpy changes(job.get(), &Job::progressChanged);
    // A report counts within its batch's quarter: 0.5 gives (1 + 0.5) / 4 = 0.375. A report of
    // 0.25 would give 0.3125 and is dropped for being lower, 1.7 is cut to 1 and gives 0.5, and
    // NaN changes nothing.
    const std::pair<double, double> reports[] = {
        {0.5, 0.375}, {0.25, 0.375}, {1.7, 0.5}, {std::numeric_limits<double>::quiet_NaN(), 0.5}};
    for (const auto& [fraction, progress] : reports) {
        report(fraction);
        settle();
        EXPECT_EQ(job->progress(), progress) << fraction;
    }
    // Just the rises to 0.375 and 0.5 were signalled; a report that leaves the value alone emits
    // nothing.
    EXPECT_EQ(changes.count(), 2);

    // Late reports: of batch 2 once batch 3 runs, and of any batch once the
    // job has ended.
    c.engine->finish(1, ToolResult{});
    ASSERT_TRUE(waitForStarted(*c.engine, 3));
    // Were this taken for batch 3, the progress would jump to (2 + 0.9) / 4 = 0.725. It must stay
    // tied to the batch that handed it out.
    report(0.9);
    settle();
    EXPECT_EQ(job->progress(), 0.5);
    c.engine->finish(2, ToolResult{});
    ASSERT_TRUE(waitForStarted(*c.engine, 4));
    c.engine->finish(3, ToolResult{});
    ASSERT_TRUE(c.waitForEnd(job));
    // Drops the changes from the last batches, so the count below is about the late report alone.
    changes.clear();
    c.engine->call(3).progress(0.1);
    settle();
    EXPECT_EQ(job->progress(), 1.0);
    EXPECT_EQ(changes.count(), 0);
}

TEST(JobCenter, RunsAConversionFileByFile) {
    Center c;
    const auto files = c.files({"a.png", "b.png", "c.png"});
    auto job = c.center->submit(files, kToJpg);
    EXPECT_EQ(job->state(), State::running);
    // The selection is held while the job runs and let go at its end, as checked below.
    EXPECT_TRUE(job->selection());

    const char* details[] = {"1 of 3 \u00B7 a.png", "2 of 3 \u00B7 b.png", "3 of 3 \u00B7 c.png"};
    const double between[] = {1.0 / 3.0, 2.0 / 3.0};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitForStarted(*c.engine, i + 1));
        // The detail line is posted to the event loop, so the engine can have the call before the
        // job shows it.
        settle();
        EXPECT_EQ(job->detail().toStdString(), details[i]);
        const auto call = c.engine->call(i);
        EXPECT_EQ(call.what, "convert.jpg");
        EXPECT_EQ(call.files, std::vector<FileUrl>{files[i]});
        // Every batch gets the job's own token, so one cancellation reaches whichever batch is
        // running.
        EXPECT_EQ(call.cancellation, job->cancellation());
        if (i > 0) {
            EXPECT_EQ(job->progress(), between[i - 1]);
        }
        // The middle file fails, which shows that the job goes on to the third and still counts
        // the other two as saved.
        if (i == 1)
            c.engine->finish(i, ConversionFailure::failed("The image is damaged.", std::nullopt, "libpng: CRC error"));
        else
            c.engine->finish(i, savedAs(c.file("out" + std::to_string(i) + ".jpg")));
    }
    ASSERT_TRUE(c.waitForEnd(job));
    EXPECT_EQ(job->state(), State::succeeded);
    EXPECT_EQ(job->statusText(), "2 saved, 1 failed");
    ASSERT_EQ(job->failures().size(), 1u);
    EXPECT_EQ(job->failures()[0].source, "b.png");
    EXPECT_EQ(job->failures()[0].message, "The image is damaged.");
    EXPECT_EQ(job->failures()[0].details, "libpng: CRC error");
    EXPECT_TRUE(job->detail().isEmpty());
    // The sources' stamps, one per file, go with the job's end.
    EXPECT_FALSE(job->selection());

    // The action is logged in the open, but the failure's message is marked private and must not
    // appear in the log's text.
    const auto failed = c.log.withFormat("%{public}s failed: %{private}s");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].text, "convert.jpg failed: <private>");
    EXPECT_EQ(failed[0].level, Log::Level::error);
    ASSERT_EQ(c.log.withFormat("Queued %{public}s for %{public}s file(s)").size(), 1u);
    EXPECT_EQ(c.log.withFormat("Queued %{public}s for %{public}s file(s)")[0].text, "Queued convert.jpg for 3 file(s)");
    EXPECT_EQ(c.log.withFormat("Finished %{public}s: %{public}s")[0].text, "Finished convert.jpg: succeeded");
    // The newest comes first, so the sources appear in reverse order.
    EXPECT_EQ(c.recent.files(), (std::vector<FileUrl>{files[2], files[1], files[0]}));
    ASSERT_EQ(c.finished.size(), 1u);
    EXPECT_EQ(c.finished[0], job);
}

// A job fails when its failures are as many as its batches, or when every batch failed. As the
// cases show, a batch fails by throwing, or by returning failures with neither an output nor a
// notice. So one batch with one failure and an output fails (1 equals 1), while one with two
// failures and an output succeeds (2 is not 1).
TEST(JobCenter, EndsFailedWhenItsFailuresMatchItsBatchesOrEveryBatchFailed) {
    struct Case {
        const char* name;
        std::vector<FakeEngineBridge::Outcome> batches;
        State expected;
    };
    const ToolItemFailure bad{FileUrl("/in/x.png"), "Bad.", std::nullopt, std::nullopt};
    const FileUrl output("/out/x.jpg");
    const Case cases[] = {
        {"two failures alone", {result({}, {bad, bad})}, State::failed},
        {"two failures and an output", {result({output}, {bad, bad})}, State::succeeded},
        {"one failure and an output", {result({output}, {bad})}, State::failed},
        {"two failures and a notice", {result({}, {bad, bad}, {"Kept."})}, State::succeeded},
        {"a throw", {ConversionFailure::invalid("No.")}, State::failed},
        {"every batch of three threw",
         {ConversionFailure::invalid("No."), ConversionFailure::invalid("No."), ConversionFailure::invalid("No.")},
         State::failed},
        {"one of three threw", {ConversionFailure::invalid("No."), ToolResult{}, ToolResult{}}, State::succeeded},
    };
    for (const Case& test : cases) {
        Center c;
        std::vector<FileUrl> files;
        // One file for each listed outcome, since this tool runs file by file; the calls then come
        // in the order of the list.
        for (std::size_t i = 0; i < test.batches.size(); ++i) files.push_back(c.file(std::to_string(i) + ".png"));
        auto job = c.center->submit(files, WheelAction::tool(ToolKind::compress));
        for (std::size_t i = 0; i < test.batches.size(); ++i) {
            ASSERT_TRUE(waitForStarted(*c.engine, i + 1)) << test.name;
            c.engine->finish(i, test.batches[i]);
        }
        ASSERT_TRUE(c.waitForEnd(job));
        EXPECT_EQ(job->state(), test.expected) << test.name;
    }
}

// An engine that takes a conversion's files together, and fails every such
// batch as a whole, as an engine that ended under it does.
class WholeBatchFailure : public FakeEngineBridge {
public:
    // Makes the center hand over the files together through convertAll() and not one at a time
    // through convert().
    bool convertsSeveralAtOnce() const override { return true; }
    ToolResult convertAll(const std::vector<FileUrl>&, FileFormat, const ConversionSettings&,
                          const std::optional<FileUrl>&, const std::shared_ptr<ProcessCancellation>&,
                          const ProgressScope::Handler&) const override {
        // Thrown without waiting on the latch, so the test has no call to finish and can wait for
        // the job directly.
        throw ConversionFailure::engine("The engine ended.");
    }
};

// Each failure knows its file while the program runs: the engine's own for a
// file, each file of a conversion's batch that failed as a whole, a tool's
// one file; a tool's batch of several is no one file's.
TEST(JobCenter, EachFailureKnowsTheFileThatFailed) {
    const auto filesOf = [](const Job& job) {
        std::vector<std::optional<FileUrl>> files;
        for (const Job::Failure& failure : job.failures()) files.push_back(failure.file);
        return files;
    };
    {
        test::JobCenterFixture f(std::make_shared<WholeBatchFailure>());
        f.make();
        const auto files = f.files({"a.png", "b.png", "c.png"});
        const auto job = f.center->submit(files, kToJpg);
        ASSERT_TRUE(f.waitForEnd(job));
        EXPECT_EQ(job->state(), State::failed);
        // A single throw becomes three failures, one per file, in the order submitted.
        EXPECT_EQ(filesOf(*job), std::vector<std::optional<FileUrl>>(files.begin(), files.end()));
    }
    Center c;
    const auto files = c.files({"a.png", "b.png"});
    const auto converted = c.center->submit(files, kToJpg);
    ASSERT_TRUE(waitForStarted(*c.engine, 1));
    // This failure comes back inside a result and names its own file; the next batch throws, and
    // the center has to supply the file.
    c.engine->finish(0, result({}, {{files[0], "Bad.", std::nullopt, std::nullopt}}));
    ASSERT_TRUE(waitForStarted(*c.engine, 2));
    c.engine->finish(1, ConversionFailure::invalid("No."));
    ASSERT_TRUE(c.waitForEnd(converted));
    EXPECT_EQ(filesOf(*converted), (std::vector<std::optional<FileUrl>>{files[0], files[1]}));

    // Call numbers run on across jobs in one fake: the conversion took 0 and 1, so this job's call
    // is 2 and the merge's is 3.
    const auto compressed = c.center->submit({files[0]}, WheelAction::tool(ToolKind::compress));
    ASSERT_TRUE(waitForStarted(*c.engine, 3));
    c.engine->finish(2, ConversionFailure::invalid("No."));
    const auto merged = c.center->submit(c.files({"a.pdf", "b.pdf"}), WheelAction::tool(ToolKind::mergePDF));
    ASSERT_TRUE(waitForStarted(*c.engine, 4));
    c.engine->finish(3, ConversionFailure::invalid("No."));
    ASSERT_TRUE(c.waitForEnd(compressed) && c.waitForEnd(merged));
    EXPECT_EQ(filesOf(*compressed), std::vector<std::optional<FileUrl>>{files[0]});
    EXPECT_EQ(filesOf(*merged), std::vector<std::optional<FileUrl>>{std::nullopt});
    // The display name still falls back to the first file, although the failure belongs to no
    // single file.
    EXPECT_EQ(merged->failures().front().source, "a.pdf");
}

TEST(JobCenter, ACombiningToolRunsOnceOverEveryFile) {
    Center c;
    const auto files = c.files({"a.pdf", "b.pdf", "c.pdf", "d.pdf"});
    auto job = c.center->submit(files, WheelAction::tool(ToolKind::mergePDF));
    ASSERT_TRUE(waitForStarted(*c.engine, 1));
    settle();
    // With one batch for all the files there is no "1 of 4" in front of the name.
    EXPECT_EQ(job->detail(), "a.pdf");
    EXPECT_EQ(c.engine->call(0).what, "tool.mergePDF");
    EXPECT_EQ(c.engine->call(0).files, files);
    c.engine->finish(0, savedAs(c.file("merged.pdf")));
    ASSERT_TRUE(c.waitForEnd(job));
    EXPECT_EQ(c.engine->started(), 1u);
    EXPECT_EQ(job->state(), State::succeeded);
}

TEST(JobCenter, AChangedSourceFailsOnlyItsOwnBatch) {
    Center c;
    const auto files = c.files({"a.png", "b.png", "c.png"});
    auto job = c.center->submit(files, kToJpg);
    ASSERT_TRUE(waitForStarted(*c.engine, 1));
    // Changed after the submission, while the first batch is held. Its stamp no longer matches
    // when its own turn comes, so the batch fails before the engine is asked.
    std::ofstream(files[2].path(), std::ios::app) << "changed";
    c.engine->finish(0, savedAs(c.file("a.jpg")));
    ASSERT_TRUE(waitForStarted(*c.engine, 2));
    c.engine->finish(1, savedAs(c.file("b.jpg")));
    ASSERT_TRUE(c.waitForEnd(job));

    // No engine ran for c.png.
    EXPECT_EQ(c.engine->started(), 2u);
    EXPECT_EQ(job->outputs().size(), 2u);
    ASSERT_EQ(job->failures().size(), 1u);
    EXPECT_EQ(job->failures()[0].source, "c.png");
    EXPECT_EQ(job->failures()[0].message, "The source changed during conversion. Try again after saving it.");
    // One failure against three batches, so the job still counts as succeeded.
    EXPECT_EQ(job->state(), State::succeeded);
}

TEST(JobCenter, ASubmissionThatCannotRunFailsAtOnce) {
    {
        Center c;
        auto job = c.center->submit({}, kToJpg);
        EXPECT_EQ(job->state(), State::failed);
        EXPECT_EQ(c.center->jobs().front(), job);
        ASSERT_EQ(job->failures().size(), 1u);
        // With no file to name, the failure carries this fixed word as its source.
        EXPECT_EQ(job->failures()[0].source, "Selection");
        EXPECT_EQ(job->failures()[0].message, "Choose a nonempty selection of distinct files.");
        // A job that fails at once still ends with full progress, like any other that has ended.
        EXPECT_EQ(job->progress(), 1.0);
        EXPECT_TRUE(c.log.withFormat("Queued %{public}s for %{public}s file(s)").empty());
        EXPECT_TRUE(c.recent.files().empty());
        // The finish callback is called for a failed job, though not for a cancelled one.
        EXPECT_EQ(c.finished.size(), 1u);
        // Even a job that never ran goes into the history, which is written in the background.
        EXPECT_TRUE(waitUntil([&] { return fs::exists(c.center->historyURL()); }));
    }
    {
        // With both wrong, the output folder's failure is the one recorded.
        Center c;
        c.preferences.setOutputLocation(OutputLocation::folder);
        c.preferences.setOutputFolder(FileUrl(c.folder / "gone"));
        // The file does not exist either, so both checks would fail; the message shows which one
        // wins.
        auto job = c.center->submit({FileUrl(c.folder / "missing.png")}, kToJpg);
        EXPECT_EQ(job->state(), State::failed);
        ASSERT_EQ(job->failures().size(), 1u);
        EXPECT_EQ(job->failures()[0].source, "missing.png");
        EXPECT_EQ(job->failures()[0].message,
                  "The chosen output folder is unavailable. Reconnect it or choose another folder in Settings.");
        QTest::qWait(20);
        EXPECT_EQ(c.engine->started(), 0u);
    }
}

TEST(JobCenter, ANewJobTakesItsSettingsOptionsAndFolder) {
    Center c;
    auto stored = ConversionSettings::standard();
    stored.maximumHeight = 720;
    c.preferences.saveFormatSettings(FileFormat::mp4, stored);
    c.preferences.setImageStrength(QStringLiteral("Strong"));
    const FileUrl out(c.folder / "out");
    fs::create_directory(out.path());
    c.preferences.setOutputLocation(OutputLocation::folder);
    c.preferences.setOutputFolder(out);

    auto given = ConversionSettings::standard();
    given.maximumHeight = 480;
    // Conversion settings mean nothing to a tool: the ones given here are dropped for the standard
    // ones. With no options given, the strong setting comes from the preferences.
    auto tool = c.center->submit({c.file("a.png")}, WheelAction::tool(ToolKind::compress), std::nullopt, given);
    // Given no settings, a conversion takes those stored for its target format, here a height of
    // 720.
    auto stock = c.center->submit({c.file("b.mov")}, WheelAction::convert(FileFormat::mp4));
    // Settings and options that are given win over the stored ones, so the height is 480 and the
    // strong preference is not applied.
    auto chosen = c.center->submit({c.file("c.mov")}, WheelAction::convert(FileFormat::mp4), ToolOptions(), given);

    EXPECT_EQ(tool->settings(), ConversionSettings::standard());
    EXPECT_TRUE(tool->options().strong);
    EXPECT_EQ(stock->settings(), stored);
    EXPECT_EQ(chosen->settings(), given);
    EXPECT_FALSE(chosen->options().strong);
    // Eight processors allow four jobs at once, so all three calls are held together. They may
    // arrive in any order, which is why the check is the same for each.
    ASSERT_TRUE(waitForStarted(*c.engine, 3));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(c.engine->call(i).destinationFolder, out);
}

TEST(JobCenter, CancellingAQueuedJobEndsItAtOnceAndARunningOneWhenItsBatchStops) {
    // One processor means a limit of one, so the second job is sure to queue.
    Center c(1);
    auto running = c.center->submit({c.file("a.png")}, kToJpg);
    auto queued = c.center->submit({c.file("b.png")}, kToJpg);
    ASSERT_TRUE(waitForStarted(*c.engine, 1));

    c.center->cancel(queued);
    EXPECT_EQ(queued->state(), State::cancelled);
    EXPECT_EQ(queued->progress(), 1.0);
    EXPECT_TRUE(queued->cancellation()->isCancelled());

    c.center->cancel(running);
    // Cancelling wakes the engine's call, but the job stays running until that call has returned
    // and its outcome has been handled in the event loop.
    EXPECT_EQ(running->state(), State::running);
    ASSERT_TRUE(c.waitForEnd(running));
    EXPECT_EQ(running->state(), State::cancelled);
    EXPECT_TRUE(running->failures().empty());
    // The ended job frees its place; the pause would let the cancelled queued job start if it were
    // still in line.
    QTest::qWait(20);
    EXPECT_EQ(c.engine->started(), 1u);
    EXPECT_TRUE(c.finished.empty());
    EXPECT_EQ(c.log.withFormat("Finished %{public}s: %{public}s").back().text, "Finished convert.jpg: cancelled");

    // Nothing happens to a job that has ended.
    c.center->cancel(running);
    EXPECT_EQ(running->state(), State::cancelled);
}

TEST(JobCenter, TidyingTheListKeepsActiveJobs) {
    Center c(1);
    // An empty selection fails at once, which gives the list a finished job without using the
    // engine.
    auto done = c.center->submit({}, kToJpg);
    auto running = c.center->submit({c.file("a.png")}, kToJpg);
    auto queued = c.center->submit({c.file("b.png")}, kToJpg);
    ASSERT_TRUE(waitForStarted(*c.engine, 1));
    c.engine->call(0).progress(0.5);
    settle();
    // The queued job does not count: with it, the mean of 0.5 and 0 would be 0.25.
    EXPECT_EQ(c.center->averageProgress(), 0.5);
    EXPECT_TRUE(c.center->hasActiveJobs());

    // Removing an active job does nothing; it has to be cancelled first. The list stays as it was,
    // newest first.
    c.center->remove(running);
    c.center->remove(queued);
    EXPECT_EQ(c.center->jobs(), (JobList{queued, running, done}));
    EXPECT_EQ(c.center->finishedJobs(), JobList{done});
    EXPECT_EQ(c.center->activeJobs(), (JobList{queued, running}));
    c.center->clearFinished();
    EXPECT_EQ(c.center->jobs(), (JobList{queued, running}));
    // The job is already gone from the list, so removing it again changes nothing.
    c.center->remove(done);
    EXPECT_EQ(c.center->jobs().size(), 2u);

    c.center->cancelAll();
    ASSERT_TRUE(c.waitForEnd(running));
    EXPECT_FALSE(c.center->hasActiveJobs());
    // Both jobs have ended by now, and ended jobs do not count, so the average is zero and not
    // one.
    EXPECT_EQ(c.center->averageProgress(), 0.0);
}

// Counts the times the history file is replaced: each write renames a new
// file over it.
class HistoryReplacements {
public:
    // Non-blocking, so that count() can read until nothing is left and return. The descriptor is
    // closed on exec, so child processes do not inherit it.
    explicit HistoryReplacements(const fs::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // The watch needs an existing folder. It is set on the folder and not on the file, because
        // a rename puts a new file in place and a watch on the old one would not follow.
        fs::create_directories(file.parent_path());
        ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO);
        name_ = file.filename().string();
    }
    ~HistoryReplacements() { ::close(fd_); }

    int count() {
        // Aligned because the bytes are read as inotify_event structures in place.
        alignas(inotify_event) char buffer[4096];
        // One read can return several events. Once the queue is empty the read fails and the loop
        // ends.
        for (ssize_t size; (size = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Other files may be moved into the folder too, so the name is compared. It is
                // padded with null bytes, and the comparison stops at the first.
                if (event->len > 0 && name_ == event->name) ++count_;
                // Events vary in size: the fixed header is followed by len bytes of name, padding
                // included.
                at += sizeof(inotify_event) + event->len;
            }
        return count_;
    }

private:
    int fd_;
    std::string name_;
    // Adds up over the object's life, so a later call returns the total and not just what is new.
    int count_ = 0;
};

std::size_t savedRecords(const fs::path& file) {
    // Parsing without exceptions gives a discarded value for an empty or broken file, which then
    // counts as no records.
    const Json saved = Json::parse(test::readFile(file), nullptr, false);
    return saved.is_discarded() ? 0 : saved["records"].size();
}

TEST(JobCenter, ABurstOfChangesIsWrittenOnceAndWhatWaitsAtTheQuit) {
    Center c;
    // Set up before the first submission, so that no replacement is missed.
    HistoryReplacements replacements(c.center->historyURL());
    // Each fails at once: a submission and an ending, thirty times over.
    for (int i = 0; i < 30; ++i) c.center->submit({}, kToJpg);
    ASSERT_TRUE(waitUntil([&] { return replacements.count() > 0; }));
    // Forces out anything still waiting. The count staying at 1 shows that the first write already
    // held the whole burst.
    c.center->writeHistoryNow();
    EXPECT_EQ(replacements.count(), 1);
    EXPECT_EQ(savedRecords(c.center->historyURL()), 30u);

    c.center->submit({}, kToJpg);
    // Emits the application's signal without quitting. The file is read straight after, with no
    // wait, so the write has to be finished when the call returns.
    QMetaObject::invokeMethod(qApp, "aboutToQuit");
    EXPECT_EQ(savedRecords(c.center->historyURL()), 31u);
    EXPECT_EQ(replacements.count(), 2);
}

TEST(JobCenter, RunsLinkDownloads) {
    Center c;
    // Each into a folder of its own, by which the fake engine tells them apart.
    const auto into = [&](const char* folder) {
        return DownloadRequest{DownloadLink::parsing("https://youtu.be/dQw4w9WgXcQ"), DownloadFormat::mp4,
                               FileUrl(c.folder / folder)};
    };
    auto saved = c.center->submitDownload(into("saved"));
    auto failed = c.center->submitDownload(into("failed"));
    auto cancelled = c.center->submitDownload(into("cancelled"));
    EXPECT_EQ(saved->action(), WheelAction::convert(FileFormat::mp4));
    // All three downloads fit under the limit of four, so they are held at the same time and can
    // each end differently.
    ASSERT_TRUE(waitForStarted(*c.engine, 3));
    settle();
    EXPECT_EQ(saved->detail(), "Connecting to YouTube\u2026");
    const auto call = c.engine->call(c.engine->indexOf("saved"));
    EXPECT_EQ(call.what, "download");
    EXPECT_EQ(call.cancellation, saved->cancellation());

    const auto report = call.progress;
    // From 0.75 on the detail line speaks of preparing the file, not of downloading it. The second
    // report is lower than the first and is ignored, and 1.3 is cut to 1.0.
    const std::tuple<double, double, const char*> reports[] = {
        {0.74, 0.74, "Downloading from YouTube\u2026"},
        {0.5, 0.74, "Downloading from YouTube\u2026"},
        {0.75, 0.75, "Preparing MP4\u2026"},
        {1.3, 1.0, "Preparing MP4\u2026"},
    };
    for (const auto& [fraction, progress, detail] : reports) {
        report(fraction);
        settle();
        EXPECT_EQ(saved->progress(), progress) << fraction;
        EXPECT_EQ(saved->detail().toStdString(), detail) << fraction;
    }

    const FileUrl video(c.folder / "Video.mp4");
    c.engine->finishDownload(c.engine->indexOf("saved"), video);
    c.engine->finishDownload(c.engine->indexOf("failed"), ConversionFailure::failed("The video is private."));
    // This call is never finished by the test; the cancellation wakes it, and it ends as
    // cancelled.
    c.center->cancel(cancelled);
    for (const auto& job : {saved, failed, cancelled}) ASSERT_TRUE(c.waitForEnd(job));
    EXPECT_EQ(saved->state(), State::succeeded);
    EXPECT_EQ(saved->outputs(), std::vector<FileUrl>{video});
    // The handler outlives the job's end, and a report through it must neither lower the progress
    // nor bring the detail line back.
    report(0.2);
    settle();
    EXPECT_EQ(saved->progress(), 1.0);
    EXPECT_TRUE(saved->detail().isEmpty());

    EXPECT_EQ(failed->state(), State::failed);
    ASSERT_EQ(failed->failures().size(), 1u);
    // A download has no source file, so the failure is listed under the name of the service.
    EXPECT_EQ(failed->failures()[0].source, "YouTube");
    EXPECT_EQ(failed->failures()[0].message, "The video is private.");
    EXPECT_FALSE(failed->failures()[0].details);
    EXPECT_EQ(cancelled->state(), State::cancelled);
    EXPECT_TRUE(cancelled->failures().empty());
    // This failure came without details and leaves no error line in the log, unlike the damaged
    // image in RunsAConversionFileByFile.
    EXPECT_TRUE(c.log.withFormat("%{public}s failed: %{private}s").empty());
}

}  // namespace
}  // namespace tamarindle

/*
 * Cancels media jobs in the middle of their work and checks that they fail as cancelled and leave
 * no process or file behind. CancellationScene prepares the source and the folders and holds the
 * final check. The tests run the job inside an OutputTransaction, with one token shared by the
 * runner and the code that cancels on progress. The transaction sits in an inner block because its
 * staging folder is still there after the failure; the check is valid only once the block has
 * ended.
 */
#include <gtest/gtest.h>

#include "core/OutputTransaction.h"
#include "core/ProcessCancellation.h"
#include "engines/media/MediaConversion.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;

// An MPEG-4 Part 2 source (which cannot be copied into MP4, so every
// conversion encodes it) in a folder whose name ffmpeg would read as a frame
// pattern, and a temporary folder of its own for the links to it.
struct CancellationScene {
    // The order of the members matters: they are initialized from top to bottom, and the later
    // paths are built from dir. The source is not const because it can be made only in the
    // constructor's body, after its folder exists.
    test::TempDir dir;
    const fs::path folder = dir / "films 100%d";
    const fs::path temporary = dir / "tmp";
    const test::ScopedEnvironment tmpdir{"TMPDIR", temporary.string()};
    fs::path source;

    // Size and length set how much there is to encode: 20 s at 30 frames a second makes 600
    // frames, so at 5 % most of the work is still ahead.
    CancellationScene(const std::string& size, int seconds) {
        fs::create_directory(folder);
        fs::create_directory(temporary);
        source = test::makeClip(
            folder / "long.mkv",
            {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30:duration=" + std::to_string(seconds), "-c:v",
             "mpeg4", "-q:v", "5"});
    }

    // The job failed as cancelled, its helpers are gone, and the source is
    // all that is left, with no link to it.
    void expectCancelledAndClean(const std::optional<ConversionFailure>& failure) const {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::cancelled);
        EXPECT_TRUE(test::childProcesses().empty());
        // Collects the names instead of counting them, so that a failure shows which file was
        // left.
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<fs::path>{"long.mkv"});
        EXPECT_TRUE(fs::is_empty(temporary));
    }
};

TEST(MediaCancellation, StopsTheEncodeAndLeavesNothingBehind) {
    const CancellationScene scene("640x360", 20);
    const fs::path& source = scene.source;
    using Work = std::function<void(const EngineRunner&, const fs::path& staging, const ProgressScope&)>;
    // The returned function outlives this call, so it keeps copies of kind and times. The source
    // is captured by reference, as the scene lasts for the whole test.
    const auto tool = [&source](ToolKind kind, std::vector<double> times) {
        return
            [&source, kind, times](const EngineRunner& runner, const fs::path& staging, const ProgressScope& progress) {
                MediaToolJob job = test::makeJob(kind, source, staging, runner);
                job.options.times = times;
                job.progress = progress;
                job.run();
            };
    };
    // The cases reach the encoder in different ways, yet share one signature, so the same cancel
    // and the same check apply to them. The split at 10 s falls in the middle of the 20 s source,
    // so a cancel at 5 % hits its first part.
    const std::pair<const char*, Work> cases[] = {
        {"conversion",
         [&source](const EngineRunner& runner, const fs::path& staging, const ProgressScope& progress) {
             MediaConversion{runner,
                             source,
                             FileFormat::mkv,
                             FileFormat::mp4,
                             staging / "output.mp4",
                             ConversionSettings::standard(),
                             staging,
                             progress}
                 .run();
         }},
        {"trim video",
         [&source](const EngineRunner& runner, const fs::path& staging, const ProgressScope& progress) {
             MediaToolJob job = test::makeJob(ToolKind::trimVideo, source, staging, runner);
             job.options.start = 2;
             job.progress = progress;
             job.run();
         }},
        {"split video, mid-part", tool(ToolKind::splitVideo, {10})},
        {"snapshots", tool(ToolKind::videoSnapshots, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19})},
        {"join videos",
         [&source](const EngineRunner& runner, const fs::path& staging, const ProgressScope& progress) {
             MediaToolJob job = test::makeJob(ToolKind::joinVideos, {source, source}, staging, runner);
             job.progress = progress;
             job.run();
         }},
    };
    for (const auto& [name, work] : cases) {
        SCOPED_TRACE(name);
        // A new token for each case, or the cancel of one would carry over to the next.
        const auto token = ProcessCancellation::create();
        std::optional<ConversionFailure> failure;
        {
            OutputTransaction transaction(source);
            failure = test::cancelAtProgress(*token, 0.05, [&](const ProgressScope& progress) {
                          work(EngineRunner(test::realHelpers, token), transaction.directory(), progress);
                      }).failure;
            // The cancelled job leaves the staging folder in place; removing it is the
            // transaction's part, done at the end of this block.
            EXPECT_TRUE(fs::exists(transaction.directory()));
        }
        scene.expectCancelledAndClean(failure);
    }
}

// Cutting 4 s at 2 s gives two equal parts, so the first one ends at a progress of exactly 0.5.
TEST(MediaCancellation, SplitCancelledBetweenPartsWritesNoMore) {
    const CancellationScene scene("320x180", 4);
    const auto token = ProcessCancellation::create();
    std::optional<ConversionFailure> failure;
    // Atomic, so the flag may be set from whichever thread reports the progress.
    std::atomic<bool> secondPartStarted = false;
    {
        OutputTransaction transaction(scene.source);
        MediaToolJob job = test::makeJob(ToolKind::splitVideo, scene.source, transaction.directory(),
                                         EngineRunner(test::realHelpers, token));
        job.options.times = {2};
        // The first part reports its end, and the job is cancelled before the
        // second one starts.
        job.progress = ProgressScope([&](double value) {
            // A report of exactly 0.5 cancels without setting the flag. A value above it, such as
            // 0.51, could come only from the second part.
            if (value > 0.5) secondPartStarted = true;
            if (value >= 0.5) token->cancel();
        });
        failure = test::failureOf([&] { job.run(); });
        // Looked up while the transaction is alive, since the finished part disappears together
        // with the staging folder. It shows that the cancel came after the first part and not
        // during it.
        EXPECT_TRUE(fs::exists(job.output / "Part 001.mkv"));
        EXPECT_FALSE(fs::exists(job.output / "Part 002.mkv"));
    }
    EXPECT_FALSE(secondPartStarted);
    scene.expectCancelledAndClean(failure);
}

}  // namespace
}  // namespace tamarindle

#include <gtest/gtest.h>

#include "core/OutputTransaction.h"
#include "core/ProcessCancellation.h"
#include "engines/media/MediaConversion.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;

TEST(MediaCancellation, StopsTheEncodeAndLeavesNothingBehind) {
    test::TempDir dir;
    const fs::path folder = dir / "films 100%d";
    const fs::path temporary = dir / "tmp";
    fs::create_directory(folder);
    fs::create_directory(temporary);
    // MPEG-4 Part 2 cannot be copied into MP4, so the conversion encodes.
    const fs::path source = test::makeClip(
        folder / "long.mkv",
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=20", "-c:v", "mpeg4", "-q:v", "5"});
    // The links to the source go into the temporary folder.
    const test::ScopedEnvironment tmpdir("TMPDIR", temporary.string());
    using Work = std::function<void(const EngineRunner&, const fs::path& staging, const ProgressScope&)>;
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
    };
    for (const auto& [name, work] : cases) {
        SCOPED_TRACE(name);
        const auto token = ProcessCancellation::create();
        std::optional<ConversionFailure> failure;
        {
            OutputTransaction transaction(source);
            failure = test::cancelAtProgress(*token, 0.05, [&](const ProgressScope& progress) {
                          work(EngineRunner(test::realHelpers, token), transaction.directory(), progress);
                      }).failure;
            EXPECT_TRUE(fs::exists(transaction.directory()));
        }

        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::cancelled);
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<fs::path>{"long.mkv"});
        EXPECT_TRUE(fs::is_empty(temporary));
    }
}

}  // namespace
}  // namespace tamarindle

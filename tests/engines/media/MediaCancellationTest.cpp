#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/OutputTransaction.h"
#include "core/ProcessCancellation.h"
#include "engines/media/MediaConversion.h"
#include "tests/engines/media/MediaTestSupport.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;

TEST(MediaCancellation, StopsTheEncodeAndLeavesNothingBehind) {
    test::TempDir dir;
    const fs::path folder = dir / "films 100%d";
    fs::create_directory(folder);
    // MPEG-4 Part 2 cannot be copied into MP4, so the conversion encodes.
    const fs::path source = test::makeClip(folder / "long.mkv", {"-f", "lavfi", "-i",
                                                                 "testsrc2=size=640x360:rate=30:duration=20", "-c:v",
                                                                 "mpeg4", "-q:v", "5"});
    const auto token = ProcessCancellation::create();
    std::atomic<double> reached = 0;
    // The worker's result is read only after the join; the flag is what the
    // waiting loop may read meanwhile.
    std::atomic<bool> finished = false;
    std::optional<ConversionFailure> failure;
    {
        OutputTransaction transaction(source);
        const MediaConversion conversion{EngineRunner(test::realHelpers, token),
                                         source,
                                         FileFormat::mkv,
                                         FileFormat::mp4,
                                         transaction.directory() / "output.mp4",
                                         ConversionSettings::standard(),
                                         transaction.directory(),
                                         ProgressScope([&reached](double value) { reached = value; })};
        std::thread worker([&] {
            failure = test::failureOf([&] { conversion.run(); });
            finished = true;
        });
        while (reached < 0.05 && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        token->cancel();
        worker.join();
        EXPECT_TRUE(fs::exists(transaction.directory()));
    }

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), ConversionFailure::Kind::cancelled);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"long.mkv"});
}

}  // namespace
}  // namespace tamarindle

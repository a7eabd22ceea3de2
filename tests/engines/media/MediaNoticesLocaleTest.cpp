#include <cstdio>

#include <gtest/gtest.h>

#include "engines/media/DecodedLength.h"
#include "engines/media/MediaConversion.h"
#include "engines/media/MediaToolJob.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/DecimalCommaLocale.h"

// Numbers in notices, failure details and command lines do not follow the
// user's locale.
namespace tamarindle {
namespace {

using nlohmann::json;
using Words = std::vector<std::string>;

TEST(MediaNoticesLocale, NumbersStayLocaleFree) {
    test::DecimalCommaLocale locale;
    ASSERT_TRUE(locale.active()) << "the de_DE.UTF-8 locale is missing: run scripts/install-deps";
    // snprintf follows the process locale, so "0,5" shows the comma is in force; without this
    // check the expectations below could pass under a locale that tests nothing.
    char decimal[16];
    std::snprintf(decimal, sizeof decimal, "%.1f", 0.5);
    ASSERT_STREQ(decimal, "0,5");

    EXPECT_EQ(rateText(44100), "44.1 kHz");
    EXPECT_EQ(decodedShortFailure(600, 540.25).details(), "Expected 600.000 s, decoded 540.250 s.");
    EXPECT_EQ(subtitleTimingFilter(4.5, 1.5),
              "setts=duration=min(DURATION/1.500000\\,max(1\\,4.500000/TB-PTS/1.500000)):pts=PTS/1.500000:dts=DTS/"
              "1.500000");

    test::FakeHelpers fake;
    test::TempDir workspace;
    fake.setSource({{"format", {{"format_name", "mov,mp4,m4a,3gp,3g2,mj2"}, {"duration", "2.500000"}}},
                    {"streams",
                     {{{"index", 0},
                       {"codec_type", "audio"},
                       {"codec_name", "aac"},
                       {"channels", 2},
                       {"sample_rate", "11000"},
                       {"bit_rate", "256000"},
                       {"duration", "2.500000"}}}}});
    fake.setOutput({{"format", {{"duration", "2.500000"}}}});
    MediaToolJob job = test::makeJob(ToolKind::compress, workspace / "song.m4a", workspace.path(), fake.runner());
    job.run();
    // The same notice shows two precisions: 11000 Hz becomes "11.0" and 11025 Hz becomes "11.025".
    EXPECT_EQ(job.notices, Words{"Resampled from 11.0 kHz to 11.025 kHz, the highest rate M4A supports."});
    const Words call = fake.calls().at(0);
    // The output path is the last word, so the range end - 3 to end - 1 takes the two words before
    // it.
    EXPECT_EQ(Words(call.end() - 3, call.end() - 1), (Words{"-t", "2.500000"}));
}

}  // namespace
}  // namespace tamarindle

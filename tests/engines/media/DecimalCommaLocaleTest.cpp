/*
 * Parses probe data, builds encoder arguments and writes the HDR tables while the process runs
 * under a German locale, whose decimal sign is a comma. The results must equal fixed values or
 * files written before the switch, as ffmpeg's arguments need a decimal point.
 */
#include <cstdio>

#include <gtest/gtest.h>

#include "engines/media/EncoderArguments.h"
#include "engines/media/HDRToneMap.h"
#include "engines/media/MediaProbe.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

std::string joined(const ArgumentList& list) {
    std::string text;
    for (const auto& word : list) text += (text.empty() ? "" : " ") + word;
    return text;
}

TEST(DecimalCommaLocale, ArgumentsProbesAndTablesStayLocaleFree) {
    test::TempDir plain, german;
    // This runs before the locale changes, so the folder holds the reference tables; after the
    // switch both sets could be wrong alike.
    makeHDRToneMapFilter("arib-std-b67", "tv", plain.path(), false);

    test::DecimalCommaLocale locale;
    ASSERT_TRUE(locale.active()) << "the de_DE.UTF-8 locale is missing: run scripts/install-deps";
    // Finding the locale isn't enough: unless printf really writes a comma, the checks below could
    // pass without testing anything.
    char decimal[16];
    std::snprintf(decimal, sizeof decimal, "%.1f", 0.5);
    ASSERT_STREQ(decimal, "0,5") << "the locale did not take effect";

    const MediaProbe probe(nlohmann::json::parse(R"j({
        "streams": [{"index": 0, "codec_type": "video", "codec_name": "hevc", "pix_fmt": "yuv420p10le",
                     "avg_frame_rate": "30000/1001", "duration": "12.345", "color_transfer": "smpte2084",
                     "color_primaries": "bt2020", "color_range": "tv"},
                    {"index": 1, "codec_type": "audio", "codec_name": "opus", "channels": 6,
                     "channel_layout": "5.1", "tags": {"DURATION": "00:00:12.500000000"}}],
        "format": {"duration": "12.5", "tags": {"iTunSMPB": " 0 0 0 3F31F6"}},
        "chapters": [{"start_time": "0.5", "end_time": "2.25"}]})j"));
    EXPECT_DOUBLE_EQ(probe.duration, 12.5);
    EXPECT_DOUBLE_EQ(probe.streams[0].frameRate, 30000.0 / 1001);
    EXPECT_DOUBLE_EQ(probe.streams[0].duration, 12.345);
    EXPECT_DOUBLE_EQ(probe.streams[1].duration, 12.5);
    EXPECT_EQ(probe.chapters, (std::vector<MediaChapter>{{0.5, 2.25, ""}}));

    // 30000/1001 is about 29.97, and two seconds of it round to the 60 frames of -g; 23.976 gives
    // 48 further down in the same way.
    EXPECT_EQ(joined(videoEncoderArguments(probe.streams[0], ContainerFamily::mp4, 70, true)),
              "-c:v libx265 -profile:v main10 -pix_fmt yuv420p10le -tag:v hvc1 -x265-params log-level=error -g 60 "
              "-color_primaries bt2020 -color_trc smpte2084 -color_range tv -crf 28");
    EXPECT_EQ(joined(*streamCopyArguments(probe, ContainerFamily::mp4, 96)),
              "-map 0:0 -c:v:0 copy -tag:v:0 hvc1 -map 0:1 -c:a:0 aac -b:a:0 240k");
    EXPECT_EQ(resamplerFilter(48000),
              "aresample=osr=48000:resampler=swr:filter_size=256:phase_shift=14:cutoff=0.97:kaiser_beta=16"
              ":linear_interp=0:exact_rational=1:internal_sample_fmt=dblp");
    EXPECT_EQ(keyframeInterval(23.976), 48);

    const auto filters = makeHDRToneMapFilter("arib-std-b67", "tv", german.path(), false);
    // Each output's three factors add up to 1 within the last digit, as in 1.660491 − 0.587641 −
    // 0.072850, so greys stay grey.
    EXPECT_EQ(filters[3],
              "colorchannelmixer=rr=1.660491:rg=-0.587641:rb=-0.072850:gr=-0.124550:gg=1.132900:gb=-0.008349"
              ":br=-0.018151:bg=-0.100579:bb=1.118730");
    // Both calls got the same settings, so the tables must match byte for byte.
    for (std::string_view name : {hdrDecodeTableName, hdrEncodeTableName})
        EXPECT_EQ(test::readFile(german / std::string(name)), test::readFile(plain / std::string(name))) << name;
}

}  // namespace
}  // namespace tamarindle

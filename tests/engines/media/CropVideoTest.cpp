/*
 * Checks how a crop given in fractions of the frame becomes whole pixels, how packet sizes and
 * times become a bit rate, and how both end up in the ffmpeg arguments of a crop job. The table
 * checks are plain functions, so that they can run again under a locale with a decimal comma. The
 * argument tests give the job a FakeHelpers runner, which serves a made-up probe and packet list
 * and records the calls, while the last test encodes real clips and probes the results.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/NumberFormat.h"
#include "engines/media/PacketTotals.h"
#include "engines/media/VideoCropPlan.h"
#include "tests/engines/media/MediaTestSupport.h"

// Crop rectangles, the packet scan that estimates a bit rate, and the
// crop-video tool.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeHelpers;
using test::TempDir;
using Words = std::vector<std::string>;

// A crop or frame without a usable size gets this message too: the table below expects it for a
// zero width, a NaN and a frame 0 pixels wide, not only for a crop past the edge.
const std::string kOutside = "Keep the crop inside the video frame.";
const std::string kTooSmall = "Video crops must be at least 2 \u00d7 2 pixels.";

void checkPixelRects() {
    struct Case {
        std::int64_t width, height;
        Rect crop;
        std::optional<Rect> pixels;
        std::string failure;
    };
    // Fractions are taken of the frame size: 0.25 of 1920 is 480 and 0.5 is 960. Cut sides come
    // out even, so 0.3333 of 1000 gives 332, not 333, and half of 321 gives 160, yet the uncut
    // 1921 × 1081 frame keeps its odd size. A negative width runs leftwards: 0.75 − 0.5 starts at
    // 0.25, pixel 480. Of the refusals, 0.001 of 1000 is 1 pixel, under the minimum of 2, and 0.6
    // + 0.5 is 1.1, past the right edge.
    const Case cases[] = {
        {1920, 1080, {0.25, 0.25, 0.5, 0.5}, Rect{480, 270, 960, 540}, ""},
        {1000, 1000, {0.1, 0.1, 0.3333, 0.3333}, Rect{100, 100, 332, 332}, ""},
        {1921, 1081, {0, 0, 1, 1}, Rect{0, 0, 1921, 1081}, ""},
        {321, 181, {0, 0, 0.5, 0.5}, Rect{0, 0, 160, 90}, ""},
        // Measured from the other edge, as the editor may draw it.
        {1920, 1080, {0.75, 0, -0.5, 1}, Rect{480, 0, 960, 1080}, ""},
        {1000, 1000, {0, 0, 0.001, 1}, std::nullopt, kTooSmall},
        {1000, 1000, {0.6, 0, 0.5, 1}, std::nullopt, kOutside},
        {1000, 1000, {-0.1, 0, 0.5, 1}, std::nullopt, kOutside},
        {1000, 1000, {0, 0, 0, 1}, std::nullopt, kOutside},
        {1000, 1000, {0, 0, NAN, 1}, std::nullopt, kOutside},
        {0, 1000, {0, 0, 1, 1}, std::nullopt, kOutside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(formatShortest(c.crop.x) + " " + formatShortest(c.crop.y) + " " + formatShortest(c.crop.width) +
                     " " + formatShortest(c.crop.height) + " of " + std::to_string(c.width));
        if (c.pixels) {
            const Rect pixels = VideoCropPlan::pixelRect(c.width, c.height, c.crop);
            EXPECT_EQ(pixels.x, c.pixels->x);
            EXPECT_EQ(pixels.y, c.pixels->y);
            EXPECT_EQ(pixels.width, c.pixels->width);
            EXPECT_EQ(pixels.height, c.pixels->height);
        } else {
            const auto failure = test::failureOf([&] { VideoCropPlan::pixelRect(c.width, c.height, c.crop); });
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind(), ConversionFailure::Kind::invalid);
            EXPECT_EQ(failure->message(), c.failure);
        }
    }
}

// The HEVC encoder's own limit, by which a crop of a 10-bit video is checked.
void checkHEVCMinimum() {
    const std::int64_t smallest = VideoCropPlan::minimumSide(true);
    EXPECT_EQ(smallest, 16);
    EXPECT_EQ(VideoCropPlan::minimumSide(false), 2);
    // 16.0 / 1920 of 1920 has to come back as 16 and not lose a pixel to rounding, or a crop of
    // exactly the smallest size would be refused.
    EXPECT_EQ(VideoCropPlan::pixelRect(1920, 1080, {0, 0, 16.0 / 1920, 16.0 / 1080}, smallest).width, 16);
    // Only the height is short here. Its 14 pixels are above the ordinary minimum of 2, so the
    // refusal shows that the passed limit is in force.
    const auto failure =
        test::failureOf([&] { VideoCropPlan::pixelRect(1920, 1080, {0, 0, 16.0 / 1920, 14.0 / 1080}, smallest); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "Video crops must be at least 16 \u00d7 16 pixels.");
}

void checkPacketTotals() {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        double duration;
        double bytes;
        std::int64_t bitRate;
    };
    // The rate is bytes × 8 over a length in seconds. Two packets of 1000 bytes cover 0 to 0.08 s,
    // so 2000 × 8 / 0.08 is 200,000 and the probed 10 s are not used. Without packet times the
    // probed length serves: 2500 × 8 / 2 is 10,000. In the broken lines two sizes of 500 count,
    // and 1000 × 8 / 10 gives 800. With no bytes or no length the rate is 0.
    const Case cases[] = {
        {"two packets",
         {"pts_time=0.000000|duration_time=0.040000|size=1000", "pts_time=0.040000|duration_time=0.040000|size=1000"},
         10,
         2000,
         200'000},
        {"no times: the probed length", {"pts_time=N/A|size=1000", "size=1500|pts_time=N/A"}, 2, 2500, 10'000},
        {"broken pieces skipped",
         {"size=500||pts_time=1|=7|size", "pts_time=a=b|duration_time=-1|size=-20", "size=1e3|size=500|pts_time=inf"},
         10,
         1000,
         800},
        {"nothing", {"", "size=N/A"}, 10, 0, 0},
        {"no length at all", {"pts_time=5|size=100"}, 0, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketTotals totals;
        for (const std::string& line : c.lines) accumulatePacketLine(line, totals);
        EXPECT_EQ(totals.bytes, c.bytes);
        EXPECT_EQ(packetBitRate(c.duration, totals), c.bitRate);
    }
}

TEST(VideoCropPlan, PixelRects) { checkPixelRects(); }
TEST(VideoCropPlan, HEVCTakesSixteenPixelsASide) { checkHEVCMinimum(); }
TEST(PacketTotals, BitRates) { checkPacketTotals(); }
// Code that follows the locale would print 0.25 as 0,25 or stop reading 0.040000 at the point, so
// the same tables must hold here unchanged.
TEST(VideoCropPlan, UnderADecimalComma) {
    test::underDecimalComma([] {
        checkPixelRects();
        checkPacketTotals();
    });
}

// Builds ffprobe's JSON for a ten-second clip with video at index 0 and AAC audio at index 1; the
// argument checks patch the streams by these positions. It gives no bit rate, so a job on the
// unpatched source has to scan the packets.
json cropSource(std::int64_t width, std::int64_t height, const std::string& codec = "h264") {
    return {
        {"format", {{"duration", "10.000000"}}},
        {"streams",
         {{{"index", 0},
           {"codec_type", "video"},
           {"codec_name", codec},
           {"pix_fmt", "yuv420p"},
           {"width", width},
           {"height", height},
           {"avg_frame_rate", "25/1"}},
          {{"index", 1}, {"codec_type", "audio"}, {"codec_name", "aac"}, {"channels", 2}, {"sample_rate", "48000"}}}}};
}

void checkCropArguments() {
    const std::string x264 = "-c:v libx264 -preset medium -pix_fmt yuv420p -tag:v avc1 -g 50";
    const std::string timing = "-fps_mode:v vfr -enc_time_base:v -1";
    json declared = cropSource(1920, 1080);
    // A bit rate declared on the stream makes the scan needless, so both sources that have one
    // expect scanned to be false.
    declared["streams"][0]["bit_rate"] = "8000000";
    json proRes = cropSource(1920, 1080, "prores");
    proRes["streams"][0]["bit_rate"] = "8000000";
    proRes["streams"][0]["profile"] = "HQ";
    json interlaced = cropSource(1000, 1000, "av1");
    // This marks the frames as interlaced, top field first, which brings in the bwdif filter and
    // its notice.
    interlaced["streams"][0]["field_order"] = "tt";
    interlaced["streams"][1] = {
        {"index", 1}, {"codec_type", "audio"}, {"codec_name", "opus"}, {"channels", 2}, {"sample_rate", "37800"}};
    interlaced["streams"].push_back({{"index", 2}, {"codec_type", "subtitle"}, {"codec_name", "webvtt"}});
    interlaced["streams"].push_back({{"index", 3}, {"codec_type", "subtitle"}, {"codec_name", "dvd_subtitle"}});
    const std::string twoPackets =
        "pts_time=0.000000|duration_time=0.040000|size=1000\npts_time=0.040000|duration_time=0.040000|size=1000\n";
    struct Case {
        const char* name;
        const char* sourceName;
        json source;
        Rect crop;
        std::string packets;
        bool scanned;
        std::string arguments;
        Words notices;
    };
    // The target is the source's rate times the share of the picture kept: 8,000,000 × 0.5 × 0.5
    // is 2,000,000. A quarter of the scanned 200,000 is 50,000, which is raised to 100,000. ProRes
    // takes no rate, and where the scan finds nothing, -crf 26 stands in. The second crop filter
    // rounds odd sides down, 1921 × 1081 to 1920 × 1080, as 4:2:0 H.264 needs even ones. The
    // libdav1d option stands before -i because ffmpeg applies it to the input that follows.
    const Case cases[] = {
        {"a quarter of a declared 8 Mb/s",
         "clip.mp4",
         declared,
         {0.25, 0.25, 0.5, 0.5},
         "",
         false,
         "-i SOURCE -map 0:0 -map 0:1 -c:a:0 copy -vf crop=960:540:480:270,crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 " +
             timing + " " + x264 + " -movflags +faststart -b:v 2000000",
         {}},
        {"ProRes keeps its own rate",
         "clip.mov",
         proRes,
         {0.25, 0.25, 0.5, 0.5},
         "",
         false,
         "-i SOURCE -map 0:0 -map 0:1 -c:a:0 copy -vf crop=960:540:480:270,crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 " +
             timing + " -c:v prores_ks -profile:v hq -pix_fmt yuv422p10le -movflags +faststart",
         {}},
        {"scanned, raised to the floor",
         "clip.mkv",
         cropSource(1000, 1000),
         {0, 0, 0.5, 0.5},
         twoPackets,
         true,
         "-i SOURCE -map 0:0 -map 0:1 -c:a:0 copy -vf crop=500:500:0:0,crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 " + timing +
             " -c:v libx264 -preset medium -pix_fmt yuv420p -g 50 -b:v 100000",
         {}},
        {"no estimate: a quality instead",
         "clip.mkv",
         cropSource(1000, 1000),
         {0, 0, 0.5, 0.5},
         "",
         true,
         "-i SOURCE -map 0:0 -map 0:1 -c:a:0 copy -vf crop=500:500:0:0,crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 " + timing +
             " -c:v libx264 -preset medium -pix_fmt yuv420p -g 50 -crf 26",
         {}},
        {"the whole odd frame into MP4",
         "clip.m4v",
         cropSource(1921, 1081),
         {0, 0, 1, 1},
         twoPackets,
         true,
         "-i SOURCE -map 0:0 -map 0:1 -c:a:0 copy -vf crop=1921:1081:0:0,crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 " +
             timing + " " + x264 + " -movflags +faststart -b:v 200000",
         {}},
        {"interlaced AV1 with resampled audio and subtitles",
         "clip.webm",
         interlaced,
         {0.5, 0.5, 0.5, 0.5},
         twoPackets,
         true,
         "-c:v libdav1d -i SOURCE -map 0:0 -map 0:1 -c:a:0 aac -b:a:0 256k -filter:a:0 " + resamplerFilter(44100) +
             " -map 0:2 -c:s:0 mov_text -vf bwdif=mode=send_frame:parity=auto:deint=interlaced,crop=500:500:500:500,"
             "crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 " +
             timing + " " + x264 + " -movflags +faststart -b:v 100000",
         {"The interlaced video was deinterlaced, as H.264 and HEVC files play back progressively.",
          "1 image-based subtitle track can’t be stored in MP4 and was left out."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelpers fake;
        TempDir workspace;
        fake.setSource(c.source);
        fake.setPackets(c.packets);
        MediaToolJob job =
            test::makeJob(ToolKind::cropVideo, workspace / c.sourceName, workspace.path(), fake.runner());
        job.options.crop = c.crop;

        const auto failure = test::failureOf([&] { job.run(); });

        ASSERT_FALSE(failure) << failure->errorDescription();
        const auto calls = fake.calls();
        // A crop takes a single ffmpeg run; the packet scan is recorded among the probes instead.
        ASSERT_EQ(calls.size(), 1u);
        std::string arguments = test::joined(calls[0]);
        // The workspace's path is not known in advance, so a fixed word replaces the source and
        // the output path is added to the expected text.
        arguments.replace(arguments.find(job.source.string()), job.source.string().size(), "SOURCE");
        EXPECT_EQ(arguments, c.arguments + " " + job.output.string());
        EXPECT_EQ(job.notices, c.notices);
        const Words scan = {"-v",
                            "error",
                            "-select_streams",
                            "v:0",
                            "-show_packets",
                            "-show_entries",
                            "packet=pts_time,duration_time,size",
                            "-of",
                            "compact=p=0:nk=0",
                            job.source.string()};
        const auto probes = fake.probes();
        // Only a call with exactly these words counts, so other ffprobe calls don't disturb the
        // result, and a scan made twice fails.
        EXPECT_EQ(std::count(probes.begin(), probes.end(), scan), c.scanned ? 1 : 0);
    }
}

TEST(CropVideo, Arguments) { checkCropArguments(); }
TEST(CropVideo, ArgumentsUnderADecimalComma) { test::underDecimalComma(checkCropArguments); }

TEST(CropVideo, RefusesBeforeRunningAnything) {
    // One fake serves both rows, so the check after the loop covers them together.
    FakeHelpers fake;
    TempDir workspace;
    fake.setSource(cropSource(320, 180));
    const std::tuple<const char*, Rect, std::string> cases[] = {
        {"outside", Rect{0.6, 0, 0.5, 1}, kOutside},
        {"too small", Rect{0, 0, 0.005, 1}, kTooSmall},
    };
    for (const auto& [name, crop, message] : cases) {
        SCOPED_TRACE(name);
        MediaToolJob job = test::makeJob(ToolKind::cropVideo, workspace / "clip.mp4", workspace.path(), fake.runner());
        job.options.crop = crop;
        EXPECT_EQ(test::failureOf([&] { job.run(); })->message(), message);
    }
    EXPECT_TRUE(fake.calls().empty());
}

TEST(CropVideo, TheWholeFrameInTheSameContainerIsCopied) {
    test::PercentFolder folder;
    const fs::path source = test::makeClip(
        folder / "clip.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=1", "-c:v", "libx264", "-preset", "ultrafast"});
    MediaToolJob job = test::makeJob(ToolKind::cropVideo, source, folder.workspace());
    FakeHelpers fake;
    job.runner = fake.runner();
    double reached = 0;
    job.progress = ProgressScope([&reached](double value) { reached = value; });
    job.run();

    EXPECT_EQ(test::readFile(job.output), test::readFile(source));
    // This is the last value reported, so a plain copy has to bring its progress to the end too.
    EXPECT_EQ(reached, 1);
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_TRUE(fake.probes().empty());
}

TEST(CropVideo, RealCropsInDisplayOrientation) {
    test::PercentFolder folder;
    const fs::path landscape = test::makeClip(
        folder / "clip.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-f", "lavfi", "-i",
                              "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
    // ffmpeg applies a rotation tag when it decodes, but ignores one given
    // for an encode: the tag goes on in a stream copy.
    const fs::path rotated = test::makeClip(folder / "rotated.mp4",
                                            {"-i", landscape.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    const fs::path odd = test::makeClip(
        folder / "odd.webm", {"-f", "lavfi", "-i", "testsrc=size=321x181:rate=25:duration=2", "-c:v", "libvpx-vp9",
                              "-deadline", "realtime", "-cpu-used", "8", "-pix_fmt", "yuv420p"});
    struct Case {
        fs::path source;
        Rect crop;
        std::int64_t width, height;
        bool audio;
    };
    // The sizes are those of the picture as shown. With the 90-degree tag the 320 × 180 clip
    // becomes 180 × 320, so its left half is 90 × 320. The odd 321 × 181 frame loses a column and
    // a row on its way to H.264.
    const Case cases[] = {
        {landscape, {0.25, 0.25, 0.5, 0.5}, 160, 90, true},
        // The left half of the upright, portrait picture.
        {rotated, {0, 0, 0.5, 1}, 90, 320, true},
        {odd, {0, 0, 1, 1}, 320, 180, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string());
        MediaToolJob job = test::makeJob(ToolKind::cropVideo, c.source, folder.workspace());
        job.options.crop = c.crop;
        job.run();

        EXPECT_EQ(job.output.extension(), ".mp4");
        const nlohmann::json probe = test::probeJson(job.output);
        const MediaDetails details = MediaDetails::parse(probe);
        EXPECT_EQ(details.width, c.width);
        EXPECT_EQ(details.height, c.height);
        // The rotation must be applied to the pixels and not carried over as a tag: a picture
        // stored on its side would be 320 wide here, not 90.
        EXPECT_EQ(MediaProbe(probe).firstVideoStream()->width, c.width) << "stored upright";
        EXPECT_EQ(details.hasAudio, c.audio);
        // The tolerance is a little over one frame, which lasts 0.04 s at this rate.
        EXPECT_NEAR(details.duration, 2, 0.05);
    }
}

}  // namespace
}  // namespace tamarindle

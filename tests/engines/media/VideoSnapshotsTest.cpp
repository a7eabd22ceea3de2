/*
 * Tests the snapshots tool against fake helpers, where the exact ffmpeg command lines are
 * compared, and against clips made on the spot, where the saved PNGs are read back. The fake runs
 * feed the tool a ten-second probe result from snapshotSource. Where a real image has to name its
 * frame, the clip's brightness grows by a fixed step per frame, so the luma tells which one it is.
 * An image's number is the place of its time in job.options.times, not its place in the video.
 */
#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/MediaDetails.h"
#include "core/NumberFormat.h"
#include "engines/media/HDRToneMap.h"
#include "tests/engines/media/MediaTestSupport.h"

// The colour matrix of the scale filter, and the snapshots tool.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeHelpers;
using test::TempDir;
using Words = std::vector<std::string>;

// A declared colour space goes before the size, so smpte170m stays bt601 at 1920x1080. Without
// one, a width of 1280 or a height of 720 is enough for bt709: 1280x540 gets it by its width,
// 960x720 by its height, while 1279x719 misses both and gets bt601.
void checkScaleColorMatrix() {
    struct Case {
        std::string colorSpace;
        std::int64_t width, height;
        std::string matrix;
    };
    const Case cases[] = {
        {"bt709", 640, 480, "bt709"},      {"smpte170m", 1920, 1080, "bt601"},
        {"bt470bg", 720, 576, "bt601"},    {"bt2020nc", 3840, 2160, "bt2020"},
        {"bt2020c", 3840, 2160, "bt2020"}, {"smpte240m", 1920, 1035, "smpte240m"},
        {"fcc", 640, 480, "fcc"},          {"", 1920, 1080, "bt709"},
        {"", 1280, 540, "bt709"},          {"", 960, 720, "bt709"},
        {"", 1279, 719, "bt601"},          {"gbr", 640, 480, "bt601"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colorSpace + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        MediaStream stream;
        stream.colorSpace = c.colorSpace;
        stream.width = c.width;
        stream.height = c.height;
        EXPECT_EQ(scaleColorMatrix(stream), c.matrix);
    }
}

TEST(ScaleColorMatrix, DeclaredElseBySize) { checkScaleColorMatrix(); }

// The one video stream has index 0, which the expected -map 0:0 refers to. The patch overwrites
// index, type and frame rate, but the codec is filled in only where absent, so the AV1 case keeps
// its own. The duration limits the accepted times: 9.9996 passes, 10 is refused.
json snapshotSource(json video) {
    video.merge_patch({{"index", 0}, {"codec_type", "video"}, {"avg_frame_rate", "25/1"}});
    if (!video.contains("codec_name")) video["codec_name"] = "h264";
    return {{"format", {{"duration", "10.000000"}}}, {"streams", {video}}};
}

// Ends each expected chain. setsar=1 declares square pixels after any widening, and setparams
// merely labels the frames as full-range sRGB; the filters before it have done the conversion.
const std::string kSquareSRGB =
    "setsar=1,setparams=color_primaries=bt709:color_trc=iec61966-2-1:colorspace=gbr:range=pc";

// The filter chain for each kind of stream, and the images' names.
void checkSnapshotArguments() {
    const std::string hdrNotice = "The HDR video was tone-mapped to standard dynamic range for the PNG images.";
    // The expected HLG chain comes from the tone map's own builder, so that case checks its place
    // in the command and the notice, not the curve.
    TempDir tables;
    const auto toneMap = makeHDRToneMapFilter("arib-std-b67", "tv", tables.path(), false);
    std::string hlgChain;
    for (const std::string& filter : toneMap) hlgChain += filter + ",";
    struct Case {
        const char* name;
        json video;
        std::vector<double> times;
        std::string decoder;  // before the input seek
        std::string filters;
        Words seeks;
        Words images;
        Words notices;
    };
    // The times also probe the number formatting: -0.0 must lose its sign, and 9.9996 keeps six
    // decimals in the seek but rounds to 10.000 in the file name. The 8:9 row is widened to
    // trunc(720*8/9+0.5) = 640 with its height kept, a step that 1:1 does not add. yuvj420p means
    // full range without a color_range entry.
    const Case cases[] = {
        {"HD with no colour space",
         {{"width", 1920}, {"height", 1080}, {"pix_fmt", "yuv420p"}, {"color_range", "tv"}},
         {1.0, 0.5, -0.0},
         "",
         "scale=in_color_matrix=bt709:in_range=limited:flags=lanczos+accurate_rnd+full_chroma_int,format=rgb24," +
             kSquareSRGB,
         {"1.000000", "0.500000", "0.000000"},
         {"Frame 001 - 1.000s.png", "Frame 002 - 0.500s.png", "Frame 003 - 0.000s.png"},
         {}},
        {"full-range JPEG levels",
         {{"width", 640}, {"height", 480}, {"pix_fmt", "yuvj420p"}},
         {9.9996},
         "",
         "scale=in_color_matrix=bt601:in_range=full:flags=lanczos+accurate_rnd+full_chroma_int,format=rgb24," +
             kSquareSRGB,
         {"9.999600"},
         {"Frame 001 - 10.000s.png"},
         {}},
        {"anamorphic and interlaced",
         {{"width", 720}, {"height", 480}, {"sample_aspect_ratio", "8:9"}, {"field_order", "bb"}},
         {2},
         "",
         "bwdif=mode=send_frame:parity=auto:deint=interlaced,scale=in_color_matrix=bt601:in_range=limited:"
         "flags=lanczos+accurate_rnd+full_chroma_int,format=rgb24,scale=w='trunc(iw*sar+0.5)':h=ih:flags=lanczos," +
             kSquareSRGB,
         {"2.000000"},
         {"Frame 001 - 2.000s.png"},
         {}},
        {"square pixels declared as 1:1",
         {{"width", 720}, {"height", 480}, {"sample_aspect_ratio", "1:1"}, {"color_space", "smpte170m"}},
         {2},
         "",
         "scale=in_color_matrix=bt601:in_range=limited:flags=lanczos+accurate_rnd+full_chroma_int,format=rgb24," +
             kSquareSRGB,
         {"2.000000"},
         {"Frame 001 - 2.000s.png"},
         {}},
        {"HLG AV1",
         {{"codec_name", "av1"},
          {"width", 3840},
          {"height", 2160},
          {"pix_fmt", "yuv420p10le"},
          {"color_transfer", "arib-std-b67"},
          {"color_space", "bt2020nc"}},
         {1, 2},
         "-c:v libdav1d ",
         hlgChain + kSquareSRGB,
         {"1.000000", "2.000000"},
         {"Frame 001 - 1.000s.png", "Frame 002 - 2.000s.png"},
         {hdrNotice}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New helpers for each row, so that calls() holds this row's commands alone.
        FakeHelpers fake;
        TempDir workspace;
        fake.setSource(snapshotSource(c.video));
        MediaToolJob job =
            test::makeJob(ToolKind::videoSnapshots, workspace / "clip.mp4", workspace.path(), fake.runner());
        job.options.times = c.times;

        const auto failure = test::failureOf([&] { job.run(); });

        ASSERT_FALSE(failure) << failure->errorDescription();
        EXPECT_EQ(job.notices, c.notices);
        const auto calls = fake.calls();
        ASSERT_EQ(calls.size(), c.images.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // Options before -i apply to the input, so both the decoder and the seek must stand
            // there. With -update 1 ffmpeg takes the output name as it is, not as a numbered
            // pattern.
            EXPECT_EQ(test::joined(calls[i]), c.decoder + "-ss " + c.seeks[i] + " -i " + job.source.string() +
                                                  " -map 0:0 -vf " + c.filters + " -update 1 -frames:v 1 " +
                                                  (job.output / c.images[i]).string());
            EXPECT_TRUE(fs::exists(job.output / c.images[i]));
        }
    }
}

TEST(VideoSnapshots, Arguments) { checkSnapshotArguments(); }
// Repeats both tables in a locale that writes decimals with a comma: a seek of 0,500000 or a name
// with 0,500s would fail the comparisons.
TEST(VideoSnapshots, ArgumentsUnderADecimalComma) {
    test::underDecimalComma([] {
        checkScaleColorMatrix();
        checkSnapshotArguments();
    });
}

TEST(VideoSnapshots, RefusesTimesOutsideTheVideo) {
    FakeHelpers fake;
    TempDir workspace;
    fake.setSource(snapshotSource({{"width", 320}, {"height", 180}}));
    // No time at all; the duration itself, as the end is excluded; a negative time behind a valid
    // one, which must refuse the whole run; and NaN and infinity. NaN needs care in a range check,
    // since < and > are both false for it.
    const std::vector<double> cases[] = {{}, {10}, {1, -0.001}, {NAN}, {INFINITY}};
    for (const auto& times : cases) {
        SCOPED_TRACE(times.size());
        MediaToolJob job =
            test::makeJob(ToolKind::videoSnapshots, workspace / "clip.mp4", workspace.path(), fake.runner());
        job.options.times = times;
        EXPECT_EQ(test::failureOf([&] { job.run(); })->message(), "Select a frame within the video’s duration.");
        EXPECT_FALSE(fs::exists(job.output));
    }
    // One fake serves the whole loop, so this covers all the refusals: they come before any image
    // is attempted.
    EXPECT_TRUE(fake.calls().empty());
}

TEST(VideoSnapshots, AnExistingOutputFolderFailsBeforeAnyImage) {
    FakeHelpers fake;
    TempDir workspace;
    fake.setSource(snapshotSource({{"width", 320}, {"height", 180}}));
    MediaToolJob job = test::makeJob(ToolKind::videoSnapshots, workspace / "clip.mp4", workspace.path(), fake.runner());
    job.options.times = {1};
    fs::create_directory(job.output);

    const auto failure = test::failureOf([&] { job.run(); });

    ASSERT_TRUE(failure);
    // Missing details become an empty string, in which the search finds nothing, so their absence
    // fails the check too.
    EXPECT_NE(failure->details().value_or("").find("(POSIX " + formatInteger(EEXIST) + ")"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(job.output));
    EXPECT_TRUE(fake.calls().empty());
}

TEST(VideoSnapshots, RealImagesShowTheFrameAtEachTime) {
    test::PercentFolder folder;
    // Frame n has luma 2n; the last of 4 s at 25 fps is frame 99.
    const fs::path ramp = test::makeLumaRamp(folder / "ramp.mp4", 25, 4, 2, false);
    MediaToolJob job = test::makeJob(ToolKind::videoSnapshots, ramp, folder.workspace());
    // 3.99 s is inside the duration and so accepted, yet later than the start of frame 99 at 99/25
    // = 3.96 s.
    const double last = job.probe.duration - 0.01;
    job.options.times = {1.0, 0.5, last};
    job.run();

    // No frame starts after 3.99 s: the last image comes from the end of
    // the file.
    const std::pair<std::string, double> images[] = {
        {"Frame 001 - 1.000s.png", 25}, {"Frame 002 - 0.500s.png", 12.5}, {"Frame 003 - 3.990s.png", 99}};
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(job.output)) found.push_back(entry.path().filename());
    EXPECT_EQ(found.size(), std::size(images));
    for (const auto& [name, frame] : images) {
        SCOPED_TRACE(name);
        const MediaStream image = *test::probeOf(job.output / name).firstVideoStream();
        EXPECT_EQ(image.codec, "png");
        EXPECT_EQ(image.pixelFormat, "rgb24");
        // The grey, read back as luma, names the frame.
        const std::vector<double> luma = test::lumaOfFrames(job.output / name);
        ASSERT_EQ(luma.size(), 1u);
        // 0.5 s falls between frame 12 at 0.48 s and frame 13 at 0.52 s, hence 12.5. The tolerance
        // of 1 admits either, and the rounding of the trip through RGB.
        EXPECT_NEAR(luma[0] / 2, frame, 1);
    }
}

// A file cut short with its index kept promises its whole length: a time in
// the part that is there saves its frame, one beyond is named alone and the
// others are saved; with no frame at all the run fails by that time.
TEST(VideoSnapshots, AFileCutShortSavesWhatIsThereAndNamesATimeBeyond) {
    // faststart puts the index ahead of the picture data, so the first half of the bytes keeps it.
    // After the cut the frames at 0.5 and 1 s can still be decoded, the one at 3.5 s cannot.
    test::PercentFolder folder;
    const fs::path whole =
        test::makeClip(folder / "whole.mp4", {"-f", "lavfi", "-i",
                                              "color=size=160x120:rate=25:duration=4,format=yuv420p,"
                                              "geq=lum=N*2:cb=128:cr=128",
                                              "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-g", "25",
                                              "-movflags", "+faststart"});
    const fs::path cut = folder / "cut.mp4";
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) / 2);

    MediaToolJob job = test::makeJob(ToolKind::videoSnapshots, cut, folder.workspace());
    // The length comes from the index and is still 4 s, so 3.5 s passes the range check and the
    // gap shows only when the frame is read.
    EXPECT_DOUBLE_EQ(job.probe.duration, 4);
    job.options.times = {0.5};
    job.run();
    const std::vector<double> luma = test::lumaOfFrames(job.output / "Frame 001 - 0.500s.png");
    ASSERT_EQ(luma.size(), 1u);
    EXPECT_NEAR(luma[0] / 2, 12.5, 1);

    MediaToolJob beyond = test::makeJob(ToolKind::videoSnapshots, cut, folder.workspace());
    // The missing time sits in the middle to show that the run goes on after it and that the
    // numbers are not closed up: the third image stays Frame 003.
    beyond.options.times = {0.5, 3.5, 1};
    beyond.run();
    EXPECT_EQ(beyond.notices, std::vector<std::string>{"No frame could be read at 3.500 s."});
    EXPECT_TRUE(fs::exists(beyond.output / "Frame 001 - 0.500s.png"));
    EXPECT_FALSE(fs::exists(beyond.output / "Frame 002 - 3.500s.png"));
    EXPECT_TRUE(fs::exists(beyond.output / "Frame 003 - 1.000s.png"));

    // With nothing saved, the sentence that was a notice above becomes the failure's message.
    MediaToolJob only = test::makeJob(ToolKind::videoSnapshots, cut, folder.workspace());
    only.options.times = {3.5};
    const auto failure = test::failureOf([&] { only.run(); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "No frame could be read at 3.500 s.");
}

// The editor refuses a time whose frame is chosen already, and counts the
// frame of a time as MediaDetails::frameAtSeek does: the image of each time
// is that frame, the first at or after the time on the stream's clock.
TEST(VideoSnapshots, EachImageIsTheFrameTheEditorCountsForItsTime) {
    test::PercentFolder folder;
    // Frame n has luma 16 + 4n, losslessly coded.
    const auto ramp = [&](const std::string& name, const std::string& rate) {
        return test::makeClip(folder / name, {"-f", "lavfi", "-i",
                                              "color=size=160x120:rate=" + rate +
                                                  ":duration=1.5,format=yuv420p,geq=lum=16+4*N:cb=128:cr=128",
                                              "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"});
    };
    const fs::path thirty = ramp("30.mp4", "30");
    const fs::path ntsc = ramp("29.97.mp4", "30000/1001");
    // Matroska stamps frames to the millisecond: frame 2 at 67 ms.
    const fs::path matroska = test::makeClip(folder / "30.mkv", {"-i", thirty.string(), "-c", "copy"});
    // The picture starts 0.1 s after the sound, where seeks count from.
    const fs::path late =
        test::makeClip(folder / "late.mp4", {"-f", "lavfi", "-i", "sine=duration=1.5", "-itsoffset", "0.1", "-i",
                                             thirty.string(), "-map", "0:a", "-map", "1:v", "-c:v", "copy", "-c:a",
                                             "aac"});
    struct Case {
        fs::path clip;
        std::vector<std::pair<double, std::int64_t>> frames;
    };
    // At 30 fps frame 31 starts at 1.0333 s, so 1.003 gives 31 and 1.034 gives 32. At 30000/1001
    // frame 30 starts at 1.001 s and half a tick of 1/30000 s is 0.0000167 s: 1.001016 is still
    // 30, 1.001017 is 31. In the late clip frame n starts at 0.1 + n/30, so 1.000 is frame 27.
    // Matroska's coarser ticks keep 1.00004 at frame 30, where the MP4 gives 31.
    const Case cases[] = {
        // A time within half a tick (1/15360 s) after a frame is that frame.
        {thirty,
         {{1.000, 30}, {1.003, 31}, {1.033, 31}, {31 / 30.0, 31}, {1.034, 32}, {1.00003, 30}, {1.00004, 31}}},
        {ntsc, {{1.000, 30}, {1.001, 30}, {1.001016, 30}, {1.001017, 31}, {1.002, 31}, {1.034, 31}, {1.035, 32}}},
        {matroska, {{0.067, 2}, {1.033, 31}, {1.034, 32}, {1.00004, 30}}},
        {late, {{0.1, 0}, {0.101, 1}, {1.000, 27}, {1.103, 31}, {1.134, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip.filename().string());
        MediaToolJob job = test::makeJob(ToolKind::videoSnapshots, c.clip, folder.workspace());
        const MediaDetails details = MediaDetails::parse(job.json);
        job.options.times.clear();
        for (const auto& [time, frame] : c.frames) job.options.times.push_back(time);
        job.run();

        // pictures keeps the first image's bytes for a frame, distinct the different contents
        // seen. Two frames with the same bytes would leave distinct the smaller of the two.
        std::map<std::int64_t, std::string> pictures;
        std::set<std::string> distinct;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const auto [time, frame] = c.frames[i];
            SCOPED_TRACE(formatFixed(time, 6));
            EXPECT_EQ(details.frameAtSeek(time), frame);
            // The number keeps names apart where the rounded time does not: 1.000, 1.00003 and
            // 1.00004 all read 1.000s, as Frame 001, 006 and 007.
            const fs::path image = job.output / ("Frame " + formatInteger(std::int64_t(i + 1), 3) + " - " +
                                                 formatFixed(time, 3) + "s.png");
            ASSERT_TRUE(fs::exists(image)) << image;
            const std::vector<double> luma = test::lumaOfFrames(image);
            ASSERT_EQ(luma.size(), 1u);
            // Undoes the ramp: a luma of 140 gives (140 - 16) / 4 = 31.
            EXPECT_EQ(std::lround((luma[0] - 16) / 4), frame);
            // The same frame is the same picture, to the byte, and another
            // frame another picture.
            const std::string bytes = test::readFile(image);
            const auto [same, added] = pictures.emplace(frame, bytes);
            if (!added) EXPECT_TRUE(same->second == bytes);
            distinct.insert(bytes);
        }
        EXPECT_EQ(distinct.size(), pictures.size());
    }
}

TEST(VideoSnapshots, RealImagesHaveSquarePixelsUpright) {
    test::PercentFolder folder;
    const fs::path anamorphic =
        test::makeClip(folder / "dvd.mp4", {"-f", "lavfi", "-i", "testsrc2=size=720x480:rate=25:duration=1", "-vf",
                                            "setsar=8/9", "-c:v", "libx264", "-preset", "ultrafast"});
    const fs::path landscape = test::makeClip(
        folder / "wide.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v", "libx264", "-preset", "ultrafast"});
    // The tag goes on in a stream copy: ffmpeg ignores it on an encode.
    const fs::path rotated =
        test::makeClip(folder / "phone.mp4", {"-i", landscape.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    // Sizes as seen, not as stored: 720 * 8/9 = 640 at the same height, and a quarter turn makes
    // 120x160 of 160x120.
    const std::tuple<fs::path, std::int64_t, std::int64_t> cases[] = {{anamorphic, 640, 480}, {rotated, 120, 160}};
    for (const auto& [source, width, height] : cases) {
        SCOPED_TRACE(source.filename().string());
        MediaToolJob job = test::makeJob(ToolKind::videoSnapshots, source, folder.workspace());
        job.options.times = {0.5};
        job.run();
        const MediaStream image = *test::probeOf(job.output / "Frame 001 - 0.500s.png").firstVideoStream();
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
    }
}

}  // namespace
}  // namespace tamarindle

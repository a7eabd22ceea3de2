/*
 * Tests turning a sound recording into a video that shows a still cover. The first group covers
 * the frame itself: where the cover is placed, which sizes are refused, how it is drawn and what
 * happens if it changes during reading. The second feeds made-up probe results to a job with fake
 * helpers and compares the complete command line, then checks which inputs are refused before any
 * command runs. The last runs the real tools and measures the finished videos. The fake runs pin
 * the exact text, while the real ones show that such commands produce the right length, codecs,
 * picture and tags.
 */
#include <algorithm>
#include <array>
#include <cstdio>

#include <gtest/gtest.h>

#include "engines/image/ImageEngine.h"
#include "engines/media/CoverVideoRenderer.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/ImageTools.h"

// The audio-to-video tool: the cover frame, the command line, and real
// recordings turned into videos.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeHelpers;
using test::mustRun;
using test::quoted;
using test::TempDir;
using Words = std::vector<std::string>;

const std::string kDimensions = "Choose even video dimensions between 2 and 8192 pixels.";
const std::string kNothingToShow = "Choose a local cover image and a recording with audio.";

// The colour of one pixel of an 8-bit RGB frame.
std::array<int, 3> pixel(const image::Bitmap& frame, std::uint32_t x, std::uint32_t y) {
    // Needs x and y inside the frame and at least three bytes per pixel. Widening x first keeps
    // the offset from being computed in 32 bits.
    const std::uint8_t* p = frame.row(y) + std::size_t{x} * frame.bytesPerPixel();
    return {p[0], p[1], p[2]};
}

TEST(CoverVideoRenderer, Placement) {
    using CoverVideoRenderer::Placement;
    struct Case {
        std::uint32_t imageWidth, imageHeight, frameWidth, frameHeight;
        Placement placed;
    };
    // The cover is scaled by the smaller of the two side ratios, up or down, and centred. 400 ×
    // 300 into 1080 × 1920 has ratios 2.7 and 6.4, so it becomes 1080 × 810 with (1920 − 810) / 2
    // = 555 above it. The sliver's scale is 2 / 5000, which would round its width to nothing; it
    // is raised to 1, and the offset (4 − 1) / 2 rounds down to 1.
    const Case cases[] = {
        {3000, 3000, 1920, 1080, {420, 0, 1080, 1080}},
        {400, 300, 1080, 1920, {0, 555, 1080, 810}},
        {400, 300, 1920, 1080, {240, 0, 1440, 1080}},
        {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        // A sliver keeps one pixel.
        {1, 5000, 4, 2, {1, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.imageWidth) + "x" + std::to_string(c.imageHeight) + " into " +
                     std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight));
        EXPECT_EQ(CoverVideoRenderer::placement(c.imageWidth, c.imageHeight, c.frameWidth, c.frameHeight), c.placed);
    }
}

TEST(CoverVideoRenderer, FrameSizes) {
    TempDir dir;
    const fs::path cover = dir / "cover.png";
    mustRun("convert -size 4x3 xc:orange " + quoted(cover));
    // Sizes are signed, so a negative one reaches the check as it was given. 8194 is even and just
    // past the limit, which separates the range rule from the rule against odd numbers.
    const std::pair<std::int64_t, std::int64_t> refused[] = {{1921, 1080}, {8194, 1080}, {1080, 0},
                                                            {0, 0},       {-2, 2},      {2, 8193}};
    for (const auto& [width, height] : refused) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const auto failure = test::failureOf([&] { CoverVideoRenderer::render(cover, width, height); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::invalid);
        EXPECT_EQ(failure->message(), kDimensions);
    }
    // A sliver of a cover keeps the drawing small on the largest frame.
    const fs::path sliver = dir / "sliver.png";
    mustRun("convert -size 1x512 xc:orange " + quoted(sliver));
    // Both ends of the allowed range. On the largest frame the 1 × 512 cover grows 16 times to 16
    // × 8192; on the smallest its width would fall below a pixel and is held at one.
    for (const auto& [width, height] : {std::pair<std::int64_t, std::int64_t>{2, 2}, {8192, 8192}}) {
        const image::Bitmap frame = CoverVideoRenderer::render(sliver, width, height);
        EXPECT_EQ(frame.width(), std::uint32_t(width));
        EXPECT_EQ(frame.height(), std::uint32_t(height));
    }

    const fs::path text = dir.write("notes.png", "not a picture");
    EXPECT_EQ(test::failureOf([&] { CoverVideoRenderer::render(text, 64, 36); })->message(),
              "This image is damaged or isn’t in a format Tamarindle can read.");
}

TEST(CoverVideoRenderer, DrawsTheCoverUprightOnBlack) {
    TempDir dir;
    // Stored 40×20, red above blue, shown turned a quarter clockwise: upright
    // it is 20×40, blue on the left and red on the right.
    const fs::path turned = dir / "turned.jpg";
    mustRun("convert -size 40x10 xc:red -size 40x10 xc:blue -append " + quoted(turned));
    // The # makes exiftool take 6 as the raw tag value instead of a description. The pixels stay
    // as stored, so the renderer has to do the turning.
    mustRun("exiftool -overwrite_original -Orientation#=6 " + quoted(turned));
    // 40 × 80 is exactly twice the upright 20 × 40, so there are no bars, and the colours meet at
    // column 20. The samples at 5 and 35 lie well away from that edge, and the loose thresholds
    // allow for JPEG losses.
    const image::Bitmap upright = CoverVideoRenderer::render(turned, 40, 80);
    EXPECT_EQ(upright.bytesPerPixel(), 3u);
    const auto left = pixel(upright, 5, 40);
    const auto right = pixel(upright, 35, 40);
    EXPECT_TRUE(left[2] > 200 && left[0] < 60) << left[0] << " " << left[1] << " " << left[2];
    EXPECT_TRUE(right[0] > 200 && right[2] < 60) << right[0] << " " << right[1] << " " << right[2];

    // Transparent parts of a cover show the black frame.
    const fs::path clear = dir / "clear.png";
    mustRun("convert -size 20x20 xc:none -fill white -draw 'rectangle 0,0 9,19' PNG32:" + quoted(clear));
    // The 20 × 20 cover lands at columns 10 to 29. Columns 10 to 19 are its white half and 20 to
    // 29 its transparent half, so the samples hit, in order, a bar, white, transparency and the
    // other bar.
    const image::Bitmap framed = CoverVideoRenderer::render(clear, 40, 20);
    EXPECT_EQ(pixel(framed, 5, 10), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(pixel(framed, 12, 10), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(framed, 25, 10), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(pixel(framed, 35, 10), (std::array<int, 3>{0, 0, 0}));
}

TEST(CoverVideoRenderer, ACoverChangedWhileReadIsNotUsed) {
    TempDir dir;
    const fs::path cover = dir / "cover.png";
    mustRun("convert -size 4x3 xc:orange " + quoted(cover));
    const fs::path other = dir / "other.png";
    mustRun("convert -size 4x3 xc:orange " + quoted(other));
    // Two ways a file can change: the same file grows by one byte, or another file takes over its
    // name. The replacement is drawn by the same command, so the picture alone would not give the
    // change away.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"written to",
         [&] {
             std::FILE* file = std::fopen(cover.c_str(), "ab");
             std::fputc(0, file);
             std::fclose(file);
         }},
        {"replaced", [&] { fs::rename(other, cover); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Stands in for the renderer: it draws the real frame first and changes the file before
        // returning. The rendering itself succeeds, so only a comparison of the file before and
        // after can notice.
        const auto changing = [&](const fs::path& path, std::int64_t width, std::int64_t height) {
            image::Bitmap frame = CoverVideoRenderer::render(path, width, height);
            change();
            return frame;
        };
        const auto failure = test::failureOf([&] { CoverVideoRenderer::renderUnchanged(cover, 64, 36, changing); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::changedSource);
    }
    // With nothing interfering, the same cover is accepted, so the failures above come from the
    // change and not from the file.
    EXPECT_EQ(CoverVideoRenderer::renderUnchanged(cover, 64, 36).width(), 64u);
}

// Imitates ffprobe's JSON, in which durations are strings. The duration given here is the
// container's; the stream carries its own, so a test can make the two disagree.
json recording(const json& audio, const std::string& duration = "10.000000", const json& formatTags = json::object()) {
    return {{"format", {{"duration", duration}, {"tags", formatTags}}}, {"streams", {audio}}};
}

json audioStream(const std::string& codec, const json& extra = json::object()) {
    // The defaults describe ten seconds of 44.1 kHz stereo. Fields in extra replace those of the
    // same name and add new ones.
    json stream = {{"index", 0},           {"codec_type", "audio"}, {"codec_name", codec},
                   {"sample_rate", "44100"}, {"channels", 2},         {"duration", "10.000000"}};
    stream.update(extra);
    return stream;
}

// A plain function so that two tests can share it, the second under a decimal comma: the expected
// numbers must keep their points there too. It has to return void, because the ASSERT macros leave
// it with a bare return.
void checkAudioToVideoArguments() {
    TempDir covers;
    const fs::path cover = covers / "cover.png";
    mustRun("convert -size 40x30 xc:orange " + quoted(cover));
    // Input 1 is the recording, so tags and chapters come from there and not from the picture. The
    // vfr mode keeps the uneven frame times that the filter chain produces; a constant rate would
    // fill the gaps with repeated frames.
    const std::string video = "-c:v libx264 -preset medium -pix_fmt yuv420p -tag:v avc1 -crf 26 -g 2 -fps_mode:v vfr "
                              "-map_metadata 1 -map_chapters 1";
    // One picture is looped at 1000 ticks of 1/30000 s, or 30 frames a second, and select keeps
    // one frame in 30 plus those from tail onwards. For 10 s the tail is 10 − 1/30 − 0.0005 =
    // 9.966167, which lets frame 299 at 9.966667 through; trim cuts frame 300. The kept frames are
    // those at 0 to 9 seconds and this last one, so the video reaches the end of the sound without
    // encoding 300 frames.
    const auto filters = [](const std::string& tail, const std::string& length) {
        return "[0:v]loop=loop=-1:size=1,settb=1/30000,setpts=N*1000,select='not(mod(n,30))+gte(t," + tail +
               ")',trim=duration=" + length +
               ",scale=out_color_matrix=bt709:out_range=tv:flags=lanczos,format=yuv420p,"
               "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv[v]";
    };
    struct Case {
        const char* name;
        const char* sourceName;
        json probe;
        std::string arguments;
        Words notices;
    };
    // In the gapless case the container claims 10.023220 s, but the tag counts 0x6BAA8 = 441,000
    // samples, which at 44,100 Hz is exactly 10 s, and that length wins. The MP3's audio has index
    // 1, hence 1:1 in its map. Lossless sources keep their bit depth: s16p for 16 bits, and s32p
    // marked as 24 for 24 bits. For the 0.02 s recording the tail would be negative and is held at
    // zero.
    const Case cases[] = {
        {"AAC is copied",
         "talk.m4a",
         recording(audioStream("aac")),
         filters("9.966167", "10.000000") + " -map [v] -map 1:0 -c:a:0 copy " + video + " -movflags +faststart",
         {}},
        {"the gapless length rules",
         "talk.m4a",
         recording(audioStream("aac"), "10.023220",
                   {{"iTunSMPB", " 00000000 00000840 000001C0 000000000006BAA8 00000000 00000000"},
                    {"title", "Talk"}}),
         filters("9.966167", "10.000000") + " -map [v] -map 1:0 -c:a:0 copy " + video +
             " -movflags +faststart",
         {}},
        {"an MP3 is copied",
         "song.mp3",
         recording(audioStream("mp3", {{"index", 1}, {"duration", "2.500000"}}), "2.500000"),
         filters("2.466167", "2.500000") + " -map [v] -map 1:1 -c:a:0 copy " + video + " -movflags +faststart",
         {}},
        {"FLAC becomes Apple Lossless",
         "song.flac",
         recording(audioStream("flac", {{"sample_fmt", "s16"}})),
         filters("9.966167", "10.000000") + " -map [v] -map 1:0 -c:a:0 alac -sample_fmt:a:0 s16p " + video +
             " -movflags +faststart",
         {"The FLAC audio was stored as Apple Lossless (no quality loss), which MP4 can carry."}},
        {"24-bit WAV too",
         "take.wav",
         recording(audioStream("pcm_s24le")),
         filters("9.966167", "10.000000") +
             " -map [v] -map 1:0 -c:a:0 alac -sample_fmt:a:0 s32p -bits_per_raw_sample:a:0 24 " + video +
             " -movflags +faststart",
         {"The WAV audio was stored as Apple Lossless (no quality loss), which MP4 can carry."}},
        {"Opus becomes AAC",
         "voice.m4a",
         recording(audioStream("opus", {{"sample_rate", "48000"}, {"channels", 1}})),
         filters("9.966167", "10.000000") + " -map [v] -map 1:0 -c:a:0 aac -b:a:0 128k " + video +
             " -movflags +faststart",
         {}},
        {"a very short recording",
         "blip.m4a",
         recording(audioStream("aac", {{"duration", "0.020000"}}), "0.020000"),
         filters("0.000000", "0.020000") + " -map [v] -map 1:0 -c:a:0 copy " + video + " -movflags +faststart",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelpers fake;
        TempDir workspace;
        fake.setSource(c.probe);
        // The output's audio packets cover the whole recording.
        fake.setOutputPackets("0.000000,100000.000000\n");
        MediaToolJob job =
            test::makeJob(ToolKind::audioToVideo, workspace / c.sourceName, workspace.path(), fake.runner());
        job.options.cover = FileUrl(cover);
        job.options.canvasWidth = 64;
        job.options.canvasHeight = 36;

        const auto failure = test::failureOf([&] { job.run(); });

        ASSERT_FALSE(failure) << failure->errorDescription();
        EXPECT_EQ(job.output, workspace / "output.mp4");
        const auto calls = fake.calls();
        ASSERT_EQ(calls.size(), 1u);
        const fs::path canvas = workspace / "cover-canvas.png";
        // The picture has to come first and the recording second, because the filters read [0:v]
        // and the maps and metadata refer to input 1.
        EXPECT_EQ(test::joined(calls[0]), "-framerate 30 -i " + canvas.string() + " -i " + job.source.string() +
                                              " -filter_complex " + c.arguments + " " + job.output.string());
        EXPECT_EQ(job.notices, c.notices);
        // The canvas is really drawn even though the helpers are fake, so its size can be checked
        // from the file on disk.
        const image::Bitmap written = ImageEngine::loadImage(canvas);
        EXPECT_EQ(written.width(), 64u);
        EXPECT_EQ(written.height(), 36u);
        // The length check measures the audio's packets (a length of a
        // second or less passes unchecked).
        const auto probes = fake.probes();
        // The selector a:0 among a probe's words marks the packet measurement. Comparing with the
        // case name tests both directions: it must happen for six cases and must not for the 0.02
        // s one.
        EXPECT_EQ(std::any_of(probes.begin(), probes.end(),
                              [](const Words& words) {
                                  return std::find(words.begin(), words.end(), "a:0") != words.end();
                              }),
                  std::string(c.name) != "a very short recording");
    }
}

TEST(AudioToVideo, Arguments) { checkAudioToVideoArguments(); }
TEST(AudioToVideo, ArgumentsUnderADecimalComma) { test::underDecimalComma(checkAudioToVideoArguments); }

TEST(AudioToVideo, RefusesWithoutACoverOrSound) {
    TempDir workspace;
    const fs::path cover = workspace / "cover.png";
    mustRun("convert -size 4x3 xc:orange " + quoted(cover));
    // Relabelling the stream leaves a recording that has a stream but no sound, which is not the
    // same as an empty list.
    json noAudio = recording(audioStream("aac"));
    noAudio["streams"][0]["codec_type"] = "video";
    struct Case {
        const char* name;
        json probe;
        bool withCover;
        std::int64_t width;
        std::string message;
    };
    // In the case without a length only the container's duration is zero. The stream still claims
    // ten seconds, and the job is refused all the same.
    const Case cases[] = {
        {"no cover", recording(audioStream("aac")), false, 1920, kNothingToShow},
        {"no audio", noAudio, true, 1920, kNothingToShow},
        {"no length", recording(audioStream("aac"), "0.000000"), true, 1920, kNothingToShow},
        {"an odd width", recording(audioStream("aac")), true, 1921, kDimensions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelpers fake;
        fake.setSource(c.probe);
        MediaToolJob job = test::makeJob(ToolKind::audioToVideo, workspace / "talk.m4a", workspace.path(),
                                         fake.runner());
        if (c.withCover) job.options.cover = FileUrl(cover);
        job.options.canvasWidth = c.width;
        const auto failure = test::failureOf([&] { job.run(); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::invalid);
        EXPECT_EQ(failure->message(), c.message);
        // The refusal must come before any work: no command has run and no canvas is left in the
        // workspace. The cases share that folder, so a canvas left by one would also fail those
        // after it.
        EXPECT_TRUE(fake.calls().empty());
        EXPECT_FALSE(fs::exists(workspace / "cover-canvas.png"));
    }
}

// The number of packets of one stream.
std::int64_t packetCount(const fs::path& file, const std::string& stream) {
    const EngineRunner runner(test::realHelpers);
    InputAliases aliases;
    // ffprobe reads through the stream and counts its packets, and csv=p=0 prints the bare number
    // without a section name. Only the text before the first line break is parsed; if it is no
    // number, the result is -1.
    const std::string text = runner.run(runner.executable("ffprobe"),
                                        {"-v", "error", "-count_packets", "-select_streams", stream, "-show_entries",
                                         "stream=nb_read_packets", "-of", "csv=p=0", aliases.alias(file.string())},
                                        file.parent_path());
    return parseInteger(text.substr(0, text.find_first_of("\r\n"))).value_or(-1);
}

TEST(AudioToVideo, RealRecordings) {
    test::PercentFolder folder;
    // ImageMagick too would read the folder's "%d" as a frame number.
    TempDir drawing;
    mustRun("convert -size 400x300 xc:orange " + quoted(drawing / "cover.png"));
    const fs::path cover = folder / "cover.png";
    // The cover is drawn in an ordinary folder and then moved. A rename works only within one file
    // system, so both temporary folders have to be on the same one.
    fs::rename(drawing / "cover.png", cover);
    const fs::path talk = test::makeClip(folder / "talk.m4a", {"-f", "lavfi", "-i", "sine=duration=10", "-ac", "2",
                                                                "-c:a", "aac"});
    const fs::path lossless = test::makeClip(folder / "take.flac", {"-f", "lavfi", "-i", "sine=duration=2"});
    const fs::path chapters = folder.path() / "chapters.txt";
    {
        std::FILE* file = std::fopen(chapters.c_str(), "w");
        // With a time base of 1/1000 the chapter marks are milliseconds, so the two chapters split
        // the three-second song at 1.5 s.
        std::fputs(";FFMETADATA1\ntitle=Night Song\nartist=The Testers\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\n"
                   "END=1500\ntitle=Intro\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Verse\n",
                   file);
        std::fclose(file);
    }
    // Input 0 is the tone and input 1 the metadata file. The sound is mapped from the first, and
    // the tags and chapters from the second.
    const fs::path song = test::makeClip(folder / "song.mp3", {"-f", "lavfi", "-i", "sine=duration=3", "-i",
                                                                chapters.string(), "-map", "0", "-map_metadata", "1",
                                                                "-map_chapters", "1", "-c:a", "libmp3lame"});
    struct Case {
        fs::path source;
        std::int64_t width, height;
        std::string audioCodec;
        Words notices;
    };
    // Three routes through the tool: AAC and MP3 are copied, while FLAC is re-encoded and
    // explained in a notice. The talk uses the full 1920 × 1080 frame because the crops below are
    // measured on it.
    const Case cases[] = {
        {talk, 1920, 1080, "aac", {}},
        {lossless, 320, 180, "alac",
         {"The FLAC audio was stored as Apple Lossless (no quality loss), which MP4 can carry."}},
        {song, 320, 180, "mp3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string());
        MediaToolJob job = test::makeJob(ToolKind::audioToVideo, c.source, folder.workspace());
        job.options.cover = FileUrl(cover);
        job.options.canvasWidth = c.width;
        job.options.canvasHeight = c.height;
        job.run();

        const MediaProbe source = test::probeOf(c.source);
        const MediaProbe made = test::probeOf(job.output);
        const auto video = made.firstVideoStream();
        const auto audio = made.chosenAudioStream(std::nullopt);
        ASSERT_TRUE(video && audio);
        EXPECT_EQ(video->codec, "h264");
        EXPECT_EQ(video->width, c.width);
        EXPECT_EQ(video->height, c.height);
        EXPECT_EQ(audio->codec, c.audioCodec);
        EXPECT_EQ(job.notices, c.notices);
        // Compressed audio is padded at its ends, so the video is measured against the source's
        // gapless length. It may be off by one frame at 30 frames a second.
        const double length = *source.gaplessDuration(*source.chosenAudioStream(std::nullopt));
        EXPECT_NEAR(video->duration, length, 1.0 / 30);
        // A copied stream must keep its packet count, which would reveal sound cut off or added.
        // Apple Lossless is encoded anew and divides the sound into packets of its own, so the
        // counts need not agree.
        if (c.audioCodec != "alac") {
            EXPECT_EQ(packetCount(job.output, "a:0"), packetCount(c.source, "a:0"));
        }

        // The picture covers columns 240 to 1679. The bar crops span 0 to 199 and 1720 to 1919,
        // staying 40 columns clear of it, so blurred edges do not count. Black in limited-range
        // video is 16, and 17 leaves one step for encoding.
        if (c.source == talk) {
            // The bars beside the 1440×1080 picture are black; the picture
            // is not.
            for (const char* bar : {"crop=200:1080:0:0", "crop=200:1080:1720:0"})
                EXPECT_LE(test::lumaOfFrames(job.output, bar).at(0), 17) << bar;
            EXPECT_GE(test::lumaOfFrames(job.output, "crop=1000:1000:460:40").at(0), 100);
        }
        // Follows the song's tags and chapters from the metadata file through the MP3 into the
        // video. The chapter start has a small tolerance because containers may round times to
        // their own time base.
        if (c.source == song) {
            EXPECT_EQ(made.formatTags.at("title"), "Night Song");
            EXPECT_EQ(made.formatTags.at("artist"), "The Testers");
            ASSERT_EQ(made.chapters.size(), 2u);
            EXPECT_EQ(made.chapters[0].title, "Intro");
            EXPECT_EQ(made.chapters[1].title, "Verse");
            EXPECT_NEAR(made.chapters[1].start, 1.5, 0.05);
        }
    }
}

}  // namespace
}  // namespace tamarindle

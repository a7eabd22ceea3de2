#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/MediaDetails.h"
#include "core/SecondsFormat.h"
#include "engines/media/MediaConversion.h"
#include "platform/media/LibraryMediaReader.h"
#include "platform/media/MediaInput.h"
#include "platform/media/NonReferencePackets.h"
#include "platform/media/VideoFrames.h"
#include "tests/engines/media/MediaTestSupport.h"

// What the engine reads of a media file in its own process must be what the
// ffprobe and ffmpeg helpers read of it: the same description, and the same
// frame, pixel for pixel, for a seek to the same time.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    const char* name;
    std::vector<std::string> words;
};

// A small file of each kind the tools meet: B-frames, a rotated phone clip,
// chapters and tags, audio alone, a transport stream that starts late, and
// frames at uneven times.
std::vector<Fixture> fixtures(const fs::path& metadata) {
    return {
        {"cfr.mp4",
         {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=3", "-c:v", "libx264", "-g", "25", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a",
          "aac", "-metadata", "title=Clip", "-metadata:s:v:0", "rotate=90"}},
        {"chapters.mkv",
         {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=30:duration=2", "-f", "lavfi", "-i",
          "sine=frequency=220:duration=2", "-i", metadata.string(), "-map", "0", "-map", "1", "-map_chapters", "2",
          "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "libopus", "-metadata:s:a:0", "language=fra"}},
        {"tone.mp3", {"-f", "lavfi", "-i", "sine=frequency=330:duration=2.5", "-c:a", "libmp3lame"}},
        {"tone.wav", {"-f", "lavfi", "-i", "sine=frequency=330:duration=1.5", "-ac", "2"}},
        {"late.ts",
         {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2", "-c:v", "libx264", "-g", "15",
          "-pix_fmt", "yuv420p"}},
        {"cover.m4a",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-f", "lavfi", "-i",
          "color=c=red:size=32x32:duration=1", "-map", "0", "-map", "1", "-frames:v", "1", "-c:a", "aac", "-c:v",
          "png", "-disposition:v:0", "attached_pic", "-metadata", "title=Song"}},
        {"vfr.mp4",
         {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=3", "-vf",
          "select='lt(mod(n\\,10)\\,4)+between(n\\,40\\,55)'", "-vsync", "vfr", "-c:v", "libx264", "-g", "20",
          "-pix_fmt", "yuv420p"}},
    };
}

class MediaLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path metadata = dir_.write(
            "chapters.txt",
            ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=800\ntitle=Opening\n[CHAPTER]\n"
            "TIMEBASE=1/1000\nSTART=800\nEND=2000\ntitle=Ending\n");
        for (const Fixture& fixture : fixtures(metadata)) test::makeClip(dir_ / fixture.name, fixture.words);
    }

    test::TempDir dir_;
};

TEST_F(MediaLibrary, DescribesAFileAsFFprobeDoes) {
    for (const char* name : {"cfr.mp4", "chapters.mkv", "tone.mp3", "tone.wav", "late.ts", "vfr.mp4"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir_ / name;
        const nlohmann::json expected = test::probeJson(file);
        const nlohmann::json read = LibraryMediaReader::shared()->describe(file, nullptr);
        const MediaProbe wanted(expected);
        const MediaProbe probe(read);
        EXPECT_EQ(probe.streams, wanted.streams);
        EXPECT_EQ(probe.duration, wanted.duration);
        EXPECT_EQ(probe.formatName, wanted.formatName);
        EXPECT_EQ(probe.formatTags, wanted.formatTags);
        EXPECT_EQ(probe.chapterCount, wanted.chapterCount);
        EXPECT_EQ(probe.chapters, wanted.chapters);
        EXPECT_EQ(MediaDetails::parse(read), MediaDetails::parse(expected));
    }
    EXPECT_EQ(MediaProbe(LibraryMediaReader::shared()->describe(dir_ / "chapters.mkv", nullptr)).chapters.size(), 2u);
}

// A worker readies the libraries before it forks its copies: what a copy
// reads then is still what ffprobe reads, the decoders readied included.
TEST_F(MediaLibrary, AReadiedReaderDescribesAFileAsFFprobeDoes) {
    prepareMediaReading();
    for (const char* name : {"cfr.mp4", "cover.m4a", "tone.mp3"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir_ / name;
        const MediaProbe wanted(test::probeJson(file));
        EXPECT_EQ(MediaProbe(LibraryMediaReader::shared()->describe(file, nullptr)).streams, wanted.streams);
        EXPECT_EQ(MediaProbe(LibraryMediaReader::shared()->describeForAudio(file, nullptr)).audioStreams(),
                  wanted.audioStreams());
    }
}

TEST_F(MediaLibrary, AnswersFFprobesPacketQuestions) {
    const fs::path file = dir_ / "vfr.mp4";
    std::vector<std::string> lines;
    const EngineRunner runner(test::realHelpers);
    runner.run(runner.executable("ffprobe"),
               {"-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time", "-of", "csv=p=0",
                file.string()},
               dir_.path(), std::nullopt, false, {}, [&](const std::string& line) { lines.push_back(line); });
    std::vector<std::string> read;
    LibraryMediaReader::shared()->scanPackets(file, {}, nullptr, [&](const MediaPacket& packet) {
        read.push_back(formatInteger(packet.stream) + "," + formatFixed(packet.time.value_or(0), 6) + "," +
                       formatFixed(packet.duration.value_or(0), 6));
    });
    EXPECT_EQ(read, lines);

    const nlohmann::json first = LibraryMediaReader::shared()->describe(file, nullptr, "v:0", 1);
    const nlohmann::json wanted = runner.probe(
        file, dir_.path(), {"-select_streams", "v:0", "-read_intervals", "%+#1", "-show_entries", "packet=pts"});
    EXPECT_EQ(first["packets"], wanted["packets"]);
}

TEST_F(MediaLibrary, RefusesAPlaylistWithoutOpeningWhatItNames) {
    const fs::path list = dir_.write("list.mp4", "ffconcat version 1.0\nfile cfr.mp4\n");
    const auto failure = test::failureOf([&] { LibraryMediaReader::shared()->describe(list, nullptr); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorDescription(), "This file is a playlist, not a media file.");
}

// The frame ffmpeg saves for "-ss <time> -i <file> -frames:v 1 -vf
// scale=640:-2" into a PNG, as RGB rows.
std::string helperFrame(const fs::path& file, const std::string& seek, const fs::path& folder) {
    const fs::path png = folder / ("frame-" + seek + ".png");
    const fs::path rgb = folder / ("frame-" + seek + ".rgb");
    std::error_code ignored;
    fs::remove(png, ignored);
    fs::remove(rgb, ignored);
    const EngineRunner runner(test::realHelpers);
    runner.ffmpegWithoutProgress({"-ss", seek, "-i", file.string(), "-frames:v", "1", "-vf", "scale=640:-2",
                                  "-update", "1", png.string()},
                                 folder);
    if (!fs::exists(png)) return {};
    runner.ffmpegWithoutProgress({"-i", png.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", rgb.string()}, folder);
    return test::readFile(rgb);
}

TEST_F(MediaLibrary, AStillIsTheFrameTheHelperSavesForTheSameTime) {
    // Forward in small steps (decoding on), back again (a seek), the same
    // time twice, past the last frame: all from one file kept open.
    const std::vector<double> times = {0, 0.04, 0.08, 0.5, 0.52, 1.0, 1.34, 1.35, 0.3, 0.3, 2.6, 1.999, 2.99, 0.0};
    // Drawn smaller, in bands at once, from full-range BT.709.
    test::makeClip(dir_ / "large.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=3", "-c:v",
                                        "libx264", "-preset", "ultrafast", "-g", "25", "-bf", "2", "-pix_fmt",
                                        "yuvj420p", "-colorspace", "bt709"});
    // HEVC of B-frames that refer to each other, in Matroska.
    test::makeClip(dir_ / "hevc.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-c:v",
                                       "libx265", "-x265-params", "keyint=50:bframes=4:b-pyramid=1:log-level=error",
                                       "-pix_fmt", "yuv420p"});
    for (const char* name : {"cfr.mp4", "vfr.mp4", "late.ts", "large.mp4", "hevc.mkv"}) {
        SCOPED_TRACE(name);
        MediaInput input(dir_ / name, nullptr);
        VideoFrames frames(input);
        for (double time : times) {
            SCOPED_TRACE(time);
            const std::string seek = formatSeconds(time);
            const std::string wanted = helperFrame(dir_ / name, seek, dir_.path());
            if (wanted.empty()) continue;  // the helper saves nothing past the end
            const RgbPicture picture = frames.drawStill(frames.frameAt(seek));
            ASSERT_EQ(picture.pixels.size(), wanted.size());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < wanted.size(); i += 3)
                differing += std::memcmp(picture.pixels.data() + i, wanted.data() + i, 3) != 0;
            EXPECT_EQ(differing, 0u);
        }
    }
}

// The packets a decoder skipping non-reference pictures takes nothing from
// are told from their units, whether the units carry their lengths or start
// codes: as many as the pictures such a decoder leaves out.
TEST_F(MediaLibrary, PacketsOfPicturesNothingRefersToAreToldApart) {
    const std::vector<std::string> hevc = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v",
                                           "libx265", "-x265-params", "bframes=4:log-level=error", "-pix_fmt",
                                           "yuv420p"};
    test::makeClip(dir_ / "hevc.mp4", hevc);
    test::makeClip(dir_ / "hevc.ts", hevc);
    const EngineRunner runner(test::realHelpers);
    for (const char* name : {"cfr.mp4", "late.ts", "hevc.mp4", "hevc.ts"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir_ / name;
        std::size_t decoded = 0;
        runner.run(runner.executable("ffprobe"),
                   {"-v", "error", "-select_streams", "v:0", "-skip_frame", "noref", "-show_entries", "frame=pts",
                    "-of", "csv=p=0", file.string()},
                   dir_.path(), std::nullopt, false, {},
                   // A frame's side data comes as a line of its own.
                   [&](const std::string& line) { decoded += line.find_first_not_of(" ,") != std::string::npos; });
        MediaInput input(file, nullptr);
        AVFormatContext* context = input.context();
        int stream = 0;
        while (context->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) ++stream;
        const NonReferencePackets packets(*context->streams[stream]->codecpar);
        std::size_t all = 0;
        std::size_t skipped = 0;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(context, packet) >= 0) {
            if (packet->stream_index == stream) {
                ++all;
                skipped += packets.skippedWhole(*packet);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        EXPECT_GT(skipped, 0u);
        EXPECT_EQ(skipped, all - decoded);
    }
}

// The stills readied between requests are those the steps then show, and a
// request that comes while they are readied finds its own frame.
TEST_F(MediaLibrary, StillsDrawnAheadAreTheStepsStills) {
    MediaInput input(dir_ / "cfr.mp4", nullptr);
    VideoFrames frames(input);
    const auto expectHelpers = [&](const std::string& seek) {
        SCOPED_TRACE(seek);
        const RgbPicture picture = frames.drawStill(frames.frameAt(seek));
        EXPECT_TRUE(std::string(picture.pixels.begin(), picture.pixels.end()) ==
                    helperFrame(dir_ / "cfr.mp4", seek, dir_.path()));
    };
    const auto never = [] { return false; };
    // Forward, back, forward again, each step readied ahead.
    for (const char* seek : {"1.000000", "1.040000", "1.080000", "1.040000", "1.000000", "1.040000"}) {
        expectHelpers(seek);
        frames.drawNeighbours(never);
    }
    // Asked at once, and asked after the next frame was decoded: a move
    // back, a move on, and the step after an abandoned one.
    for (int heard : {0, 1}) {
        for (const char* seek : {"0.520000", "2.280000", "2.320000"}) {
            int asks = 0;
            frames.drawNeighbours([&] { return asks++ >= heard; });
            expectHelpers(seek);
        }
    }
}

TEST_F(MediaLibrary, APastTheEndSeekShowsTheLastFrame) {
    MediaInput input(dir_ / "vfr.mp4", nullptr);
    VideoFrames frames(input);
    const RgbPicture last = frames.drawStill(frames.frameAt("9.000000"));
    // The helper's own fallback for the end: every frame of the last two
    // seconds, the last one kept.
    const fs::path png = dir_ / "last.png";
    const EngineRunner runner(test::realHelpers);
    runner.ffmpegWithoutProgress(
        {"-sseof", "-2", "-i", (dir_ / "vfr.mp4").string(), "-vf", "scale=640:-2", "-update", "1", png.string()},
        dir_.path());
    runner.ffmpegWithoutProgress({"-i", png.string(), "-f", "rawvideo", "-pix_fmt", "rgb24",
                                  (dir_ / "last.rgb").string()},
                                 dir_.path());
    EXPECT_EQ(std::string(last.pixels.begin(), last.pixels.end()), test::readFile(dir_ / "last.rgb"));
}

// For audio work a movie's pictures are not decoded: nothing else of the
// description changes, and what audio work makes of it is what it makes of
// ffprobe's description.
TEST_F(MediaLibrary, ReadingForAudioLeavesOutOnlyWhatPicturesTell) {
    // Facts of a video stream that its pictures tell, left out for audio.
    const std::vector<std::string> pictureFacts = {"pix_fmt",        "profile",         "level",
                                                   "has_b_frames",   "color_range",     "color_space",
                                                   "color_transfer", "color_primaries", "field_order",
                                                   "bits_per_raw_sample", "sample_aspect_ratio"};
    for (const char* name : {"cfr.mp4", "cover.m4a", "chapters.mkv", "tone.mp3", "late.ts"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir_ / name;
        const nlohmann::json whole = LibraryMediaReader::shared()->describe(file, nullptr);
        const nlohmann::json forAudio = LibraryMediaReader::shared()->describeForAudio(file, nullptr);
        EXPECT_EQ(forAudio["format"], whole["format"]);
        EXPECT_EQ(forAudio["chapters"], whole["chapters"]);
        ASSERT_EQ(forAudio["streams"].size(), whole["streams"].size());
        for (std::size_t i = 0; i < whole["streams"].size(); ++i) {
            nlohmann::json expected = whole["streams"][i];
            nlohmann::json read = forAudio["streams"][i];
            const bool picturesSkipped = std::string(name) == "cfr.mp4" && expected["codec_type"] == "video";
            if (picturesSkipped)
                for (const std::string& key : pictureFacts) {
                    expected.erase(key);
                    read.erase(key);
                }
            EXPECT_EQ(read, expected) << "stream " << i;
        }
    }
    // The movie's pictures were indeed left alone.
    const nlohmann::json movie = LibraryMediaReader::shared()->describeForAudio(dir_ / "cfr.mp4", nullptr);
    EXPECT_FALSE(movie["streams"][0].contains("pix_fmt"));

    for (const char* name : {"cfr.mp4", "cover.m4a"}) {
        SCOPED_TRACE(name);
        const auto convert = [&](const char* folder) {
            const fs::path workspace = dir_ / folder / name;
            fs::create_directories(workspace);
            MediaConversion conversion{EngineRunner(test::realHelpers), dir_ / name,
                                       *FileFormat::fromFileName(name), FileFormat::mp3, workspace / "output.mp3", ConversionSettings::standard(),
                                       workspace, {}};
            const std::vector<std::string> notices = conversion.run();
            return std::make_pair(notices, conversion.output);
        };
        const auto [helperNotices, helperFile] = convert("through ffprobe");
        EngineRunner::useMediaReader(LibraryMediaReader::shared(), test::realHelpers);
        const auto [readerNotices, readerFile] = convert("through the reader");
        EngineRunner::useMediaReader(nullptr, test::realHelpers);
        EXPECT_EQ(readerNotices, helperNotices);
        const nlohmann::json helperOutput = test::probeJson(helperFile);
        const nlohmann::json readerOutput = test::probeJson(readerFile);
        EXPECT_EQ(readerOutput["streams"], helperOutput["streams"]);
        EXPECT_EQ(readerOutput["format"]["duration"], helperOutput["format"]["duration"]);
        EXPECT_EQ(readerOutput["format"]["tags"], helperOutput["format"]["tags"]);
    }
}

}  // namespace
}  // namespace tamarindle

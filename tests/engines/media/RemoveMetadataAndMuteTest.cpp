/*
 * Checks two jobs, removing metadata and muting, from two sides. The first group builds small real
 * files with ffmpeg, runs a job through the Tool fixture and inspects the output with ffprobe or
 * byte by byte. The later tests hand a made-up probe to FakeHelpers and compare the ffmpeg words
 * the job would use, which reaches streams that are awkward to generate, such as image subtitles
 * and attachments. In both groups a refusal arrives as a ConversionFailure, caught with failureOf.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "engines/media/GIFMetadata.h"
#include "engines/media/MediaToolJob.h"
#include "tests/engines/media/MediaTestSupport.h"

// Removing metadata and muting real files, read back with ffprobe.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::makeClip;
using test::TempDir;
using Words = std::vector<std::string>;

// Input 0 is the picture and input 1 the sound, both two seconds long, which is the length the
// tests expect back. Codec words have to follow these, because ffmpeg applies options to the next
// file named.
const Words clip = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"};
const Words h264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
// These are output options, so they go behind the inputs. The video test counts on finding at
// least these four keys before the job runs.
const Words personal = {"-metadata", "title=Holiday",   "-metadata", "artist=Someone",
                        "-metadata", "location=+48.8584+002.2945/", "-metadata",
                        "creation_time=2024-05-01T10:00:00Z"};

// Takes the first list by value, so the shared constants stay as they are and calls can be nested.
// with(with(clip, h264), personal) gives the inputs, then the codec, then the tags, an order that
// ffmpeg's command line depends on.
Words with(Words words, const Words& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Keeps the sources and the workspaces of one test below a single temporary folder. The returned
// jobs only name their output by path, so the Tool has to stay in scope while a test reads that
// output.
class Tool {
public:
    // Under a folder whose name ffmpeg would read as a frame pattern.
    Tool() { fs::create_directory(dir_); }
    fs::path make(const std::string& name, const Words& words) const { return makeClip(dir_ / name, words); }
    fs::path path(const std::string& name) const { return dir_ / name; }

    // Runs the job to its end and hands it back for its output path and notices. A failure passes
    // through as an exception before anything is returned, and the refusal test relies on that.
    MediaToolJob run(ToolKind kind, const fs::path& source) {
        // The counter gives "work 1", "work 2" and so on, so that a test which runs several jobs
        // with one Tool does not mix their outputs.
        const fs::path workspace = dir_ / ("work " + std::to_string(++runs_));
        fs::create_directory(workspace);
        MediaToolJob job = test::makeJob(kind, source, workspace);
        job.run();
        return job;
    }

private:
    // Has to be declared before dir_: members are initialised in order of declaration, and dir_ is
    // built from this one.
    TempDir temp_;
    fs::path dir_ = temp_ / "tools 100%d";
    int runs_ = 0;
};

// The personal tags that must go, wherever ffprobe finds them.
std::vector<std::string> personalTags(const nlohmann::json& json) {
    // Collects the keys found, not their values. A key that sits on the container and on a stream
    // is listed twice, so the size is a count of finds rather than of different tags.
    std::vector<std::string> found;
    auto scan = [&found](const nlohmann::json& tags) {
        if (!tags.is_object()) return;
        // A key has to match in full, either plain or with the byte A9 in front, as
        // QuickTime-style names have it: "title" and "\xa9title" count, "subtitle" does not.
        for (const char* key : {"title", "artist", "location", "creation_time", "comment"})
            for (auto it = tags.begin(); it != tags.end(); ++it)
                if (it.key() == key || it.key() == std::string(key).insert(0, 1, '\xa9')) found.push_back(it.key());
    };
    // The probe is const, so operator[] cannot add a missing "format" or "streams"; both have to
    // be present. Missing "tags" are fine, as value() then supplies an empty object and the scan
    // finds nothing.
    scan(json["format"].value("tags", nlohmann::json::object()));
    for (const auto& stream : json["streams"]) scan(stream.value("tags", nlohmann::json::object()));
    return found;
}

TEST(RemoveMetadata, LeavesNoPersonalTagsInVideo) {
    Tool tool;
    const fs::path mp4 = tool.make("holiday.mp4", with(with(with(clip, h264), {"-c:a", "aac"}), personal));
    const auto before = personalTags(test::probeJson(mp4));
    // Without this check an empty list after the job would prove nothing, since the fixture might
    // never have had tags.
    ASSERT_GE(before.size(), 4u) << "the fixture lacks its tags";

    const MediaToolJob job = tool.run(ToolKind::removeMetadata, mp4);

    EXPECT_TRUE(job.notices.empty());
    const auto after = test::probeJson(job.output);
    EXPECT_EQ(personalTags(after), Words{});
    const MediaProbe probe(after);
    // An ASSERT, because the next line dereferences the result; an EXPECT would carry on after a
    // failure.
    ASSERT_TRUE(probe.firstVideoStream());
    EXPECT_EQ(probe.firstVideoStream()->codec, "h264");
    EXPECT_EQ(probe.audioStreams().size(), 1u);
    // AAC comes in whole frames of 1024 samples, about 21 ms at 48 kHz, so the length need not be
    // exactly two seconds.
    EXPECT_NEAR(probe.duration, 2, 0.1);
}

TEST(RemoveMetadata, MP3LosesItsCoverAndTagsButKeepsItsAudio) {
    Tool tool;
    // Input 0 is the sound and input 1 a single frame stored as the attached picture. The explicit
    // maps put the sound at stream 0 and the cover at stream 1.
    const fs::path mp3 = tool.make(
        "song.mp3", with({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-f", "lavfi", "-i",
                          "testsrc2=size=64x64:rate=1:duration=1", "-map", "0", "-map", "1", "-frames:v", "1",
                          "-c:a", "libmp3lame", "-b:a", "192k", "-c:v", "mjpeg", "-disposition:v", "attached_pic",
                          "-id3v2_version", "3"},
                         personal));
    // Probed before the job for two reasons: to prove that there is a cover to lose, and to have
    // the source's bit rate for the comparison at the end.
    const MediaProbe source = test::probeOf(mp3);
    ASSERT_TRUE(source.coverArtStream());

    const MediaToolJob job = tool.run(ToolKind::removeMetadata, mp3);

    const auto after = test::probeJson(job.output);
    EXPECT_EQ(personalTags(after), Words{});
    const MediaProbe probe(after);
    // One stream left means the cover is gone, and it makes the index 0 below valid.
    ASSERT_EQ(probe.streams.size(), 1u);
    EXPECT_EQ(probe.streams[0].codec, "mp3");
    // Copied, not re-encoded.
    EXPECT_EQ(probe.streams[0].bitRate, source.audioStreams()[0].bitRate);
}

TEST(RemoveMetadata, MatroskaKeepsEveryTrackAndItsLanguage) {
    Tool tool;
    const fs::path subtitles = tool.path("words.srt");
    {
        // The inner block closes the file, which flushes the cue to disk before ffmpeg opens it as
        // an input.
        std::ofstream out(subtitles);
        out << "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
    }
    // The four maps make stream 0 the video, 1 and 2 the English and French sound, and 3 the
    // German subtitles. The language tags have to survive while the title goes.
    const fs::path webm = tool.make(
        "film.webm", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=2", "-f", "lavfi", "-i",
                      "sine=frequency=880:sample_rate=48000:duration=2", "-i", subtitles.string(), "-map", "0",
                      "-map", "1", "-map", "2", "-map", "3", "-c:v", "libvpx-vp9", "-deadline", "realtime",
                      "-cpu-used", "8", "-c:a", "libopus", "-c:s", "webvtt", "-metadata", "title=Holiday",
                      "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fre", "-metadata:s:s:0",
                      "language=ger"});

    const MediaToolJob job = tool.run(ToolKind::removeMetadata, webm);

    // A WebM source comes back as Matroska with the extension .mkv.
    EXPECT_EQ(job.output.extension(), ".mkv");
    const auto after = test::probeJson(job.output);
    EXPECT_EQ(personalTags(after), Words{});
    const MediaProbe probe(after);
    ASSERT_EQ(probe.streams.size(), 4u);
    // Indexed by stream. The video was given no language, so its entry is empty, and the loop
    // reads a missing tag as an empty string as well.
    const char* languages[] = {"", "eng", "fre", "ger"};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto tag = probe.streams[i].tags.find("language");
        EXPECT_EQ(tag == probe.streams[i].tags.end() ? "" : tag->second, languages[i]) << i;
    }
    // ffprobe gives this one name to both Matroska and WebM, so it confirms the family; the
    // extension above tells the two apart.
    EXPECT_EQ(probe.formatName, "matroska,webm");
}

TEST(RemoveMetadata, GIFIsRewrittenWithoutComments) {
    Tool tool;
    const fs::path made = tool.make("made.gif", {"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=5:duration=1"});
    // A comment extension right after the header and its global colour table.
    std::string bytes = test::readFile(made);
    // Byte 10 follows the 6-byte signature and the two 16-bit sizes. Its top bit says whether a
    // global colour table exists, and its low three bits give the table's size.
    const unsigned char packed = static_cast<unsigned char>(bytes[10]);
    // 13 bytes are the signature and the screen descriptor. The table has 2^(n+1) entries of three
    // bytes: with a packed byte of 0xF7, n is 7, the table takes 3 * 256 = 768 bytes and ends at
    // 781.
    const std::size_t tableEnd = 13 + ((packed & 0x80) ? 3 * (std::size_t(1) << ((packed & 7) + 1)) : 0);
    // Two bytes introduce the comment, one gives the length 7, then come the text and a closing
    // zero: 11 bytes. The length is passed explicitly because a string built from the bare literal
    // would stop before that zero.
    bytes.insert(tableEnd, std::string("\x21\xFE\x07Secrets\x00", 11));
    const fs::path source = tool.path("commented.gif");
    {
        // Binary mode, so that no byte of the image is translated as a line ending; the block
        // closes the file before the job reads it.
        std::ofstream out(source, std::ios::binary);
        out << bytes;
    }

    const MediaToolJob job = tool.run(ToolKind::removeMetadata, source);

    const std::string cleaned = test::readFile(job.output);
    EXPECT_EQ(cleaned.find("Secrets"), std::string::npos);
    // The job has to write exactly what stripGIFMetadata returns for the same bytes. The search
    // above does not depend on that function, so the two checks do not share a mistake.
    EXPECT_EQ(cleaned, stripGIFMetadata(bytes));
    const MediaProbe probe = test::probeOf(job.output);
    ASSERT_TRUE(probe.firstVideoStream());
    EXPECT_EQ(probe.firstVideoStream()->codec, "gif");
}

// Covers one container that keeps its extension and one that changes: MP4 stays MP4, while WebM
// comes back as .mkv. The video codec has to be the source's in both.
TEST(MuteVideo, LeavesNoAudioStream) {
    Tool tool;
    for (const char* name : {"clip.mp4", "clip.webm"}) {
        SCOPED_TRACE(name);
        const bool webm = std::string(name).ends_with("webm");
        const Words codecs = webm ? Words{"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a",
                                          "libopus"}
                                  : with(h264, {"-c:a", "aac"});
        const fs::path source = tool.make(name, with(clip, codecs));

        const MediaToolJob job = tool.run(ToolKind::muteVideo, source);

        EXPECT_EQ(job.output.extension(), webm ? ".mkv" : ".mp4");
        const MediaProbe probe = test::probeOf(job.output);
        EXPECT_TRUE(probe.audioStreams().empty());
        ASSERT_TRUE(probe.firstVideoStream());
        EXPECT_EQ(probe.firstVideoStream()->codec, webm ? "vp9" : "h264");
        EXPECT_NEAR(probe.duration, 2, 0.1);
    }
}

// Each file lacks one of the two tracks that muting needs, and each gets its own message. Both are
// failures of kind invalid.
TEST(MuteVideo, RefusesFilesWithoutVideoOrAudio) {
    Tool tool;
    const fs::path audioOnly =
        tool.make("tone.mp4", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"});
    const fs::path silent =
        tool.make("silent.mp4", with({"-f", "lavfi", "-i", "testsrc2=size=64x64:duration=1"}, h264));
    const std::pair<fs::path, const char*> cases[] = {
        {audioOnly, "This file has no video track."},
        {silent, "This video has no audio to remove."},
    };
    for (const auto& [source, message] : cases) {
        const auto failure = test::failureOf([&] { tool.run(ToolKind::muteVideo, source); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::invalid);
        EXPECT_EQ(failure->message(), message);
    }
}

}  // namespace
}  // namespace tamarindle

namespace tamarindle {
namespace {

using nlohmann::json;

TEST(RemoveMetadata, StreamSelection) {
    // Of these seven streams the job keeps 0 to 4. The font attachment stays with the subtitles,
    // while the image attachment 5 and the data stream 6 are left out.
    const json mkv = {{"format", {{"duration", "1.000000"}}},
                      {"streams",
                       {{{"index", 0}, {"codec_type", "video"}, {"codec_name", "hevc"}},
                        {{"index", 1}, {"codec_type", "audio"}, {"tags", {{"language", "eng"}}}},
                        {{"index", 2}, {"codec_type", "audio"}, {"tags", {{"language", "jpn"}}}},
                        {{"index", 3}, {"codec_type", "subtitle"}, {"codec_name", "hdmv_pgs_subtitle"}},
                        {{"index", 4}, {"codec_type", "attachment"}, {"tags", {{"mimetype", "font/ttf"}}}},
                        {{"index", 5}, {"codec_type", "attachment"}, {"tags", {{"mimetype", "image/jpeg"}}}},
                        {{"index", 6}, {"codec_type", "data"}}}}};
    // The same file with two changes: the video gains a language, which then has to be written
    // back, and stream 6 turns into a cover, which has to go just as the data stream did.
    json mp4 = mkv;
    mp4["streams"][0]["tags"] = {{"language", "und"}};
    mp4["streams"][6] = {{"index", 6}, {"codec_type", "video"}, {"disposition", {{"attached_pic", 1}}}};
    const json nothingToKeep = {{"streams",
                                 {{{"index", 0}, {"codec_type", "video"}, {"disposition", {{"attached_pic", 1}}}},
                                  {{"index", 1}, {"codec_type", "data"}}}}};
    // An empty argument list marks a case that must be refused instead of run.
    struct Case {
        const char* name;
        std::string sourceName;
        json probe;
        Words arguments;  // after "-i" and the source, without the output
    };
    // "-map_metadata -1" drops the languages along with everything else, so each one is written
    // again. The number in "-metadata:s:2" is the position in the output; it equals the source
    // index here because the dropped streams come last. HEVC gets the hvc1 tag in MP4 but not in
    // Matroska.
    const Case cases[] = {
        {"matroska", "film.mkv", mkv,
         {"-map", "0:0", "-map", "0:1", "-metadata:s:1", "language=eng", "-map", "0:2", "-metadata:s:2",
          "language=jpn", "-map", "0:3", "-map", "0:4", "-c", "copy", "-fflags", "+bitexact", "-map_metadata", "-1",
          "-map_chapters", "-1"}},
        {"mp4", "film.mp4", mp4,
         {"-map", "0:0", "-metadata:s:0", "language=und", "-tag:v:0", "hvc1", "-map", "0:1", "-metadata:s:1",
          "language=eng", "-map", "0:2", "-metadata:s:2", "language=jpn", "-map", "0:3", "-map", "0:4", "-c", "copy",
          "-fflags", "+bitexact", "-map_metadata", "-1", "-map_chapters", "-1", "-movflags", "+faststart"}},
        {"mp3", "song.mp3", {{"streams", {{{"index", 0}, {"codec_type", "audio"}}}}},
         {"-map", "0:0", "-c", "copy", "-fflags", "+bitexact", "-map_metadata", "-1", "-map_chapters", "-1",
          "-id3v2_version", "0"}},
        {"only a cover and data", "art.mp4", nothingToKeep, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeHelpers fake;
        TempDir workspace;
        fake.setSource(c.probe);
        fake.setOutput(c.probe);
        // One packet that starts at 0 and lasts 1 second, which agrees with the probe's length of
        // 1.000000.
        fake.setPackets("0.000000,1.000000\n");
        MediaToolJob job =
            test::makeJob(ToolKind::removeMetadata, workspace / c.sourceName, workspace.path(), fake.runner());
        const auto failure = test::failureOf([&] { job.run(); });
        if (c.arguments.empty()) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), "This file has no audio or video to keep.");
            continue;
        }
        ASSERT_FALSE(failure) << failure->errorDescription();
        const auto calls = fake.calls();
        // The whole job has to fit into one start of ffmpeg. The check also guards the access to
        // calls[0].
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(Words(calls[0].begin() + 2, calls[0].end() - 1), c.arguments);
    }
}

}  // namespace
}  // namespace tamarindle

namespace tamarindle {
namespace {

using nlohmann::json;

TEST(MuteVideo, CopiesTheVideoWithTheSubtitlesTheContainerHolds) {
    // The container claims 10 s and the video stream 9.5 s, a difference the packet list below
    // depends on. The two subtitle tracks are one of text and one of images.
    const json source = {
        {"format", {{"format_name", "matroska,webm"}, {"duration", "10.000000"}}},
        {"streams",
         {{{"index", 0}, {"codec_type", "video"}, {"codec_name", "hevc"}, {"duration", "9.500000"}},
          {{"index", 1}, {"codec_type", "audio"}, {"codec_name", "opus"}},
          {{"index", 2}, {"codec_type", "subtitle"}, {"codec_name", "subrip"}},
          {{"index", 3}, {"codec_type", "subtitle"}, {"codec_name", "hdmv_pgs_subtitle"}}}}};
    struct Case {
        const char* sourceName;
        Words arguments;  // after "-i" and the source, without the output
        Words notices;
    };
    // MP4 can hold the text track once it is converted to mov_text, but not the image track, which
    // is left out with a notice. The WebM source is written as Matroska, where both are copied.
    // The number in "-c:s:1" counts output subtitles, so source stream 3 becomes subtitle 1.
    const Case cases[] = {
        {"film.mp4",
         {"-map", "0:0", "-c:v", "copy", "-tag:v", "hvc1", "-map", "0:2", "-c:s:0", "mov_text", "-an", "-movflags",
          "+faststart"},
         {"1 image-based subtitle track can’t be stored in MP4 and was left out."}},
        {"film.webm",
         {"-map", "0:0", "-c:v", "copy", "-map", "0:2", "-c:s:0", "copy", "-map", "0:3", "-c:s:1", "copy", "-an"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceName);
        test::FakeHelpers fake;
        TempDir workspace;
        fake.setSource(source);
        // The pretended result holds just the video stream, with its own duration of 9.5 s, as a
        // muted file would.
        fake.setOutput({{"format", {{"duration", "10.000000"}}}, {"streams", {source["streams"][0]}}});
        // 9 s of packets: short of the container's 10 s, within reach of the
        // video stream's own 9.5 s.
        std::string packets;
        // The last line is "8.000000,1.000000", so the packets end at 9 s.
        for (int i = 0; i < 9; ++i) packets += std::to_string(i) + ".000000,1.000000\n";
        fake.setPackets(packets);
        MediaToolJob job =
            test::makeJob(ToolKind::muteVideo, workspace / c.sourceName, workspace.path(), fake.runner());

        const auto failure = test::failureOf([&] { job.run(); });

        ASSERT_FALSE(failure) << failure->errorDescription();
        EXPECT_EQ(job.notices, c.notices);
        const auto calls = fake.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(Words(calls[0].begin() + 2, calls[0].end() - 1), c.arguments);
    }
}

}  // namespace
}  // namespace tamarindle

/*
 * Checks that audio is cut to the requested range and that its chapters move with it. The chapter
 * writers are called directly on a hand-filled job and their files compared byte for byte. Whole
 * jobs then run with scripted helpers, one standing in for the encoder and another for the silence
 * scan, to compare the command words. Finally real FLAC and MP3 clips are trimmed automatically,
 * and the edges found by a direct scan serve as the expected values for duration and chapters.
 */
#include <gtest/gtest.h>

#include "core/NumberFormat.h"
#include "engines/media/ChapterMetadata.h"
#include "engines/media/MediaToolJob.h"
#include "tests/engines/media/MediaTestSupport.h"

// Trimming audio, and the chapter files of the tools that change a timeline.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeHelpers;
using test::TempDir;
using Words = std::vector<std::string>;

// Times are six-decimal strings and the title sits under tags, the shape in which ffprobe reports
// chapters.
json chapter(double start, double end, const std::string& title) {
    return {{"start_time", formatFixed(start, 6)}, {"end_time", formatFixed(end, 6)}, {"tags", {{"title", title}}}};
}

// Fills in just what the chapter writers are given here. The probe is parsed from the same JSON
// that the job keeps, so the two cannot disagree.
MediaToolJob jobWithChapters(const fs::path& workspace, const json& chapters) {
    MediaToolJob job;
    job.kind = ToolKind::trimAudio;
    job.json = {{"chapters", chapters}};
    job.probe = MediaProbe(job.json);
    job.workspace = workspace;
    return job;
}

void checkChapterFiles() {
    TempDir workspace;
    // The range is 30 to 90 s. "Intro" is cut to its second half, "Before" ends exactly where the
    // range starts and drops out, "Later" begins after it, and the chapter from 50 to 50 has no
    // length. "Line break" runs from 80 to 95 and is cut at 90, giving 50000 to 60000. The rest
    // keep their source order.
    const MediaToolJob job = jobWithChapters(
        workspace.path(),
        json::array({chapter(0, 60, "Intro"), chapter(100, 200, "Later"), chapter(10, 30, "Before"),
                     chapter(30.0625, 45, "A=B; #1\\C"), chapter(80, 95, "Line\nbreak"), chapter(50, 50, "")}));
    const auto file = job.writeChapterMetadata(30, 90);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), workspace.path());
    EXPECT_TRUE(file->filename().string().starts_with("chapters-"));
    EXPECT_EQ(file->extension(), ".txt");
    // The ffmetadata format needs a backslash before =, ;, #, the backslash itself and a line
    // break, or the title would be read as syntax. START=63 comes from 30.0625 - 30, which is 62.5
    // ms rounded up.
    EXPECT_EQ(test::readFile(*file),
              ";FFMETADATA1\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=30000\ntitle=Intro\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=63\nEND=15000\ntitle=A\\=B\\; \\#1\\\\C\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=50000\nEND=60000\ntitle=Line\\\nbreak\n");

    // A speed change keeps whole chapters and divides their times: at double speed, 10 to 20 s
    // becomes 5 to 10 s. An empty title is still written as a bare "title=".
    const auto faster =
        jobWithChapters(workspace.path(), json::array({chapter(10, 20, "")})).writeSpeedChapterMetadata(2);
    ASSERT_TRUE(faster);
    EXPECT_EQ(test::readFile(*faster), ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\nEND=10000\ntitle=\n");

    // Nothing left, nothing written.
    TempDir empty;
    // A second folder is needed for this check, as the first already holds the files written
    // above. The one chapter starts at 100, after the range has ended.
    EXPECT_EQ(jobWithChapters(empty.path(), json::array({chapter(100, 200, "Later")})).writeChapterMetadata(30, 90),
              std::nullopt);
    EXPECT_EQ(jobWithChapters(empty.path(), json::array()).writeSpeedChapterMetadata(2), std::nullopt);
    EXPECT_TRUE(fs::is_empty(empty.path()));
}

TEST(ChapterFiles, CutShiftedAndEscaped) { checkChapterFiles(); }
TEST(ChapterFiles, UnderADecimalComma) { test::underDecimalComma(checkChapterFiles); }

TEST(ChapterFiles, MillisecondsRoundHalvesAwayFromZero) {
    // 0.0625 is exact in binary, so 62.5 is a true tie. Rounding halves to even would give 62 here
    // and -62 for the negative value.
    EXPECT_EQ(chapterMilliseconds(0.0625), 63);
    EXPECT_EQ(chapterMilliseconds(0.0624), 62);
    EXPECT_EQ(chapterMilliseconds(-0.0625), -63);
}

void checkTrimAudioArguments() {
    // The picture stream carries attached_pic, which makes it a cover to copy along and not a
    // video track. The bit rate of 192000 comes back as -b:a 192k in the expected words.
    const json mp3 = {
        {"format", {{"format_name", "mp3"}, {"duration", "100.000000"}}},
        {"streams",
         {{{"index", 0},
           {"codec_type", "audio"},
           {"codec_name", "mp3"},
           {"channels", 2},
           {"sample_rate", "44100"},
           {"bit_rate", "192000"}},
          {{"index", 1}, {"codec_type", "video"}, {"codec_name", "mjpeg"}, {"disposition", {{"attached_pic", 1}}}}}},
        {"chapters", {chapter(0, 60, "One"), chapter(60, 100, "Two")}}};
    json flac = {{"format", {{"format_name", "flac"}, {"duration", "100.000000"}}},
                 {"streams",
                  {{{"index", 0},
                    {"codec_type", "audio"},
                    {"codec_name", "flac"},
                    {"channels", 1},
                    {"sample_rate", "96000"},
                    {"bits_per_raw_sample", "24"}}}}};
    // Borrows the cover entry from the MP3, leaving a file with a picture but no sound.
    const json coverOnly = {{"format", {{"duration", "100.000000"}}}, {"streams", {mp3["streams"][1]}}};
    // The second silence has no end, so it lasts until the end of the scanned range. Its times
    // count from the start of that range, not from the start of the file.
    const std::string silence =
        "[silencedetect @ 0x1] silence_start: 0\n[silencedetect @ 0x1] silence_end: 1.5 | "
        "silence_duration: 1.5\n[silencedetect @ 0x1] silence_start: 58\n";
    struct Case {
        const char* name;
        const char* sourceName;
        json probe;
        // An end of 0 stands for the end of the file: the first row asks for 30 to 0 and gets 30
        // to 100.
        double start, end;
        bool automatic;
        std::string arguments;  // without the output; CHAPTERS stands for the chapter file
        std::string chapters;   // the chapter file's blocks
        double expected;        // the length checked
        std::string failure;
    };
    const std::string block = "[CHAPTER]\nTIMEBASE=1/1000\n";
    // The chapter file is the second input, hence -map_chapters 1. The cover is stream 1 of the
    // source and is copied without encoding.
    const std::string mp3Tail =
        "-c:a libmp3lame -b:a 192k -map 0:1 -c:v copy -disposition:v:0 attached_pic -id3v2_version 3 -map_chapters 1";
    // In the automatic row the scan covers 20 to 80, so its sound from 1.5 to 58 becomes 21.5 to
    // 78 in the file, a length of 56.5 s. The chapter border at 60 then moves to 38.5. Timestamps
    // are reset before atrim so that its times count from the first sample, and again afterwards
    // so that the result starts at 0. The 24-bit FLAC is encoded as s32 samples, with the true
    // depth stated separately.
    const Case cases[] = {
        {"chapters and a cover", "song.mp3", mp3, 30, 0, false,
         "-i SOURCE -f ffmetadata -i CHAPTERS -map 0:0 -af "
         "asetpts=PTS-STARTPTS,atrim=start=30.000000:end=100.000000,asetpts=PTS-STARTPTS " +
             mp3Tail,
         block + "START=0\nEND=30000\ntitle=One\n" + block + "START=30000\nEND=70000\ntitle=Two\n", 70, ""},
        {"silent ends cut first", "song.mp3", mp3, 20, 80, true,
         "-i SOURCE -f ffmetadata -i CHAPTERS -map 0:0 -af "
         "asetpts=PTS-STARTPTS,atrim=start=21.500000:end=78.000000,asetpts=PTS-STARTPTS " +
             mp3Tail,
         block + "START=0\nEND=38500\ntitle=One\n" + block + "START=38500\nEND=56500\ntitle=Two\n", 56.5, ""},
        {"no chapters", "take.flac", flac, 0, 10, false,
         "-i SOURCE -map 0:0 -af asetpts=PTS-STARTPTS,atrim=start=0.000000:end=10.000000,asetpts=PTS-STARTPTS "
         "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24 -compression_level 6 -map_chapters -1",
         "", 10, ""},
        {"an empty range", "song.mp3", mp3, 5, 5, false, "", "", 0,
         "Choose a positive time range inside the file’s duration."},
        {"no audio", "art.mp3", coverOnly, 0, 0, false, "", "", 0, "This file has no audio track."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelpers fake;
        FakeHelpers editor;
        TempDir workspace;
        fake.setSource(c.probe);
        // The reported output is 0.4 s shorter than expected, for example 69.6 instead of 70. The
        // length check in the job must let such a small difference pass.
        fake.setOutput({{"format", {{"duration", formatFixed(c.expected - 0.4, 6)}}}});
        editor.setAnalysis(silence);
        MediaToolJob job =
            test::makeJob(ToolKind::trimAudio, workspace / c.sourceName, workspace.path(), fake.runner());
        // The job receives only the address of this host, so the host has to live until run has
        // returned.
        const RunnerToolHost host(editor.runner());
        job.tools = &host;
        job.options.start = c.start;
        job.options.end = c.end;
        job.options.automaticTrim = c.automatic;

        const auto failure = test::failureOf([&] { job.run(); });

        // A refused range or a file without sound must be noticed before the encoder is called, so
        // the checks of the command words do not apply.
        if (!c.failure.empty()) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), c.failure);
            EXPECT_TRUE(fake.calls().empty());
            continue;
        }
        ASSERT_FALSE(failure) << failure->errorDescription() << failure->details().value_or("");
        // The scan is scripted for each row, but a manual trim must not ask for it.
        EXPECT_EQ(editor.calls().size(), c.automatic ? 1u : 0u) << "the scan runs with the editor’s runner";
        const auto calls = fake.calls();
        ASSERT_EQ(calls.size(), 1u);
        // The output path is the last word. It is checked separately, because it lies in a
        // temporary folder.
        Words arguments(calls[0].begin(), calls[0].end() - 1);
        EXPECT_EQ(calls[0].back(), job.output.string());
        for (std::string& word : arguments) {
            if (word == job.source.string()) word = "SOURCE";
            // The chapter file's full name is not fixed, so it is recognised by its prefix. Its
            // text is compared here, while the workspace still exists, and the word is then
            // replaced by a fixed one.
            if (word.starts_with((workspace / "chapters-").string())) {
                EXPECT_EQ(test::readFile(word), ";FFMETADATA1\n" + c.chapters);
                word = "CHAPTERS";
            }
        }
        EXPECT_EQ(test::joined(arguments), c.arguments);
    }
}

TEST(TrimAudio, Arguments) { checkTrimAudioArguments(); }
TEST(TrimAudio, ArgumentsUnderADecimalComma) { test::underDecimalComma(checkTrimAudioArguments); }

// 1.5 s of silence, a 3 s tone, 1.5 s of silence: FLAC, and MP3 with two
// chapters and a cover.
class SilenceToneSilence : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The border at 2 s lies inside the tone, so both chapters survive the trim: about 0 to
        // 0.5 s and 0.5 to 3 s.
        const fs::path chapters = dir_.write("chapters.txt",
                                             ";FFMETADATA1\n"
                                             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=Intro\n"
                                             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=6000\n"
                                             "title=Tone\n");
        // The commas inside the expression are escaped, as a bare comma would end the filter. The
        // sine has an amplitude of 0.5, a peak of about -6 dB, and the rest is digital silence.
        const Words audio = {"-f", "lavfi", "-i",
                             "aevalsrc='if(between(t\\,1.5\\,4.5)\\,0.5*sin(2*PI*440*t)\\,0)':s=44100:d=6"};
        if (std::string(GetParam()) == "flac") {
            source_ = test::makeClip(folder_ / "take.flac", audio);
        } else {
            Words words = audio;
            // The inputs count from 0: the sound, the picture, then the chapter file, which is why
            // -map_chapters names 2. A single frame is enough for the cover.
            words.insert(words.end(), {"-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc2=size=64x64:rate=1:duration=1",
                                       "-i",
                                       chapters.string(),
                                       "-map",
                                       "0:a",
                                       "-map",
                                       "1:v",
                                       "-map_chapters",
                                       "2",
                                       "-frames:v",
                                       "1",
                                       "-c:a",
                                       "libmp3lame",
                                       "-b:a",
                                       "192k",
                                       "-c:v",
                                       "mjpeg",
                                       "-disposition:v",
                                       "attached_pic",
                                       "-id3v2_version",
                                       "3"});
            source_ = test::makeClip(folder_ / "take.mp3", words);
        }
    }

    TempDir dir_;
    test::PercentFolder folder_;
    fs::path source_;
};

TEST_P(SilenceToneSilence, AutomaticTrimKeepsJustTheTone) {
    const fs::path workspace = folder_.workspace();
    const EngineRunner runner(test::realHelpers);
    const MediaProbe source = test::probeOf(source_);
    // silencedetect finds the tone's edges to within one packet.
    const double packet = GetParam() == std::string("mp3") ? 1152.0 / 44100 : 4608.0 / 44100;
    // The threshold of -50 must equal the one set on the job below, since these edges serve as the
    // expected result of its own scan.
    const auto [first, last] = MediaToolJob::detectSilence(runner, source_, workspace, 0, source.duration, -50);
    EXPECT_NEAR(first, 1.5, packet);
    EXPECT_NEAR(last, 4.5, packet);

    MediaToolJob job = test::makeJob(ToolKind::trimAudio, source_, workspace);
    job.options.automaticTrim = true;
    job.options.silenceThreshold = -50;
    job.run();

    const MediaProbe probe = test::probeOf(job.output);
    ASSERT_EQ(probe.audioStreams().size(), 1u);
    EXPECT_EQ(probe.audioStreams()[0].codec, source.audioStreams()[0].codec);
    // The MP3 encoder pads its last frame.
    EXPECT_NEAR(probe.duration, last - first, 0.05);
    // The FLAC source was made without a cover or chapters, so these checks apply to the MP3
    // alone.
    if (GetParam() == std::string("mp3")) {
        ASSERT_TRUE(probe.coverArtStream());
        ASSERT_EQ(probe.chapters.size(), 2u);
        EXPECT_EQ(probe.chapters[0].title, "Intro");
        EXPECT_NEAR(probe.chapters[0].start, 0, 0.001);
        // Chapter times are shifted by the start of the sound: with `first` near 1.5, the border
        // at 2 s moves to about 0.5 s.
        EXPECT_NEAR(probe.chapters[0].end, 2 - first, 0.001);
        EXPECT_EQ(probe.chapters[1].title, "Tone");
        EXPECT_NEAR(probe.chapters[1].start, 2 - first, 0.001);
        EXPECT_NEAR(probe.chapters[1].end, last - first, 0.001);
    }
    // Only sound is left: the first and the last tenth of a second are loud.
    for (const char* range : {"atrim=end=0.1", "atrim=start=2.9"}) {
        // Decodes a tenth of a second to the null output just to measure its peak. The trimmed
        // file lasts about 3 s, so starting at 2.9 covers its end.
        const std::string report = runner.run(
            runner.executable("ffmpeg"),
            {"-nostdin", "-i", job.output.string(), "-af", std::string(range) + ",volumedetect", "-f", "null", "-"},
            workspace, std::nullopt, true);
        const std::size_t at = report.find("max_volume: ");
        ASSERT_NE(at, std::string::npos) << report;
        // Skips the 12 characters of the label and reads up to the next space. The tone peaks near
        // -6 dB, so a limit of -10 fails if either end is still silent.
        EXPECT_GT(*parseDouble(report.substr(at + 12, report.find(' ', at + 12) - at - 12)), -10) << range;
    }
}

// The names also choose the source in SetUp, where any value other than "flac" takes the MP3 path.
INSTANTIATE_TEST_SUITE_P(Formats, SilenceToneSilence, ::testing::Values("flac", "mp3"));

}  // namespace
}  // namespace tamarindle

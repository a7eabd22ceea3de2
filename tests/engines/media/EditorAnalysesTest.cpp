/*
 * Checks how MediaToolJob trims silent ends, reads waveform peaks and makes a small playback copy.
 * The parsing and range logic is checked on plain values first. The jobs then run against
 * FakeHelpers, which feeds prepared ffmpeg diagnostics and records the arguments, and against the
 * real ffmpeg on generated clips. Two of the checks run again under a decimal comma, because
 * numbers written to arguments and read from diagnostics must keep their point. The failure cases
 * of the playback copy use a shell script as ffmpeg and look at what is left in the folders.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/ProcessCancellation.h"
#include "core/Uuid.h"
#include "engines/media/MediaToolJob.h"
#include "engines/media/SilenceReport.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

// The editor's analyses: silence, waveform and the playback proxy.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeHelpers;
using test::makeClip;
using test::TempDir;
using Words = std::vector<std::string>;
using Kind = SilenceEvent::Kind;

TEST(SilenceReport, FindsReportsAnywhereInTheDiagnostics) {
    const std::string text =
        "Input #0, wav, from 'x.wav':\n"
        "[silencedetect @ 0x55] silence_start: 0\n"
        "size=N/A time=00:00:01.00 bitrate=N/A speed= 90x\r[silencedetect @ 0x55] silence_end: 1.2 | "
        "silence_duration: 1.2\n"
        "[silencedetect @ 0x55] silence_start: 8.5e0\n"
        "[silencedetect @ 0x55] silence_end: 1.2.3 | silence_duration: x\n"
        "silence_start: \n"
        "silence_end: -0.0015";
    EXPECT_EQ(
        parseSilenceEvents(text),
        (std::vector<SilenceEvent>{{Kind::start, 0}, {Kind::end, 1.2}, {Kind::start, 8.5}, {Kind::end, -0.0015}}));
}

// Only silence that touches an end of the range is cut off. With silences at 0.05-0.9, 3-3.5 and
// 9.97-10 in a range of 10 s the result is 0.9 to 9.97: a start at 0.05 still counts as the
// beginning, and the pause at 3 stays in. A silence without an end event, like the one from 8.5,
// lasts to the end of the range.
TEST(SilenceReport, SoundBetweenTheSilentEnds) {
    struct Case {
        const char* name;
        std::vector<SilenceEvent> events;
        double length;
        // No value means that nothing is left to keep: the range is silent throughout, or as short
        // as 0.01 s.
        std::optional<std::pair<double, double>> sound;
    };
    const Case cases[] = {
        {"silent start and end", {{Kind::start, 0}, {Kind::end, 1.2}, {Kind::start, 8.5}}, 10, std::pair{1.2, 8.5}},
        {"a silence in the middle is kept",
         {{Kind::start, 0.05},
          {Kind::end, 0.9},
          {Kind::start, 3},
          {Kind::end, 3.5},
          {Kind::start, 9.97},
          {Kind::end, 10}},
         10,
         std::pair{0.9, 9.97}},
        {"no silence", {}, 10, std::pair{0.0, 10.0}},
        {"silent throughout", {{Kind::start, 0}}, 10, std::nullopt},
        {"silent throughout, ended", {{Kind::start, 0}, {Kind::end, 10}}, 10, std::nullopt},
        {"a range of 0.01 s", {}, 0.01, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bounds are compared exactly, so soundRange has to hand on the event times, 0 or the
        // length without rounding them.
        EXPECT_EQ(soundRange(c.events, c.length), c.sound);
    }
}

// Kept apart from the tests so that both decimal signs are held to the same expectations. It has
// to return void, because ASSERT_TRUE leaves the function with a plain return.
void checkSilenceScanArguments() {
    FakeHelpers fake;
    TempDir workspace;
    fake.setAnalysis(
        "[silencedetect @ 0x1] silence_start: 0\n[silencedetect @ 0x1] silence_end: 0.5 | "
        "silence_duration: 0.5\n");
    // The scan starts at 2.5 s and the reported times count from there: the silence that ends at
    // 0.5 puts the first sound at 2.5 + 0.5 = 3. No silence reaches the end, so the last edge
    // stays at 10.
    const auto [first, last] =
        MediaToolJob::detectSilence(fake.runner(), workspace / "a.flac", workspace.path(), 2.5, 10, -42.5);
    EXPECT_DOUBLE_EQ(first, 3);
    EXPECT_DOUBLE_EQ(last, 10);
    // The order matters: -ss before -i seeks in the input, and asetpts then sets the clock to
    // zero, which is why the start of the range can be added to the reported times. The length is
    // 10 - 2.5 = 7.5.
    EXPECT_EQ(fake.calls(), (std::vector<Words>{{"-hide_banner", "-nostdin", "-ss", "2.500000", "-i",
                                                 (workspace / "a.flac").string(), "-vn", "-af",
                                                 "atrim=duration=7.500000,asetpts=PTS-STARTPTS,"
                                                 "silencedetect=noise=-42.500000dB:d=0.05",
                                                 "-t", "7.500000", "-f", "null", "-"}}));

    // The limits -80 and -10 are themselves allowed. An empty range, and NaN as threshold or end,
    // are refused with the same message as a threshold out of range.
    for (const auto& [threshold, start, end] : std::vector<std::tuple<double, double, double>>{
             {-80, 0, 1}, {-10, 0, 1}, {-80.5, 0, 1}, {-9.9, 0, 1}, {-40, 1, 1}, {NAN, 0, 1}, {-40, 0, NAN}}) {
        SCOPED_TRACE(threshold);
        // The init-captures give the lambda plain copies of the structured bindings, which not
        // every compiler lets it capture directly.
        const auto failure = test::failureOf([&, threshold = threshold, start = start, end = end] {
            MediaToolJob::detectSilence(fake.runner(), workspace / "a.flac", workspace.path(), start, end, threshold);
        });
        // A comparison with NaN is false, so start < end also rules out the row whose end is NaN.
        const bool accepted = (threshold == -80 || threshold == -10) && start < end;
        if (accepted) {
            EXPECT_FALSE(failure);
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), "Choose a silence threshold between \u221280 and \u221210 dB.");
        }
    }
    // One call comes from the scan at the top and two from the accepted limits.
    EXPECT_EQ(fake.calls().size(), 3u) << "a refused threshold starts no scan";
}

TEST(DetectSilence, ArgumentsAndThresholds) { checkSilenceScanArguments(); }
TEST(DetectSilence, ArgumentsUnderADecimalComma) { test::underDecimalComma(checkSilenceScanArguments); }

// The tone peaks at 0.5, about -6 dBFS, and so lies far above the threshold of -50 dB. The names
// of the first two clips give their order of tone and silence.
TEST(DetectSilence, FindsTheEdgesOfTheSound) {
    const test::PercentFolder folder;
    const auto make = [&folder](const std::string& name, const std::string& expression) {
        return makeClip(folder / name, {"-f", "lavfi", "-i", "aevalsrc='" + expression + "':s=44100:d=3.5"});
    };
    const fs::path middleSilence = make("tst.wav", "if(between(t\\,1\\,2)\\,0\\,0.5*sin(2*PI*440*t))");
    const fs::path silentEnds = make("sts.wav", "if(between(t\\,1\\,2.5)\\,0.5*sin(2*PI*440*t)\\,0)");
    const fs::path silent = make("silent.wav", "0");
    const EngineRunner runner(test::realHelpers);

    const auto kept = MediaToolJob::detectSilence(runner, middleSilence, folder.path(), 0, 3.5, -50);
    EXPECT_NEAR(kept.first, 0, 1e-6);
    EXPECT_NEAR(kept.second, 3.5, 1e-6);
    // The range begins at 0.5, yet the result is in the time of the file: the tone is found at 1,
    // not at 0.5 after the start of the range.
    const auto tone = MediaToolJob::detectSilence(runner, silentEnds, folder.path(), 0.5, 3.5, -50);
    EXPECT_NEAR(tone.first, 1, 0.02);
    EXPECT_NEAR(tone.second, 2.5, 0.02);
    // Where soundRange just returns no value, the job turns a silent range into a failure with a
    // message for the user.
    EXPECT_EQ(
        test::failureOf([&] { MediaToolJob::detectSilence(runner, silent, folder.path(), 0, 3.5, -50); })->message(),
        "The selected range is silent at this threshold.");
}

void checkWaveformReading() {
    struct Case {
        const char* name;
        std::string sampleRate;  // empty: no audio stream
        std::string duration;
        std::string blockSize;  // the asetnsamples size, empty when the probe is refused
    };
    // A block holds the samples of one of 600 slices: 44100 * 60 / 600 = 4410. For the long file
    // 192000 * 36000 / 600 = 11520000 is cut to 262144, so many blocks share a slice. Without a
    // sample rate, 480 samples for 6 s match a rate of 48000. Without a duration the file is
    // refused.
    const Case cases[] = {
        {"one block per slice", "44100", "60.000000", "4410"},
        {"a very long file", "192000", "36000.000000", "262144"},
        {"no sample rate", "", "6.000000", "480"},
        {"no duration", "44100", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that the recorded calls belong to that case alone.
        FakeHelpers fake;
        TempDir workspace;
        json probe = {{"streams", json::array()}};
        if (!c.sampleRate.empty())
            probe["streams"].push_back({{"index", 0}, {"codec_type", "audio"}, {"sample_rate", c.sampleRate}});
        if (!c.duration.empty()) probe["format"] = {{"duration", c.duration}};
        fake.setSource(probe);
        // Slice 0 gets the louder of two blocks, digital silence changes
        // nothing, and a time past the end lands in the last slice.
        fake.setAnalysis(
            "[Parsed_ametadata_3 @ 0x1] frame:0    pts:0       pts_time:0\n"
            "[Parsed_ametadata_3 @ 0x1] lavfi.astats.Overall.Peak_level=-20.000000\n"
            "frame:1 pts:10 pts_time:0.000001\n"
            "lavfi.astats.Overall.Peak_level=-6.020600\n"
            "frame:2 pts:20 pts_time:0.000002\n"
            "lavfi.astats.Overall.Peak_level=-inf\n"
            "frame:3 pts:30 pts_time:99999\n"
            "lavfi.astats.Overall.Peak_level=0.000000\n");
        const fs::path file = workspace / "a.mp3";
        if (c.blockSize.empty()) {
            EXPECT_EQ(
                test::failureOf([&] { MediaToolJob::waveformPeaks(fake.runner(), file, workspace.path()); })->message(),
                "Unable to read this audio waveform.");
            // Reading the probe is not among the recorded calls, so an empty list means that no
            // analysis was started.
            EXPECT_TRUE(fake.calls().empty());
            continue;
        }
        const std::vector<double> peaks = MediaToolJob::waveformPeaks(fake.runner(), file, workspace.path());
        ASSERT_EQ(peaks.size(), 600u);
        // -6.0206 dB is 10^(-6.0206 / 20), about 0.5; in the same way the 0 dB of the last slice
        // gives 1.
        EXPECT_NEAR(peaks[0], 0.5, 0.001);
        EXPECT_DOUBLE_EQ(peaks[599], 1);
        // All slices but the first and the last: one without a report stays at 0.
        EXPECT_EQ(std::count(peaks.begin(), peaks.end(), 0.0), 598);
        EXPECT_EQ(fake.calls(),
                  (std::vector<Words>{{"-hide_banner", "-nostdin", "-nostats", "-i", file.string(), "-map", "0:a:0",
                                       "-vn", "-af",
                                       "asetpts=PTS-STARTPTS,asetnsamples=n=" + c.blockSize +
                                           ":p=0,astats=metadata=1:reset=1,ametadata=mode=print:key=lavfi.astats."
                                           "Overall.Peak_level",
                                       "-f", "null", "-"}}));
    }
}

TEST(WaveformPeaks, BlockSizesAndReading) { checkWaveformReading(); }
TEST(WaveformPeaks, ReadingUnderADecimalComma) { test::underDecimalComma(checkWaveformReading); }

// A slice is 44100 * 4 / 600 = 294 samples, and a period of 441 Hz is 100 samples, so each block
// holds a full peak of the tone. The level changes at sample 88200 = 300 * 294, exactly between
// two slices.
TEST(WaveformPeaks, ReadsTheLevelsOfARealFile) {
    const test::PercentFolder folder;
    // -6 dBFS for two seconds, then -20 dBFS.
    const fs::path file = makeClip(folder / "steps.wav", {"-f", "lavfi", "-i",
                                                          "aevalsrc='if(lt(t\\,2)\\,0.5\\,0.1)*sin(2*PI*441*t)'"
                                                          ":s=44100:d=4"});
    const std::vector<double> peaks = MediaToolJob::waveformPeaks(EngineRunner(test::realHelpers), file, folder.path());
    ASSERT_EQ(peaks.size(), 600u);
    // Every slice holds a block of its own.
    for (std::size_t slice = 0; slice < 600; ++slice) EXPECT_NEAR(peaks[slice], slice < 300 ? 0.5 : 0.1, 0.01) << slice;
}

// Returns bare names in sorted order, since directory_iterator promises no order and the callers
// compare the list as a whole.
std::vector<fs::path> folderItems(const fs::path& folder) {
    std::vector<fs::path> items;
    for (const auto& entry : fs::directory_iterator(folder)) items.push_back(entry.path().filename());
    std::sort(items.begin(), items.end());
    return items;
}

// A picture of 1920x1080 shrinks to 640x360, but 480x270 keeps its size: a small source is not
// enlarged. The second clip also has another codec and container and no sound, and must not gain
// an audio stream.
TEST(PlaybackProxy, SmallH264WithAACThatDecodesCleanly) {
    const test::PercentFolder folder;
    const fs::path large = makeClip(
        folder / "large.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=5:duration=1", "-f", "lavfi", "-i",
                               "sine=duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
    const fs::path small = makeClip(folder / "small.mkv",
                                    {"-f", "lavfi", "-i", "testsrc2=size=480x270:rate=5:duration=1", "-c:v", "mpeg4"});
    const EngineRunner runner(test::realHelpers);
    struct Case {
        fs::path source;
        std::int64_t width, height;
        bool audio;
    };
    for (const Case& c : {Case{large, 640, 360, true}, Case{small, 480, 270, false}}) {
        SCOPED_TRACE(c.source.filename());
        const fs::path proxy = MediaToolJob::makePlaybackProxy(runner, c.source, folder.path());
        EXPECT_EQ(proxy.parent_path(), folder.path());
        EXPECT_TRUE(proxy.filename().string().starts_with("playback-"));
        // "playback-" has 9 characters; what follows it in the stem must be a UUID.
        EXPECT_TRUE(Uuid::parse(proxy.stem().string().substr(9)));
        const MediaProbe probe = test::probeOf(proxy);
        ASSERT_TRUE(probe.firstVideoStream());
        EXPECT_EQ(probe.firstVideoStream()->codec, "h264");
        EXPECT_EQ(probe.firstVideoStream()->width, c.width);
        EXPECT_EQ(probe.firstVideoStream()->height, c.height);
        ASSERT_EQ(probe.audioStreams().size(), c.audio ? 1u : 0u);
        if (c.audio) {
            EXPECT_EQ(probe.audioStreams()[0].codec, "aac");
        }
        // With -v error ffmpeg logs only errors, and the null output writes no data, so a proxy
        // that decodes without trouble leaves the text empty.
        EXPECT_EQ(runner.run(runner.executable("ffmpeg"), {"-v", "error", "-i", proxy.string(), "-f", "null", "-"},
                             folder.path(), std::nullopt, true),
                  "");
    }
}

// A stand-in ffmpeg that writes part of its output and then does `then`.
class PartialHelpers {
public:
    // The empty shell loop leaves `last` holding the final argument, which is the output path in
    // ffmpeg's command line. `then` is pasted in as shell code after the write, so the partial
    // file is there before the script fails, changes the source or waits.
    explicit PartialHelpers(const std::string& then) {
        const fs::path script =
            dir_.write("ffmpeg", "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\n" + then + "\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    // The reference points into this object, which therefore has to outlive its use.
    const fs::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

TEST(PlaybackProxy, LeavesNothingBehindWhenItFails) {
    const test::PercentFolder folder;
    const fs::path source = folder / "clip.mp4";
    std::ofstream(source) << "not really a video";
    // The links to the source go into the temporary folder.
    const TempDir temporary;
    const test::ScopedEnvironment tmpdir("TMPDIR", temporary.path().string());
    struct Case {
        const char* name;
        std::string then;
        ConversionFailure::Kind kind;
    };
    // "$7" is the seventh argument and has to be the input, so an option added before it in the
    // proxy's command line breaks the second case. exec replaces the shell with sleep, leaving a
    // single process to cancel.
    const Case cases[] = {
        {"the encoder fails", "echo 'Conversion failed!' >&2; exit 1", ConversionFailure::Kind::failed},
        {"the source changes", "echo more >> \"$7\"", ConversionFailure::Kind::changedSource},
        {"the run is cancelled", "exec sleep 30", ConversionFailure::Kind::cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PartialHelpers helpers(c.then);
        const auto token = ProcessCancellation::create();
        const EngineRunner runner(helpers.path(), token);
        std::optional<ConversionFailure> failure;
        // makePlaybackProxy blocks until ffmpeg is done, so it runs on a thread of its own while
        // this one cancels. `failure` is read only after the join, which keeps the two threads
        // from touching it at once.
        std::thread worker([&] {
            failure = test::failureOf([&] { MediaToolJob::makePlaybackProxy(runner, source, folder.path()); });
        });
        // Two items are the source and the partial output. The wait ends after 500 * 10 ms = 5 s
        // at the latest, and the cancellation follows in either case.
        if (c.kind == ConversionFailure::Kind::cancelled) {
            // Cancel once the partial file is there.
            for (int i = 0; i < 500 && folderItems(folder.path()).size() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            token->cancel();
        }
        // Joined before the assertions, because an early return with a joinable thread would end
        // the whole program.
        worker.join();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), c.kind);
        EXPECT_EQ(folderItems(folder.path()), std::vector<fs::path>{"clip.mp4"});
        for (const fs::path& item : folderItems(temporary.path()))
            EXPECT_FALSE(item.string().starts_with("tamarindle-inputs-")) << item;
    }
}

}  // namespace
}  // namespace tamarindle

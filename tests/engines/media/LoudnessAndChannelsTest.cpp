/*
 * Drives MediaToolJob through the normalizeAudio and audioChannels tools at two levels. The table
 * checks put FakeHelpers in place of the real programs: a case supplies the probe JSON and the
 * loudness report, the job runs, and the recorded command lines, notices or failure message are
 * compared word for word. The other tests run real helpers on generated clips, then probe or
 * measure the output again, so they judge the sound and not the command. Normalizing takes two
 * passes, a measurement that fills progress up to 0.5 and then the encode, and the cancellation
 * tests at the end depend on that boundary.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "engines/media/MediaToolJob.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

// Normalizing the volume and changing the channel layout.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeHelpers;
using test::TempDir;
using Words = std::vector<std::string>;

// Builds probe output with the length in both the stream and the format, as text with six
// decimals: 0.5 becomes "0.500000". A duration of 0 stands for an unknown length and a channel
// count of 0 for an unknown count. The layout key is left out when empty, so the job then has only
// the count to go by.
json wavProbe(double duration, std::int64_t channels, const std::string& layout = "") {
    json stream = {{"index", 0},           {"codec_type", "audio"},  {"codec_name", "pcm_s16le"},
                   {"channels", channels}, {"sample_rate", "48000"}, {"duration", formatFixed(duration, 6)}};
    if (!layout.empty()) stream["channel_layout"] = layout;
    return {{"format", {{"format_name", "wav"}, {"duration", formatFixed(duration, 6)}}}, {"streams", {stream}}};
}

// loudnorm's report of a measuring pass.
std::string loudnormReport(const std::string& integrated, const std::string& peak) {
    // Only the loudness and the peak vary, and they are strings so that a case can pass "-inf".
    // The fixed range, threshold and offset come back in the limiter's filter as
    // measured_LRA=5.50, measured_thresh=-33.40 and offset=0.30. The log line ahead of the brace
    // means the job has to find the JSON inside other text.
    return "[Parsed_loudnorm_0 @ 0x1] \n{\n\t\"input_i\" : \"" + integrated + "\",\n\t\"input_tp\" : \"" + peak +
           "\",\n\t\"input_lra\" : \"5.50\",\n\t\"input_thresh\" : \"-33.40\",\n\t\"output_i\" : \"-16.01\",\n"
           "\t\"normalization_type\" : \"dynamic\",\n\t\"target_offset\" : \"0.30\"\n}\n";
}

// A word that is missing, or has nothing after it, gives "(none)", so the comparison fails with a
// readable value and nothing past the end is read.
std::string wordAfter(const Words& words, const std::string& word) {
    const auto at = std::find(words.begin(), words.end(), word);
    return at == words.end() || at + 1 == words.end() ? "(none)" : *(at + 1);
}

// A plain function and not a test body, so that two tests can run the same table. A failed ASSERT
// returns from it and skips the remaining cases, while a failed EXPECT lets them go on.
void checkNormalizeBranches() {
    // The second pass expected when the peaks have to be limited. The measured values repeat the
    // report for -23.00 and -3.00. loudnorm puts out 192 kHz when it works dynamically, so a
    // resampler set to the 48000 of wavProbe has to follow it.
    const std::string limiter =
        "loudnorm=I=-16:TP=-1.5:LRA=11:measured_I=-23.00:measured_TP=-3.00:measured_LRA=5.50"
        ":measured_thresh=-33.40:offset=0.30:linear=false," +
        resamplerFilter(48000);
    const std::string silent = "This recording is silent, so there is no volume to normalize.";
    struct Case {
        const char* name;
        json probe;
        std::string report;
        std::string loops;   // -stream_loop of the measuring pass
        std::string filter;  // empty when the tool fails
        std::string notice;  // or the failure
    };
    // The gain is -16 minus the measured loudness, and the peak may not pass -1.5. At -23 with a
    // peak of -9 the gain is 7 and the peak lands on -2, which fits. With a peak of -3 it would
    // land on 4, so the 60 s recording is limited, while the 2 s one gets only -1.5 + 3 = 1.5 dB
    // and ends at -21.5. The loop counts match 3 s divided by the length, rounded up: 2 s gives 2,
    // 1 s gives 3 and 0.5 s gives 6, while 3 s or more is played once.
    const Case cases[] = {
        {"the full gain fits", wavProbe(60, 2), loudnormReport("-23.00", "-9.00"), "0",
         "volume=7.0000dB:precision=double", ""},
        {"loud: a plain cut", wavProbe(60, 2), loudnormReport("-8.00", "-0.50"), "0",
         "volume=-8.0000dB:precision=double", ""},
        {"peaks limited, layout from the count", wavProbe(60, 2), loudnormReport("-23.00", "-3.00"), "0",
         limiter + ",aformat=channel_layouts=2c",
         "The loudest peaks were limited so the recording could reach a normal volume without clipping."},
        {"peaks limited, named layout", wavProbe(60, 6, "5.1(side)"), loudnormReport("-23.00", "-3.00"), "0",
         limiter + ",aformat=channel_layouts=5.1(side)",
         "The loudest peaks were limited so the recording could reach a normal volume without clipping."},
        {"short: raised as far as the peak allows", wavProbe(2, 2), loudnormReport("-23.00", "-3.00"), "2",
         "volume=1.5000dB:precision=double",
         "The volume was raised by 1.5 dB, as far as the loudest peak allows (-21.5 LUFS instead of \u221216)."},
        {"short: lowered to the ceiling", wavProbe(2, 2), loudnormReport("-20.00", "-0.50"), "2",
         "volume=-1.0000dB:precision=double",
         "The volume was lowered by 1.0 dB, as far as the loudest peak allows (-21.0 LUFS instead of \u221216)."},
        {"short: a cut that rounds to nothing", wavProbe(1, 2), loudnormReport("-17.00", "-1.46"), "3",
         "volume=-0.0400dB:precision=double",
         "The volume was lowered by 0.0 dB, as far as the loudest peak allows (-17.0 LUFS instead of \u221216)."},
        {"just above the silence floor", wavProbe(0.5, 2), loudnormReport("-69.90", "-60.00"), "6",
         "volume=53.9000dB:precision=double", ""},
        // Neither the header nor the packets tell the length: played once.
        {"no length at all", wavProbe(0, 2), loudnormReport("-23.00", "-9.00"), "0",
         "volume=7.0000dB:precision=double", ""},
        {"digital silence", wavProbe(60, 2), loudnormReport("-inf", "-inf"), "0", "", silent},
        {"below the silence floor", wavProbe(3, 2), loudnormReport("-75.00", "-60.00"), "0", "", silent},
        {"no measurement", wavProbe(60, 2), "Press [q] to stop\n", "0", "",
         "Unable to measure the loudness of this recording."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelpers fake;
        TempDir workspace;
        fake.setSource(c.probe);
        fake.setOutput(c.probe);
        fake.setAnalysis(c.report);
        MediaToolJob job =
            test::makeJob(ToolKind::normalizeAudio, workspace / "take.wav", workspace.path(), fake.runner());
        std::vector<double> reported;
        // Keeps the reported values in order, so that both the halfway mark and the final value
        // can be checked after the run.
        job.progress = ProgressScope([&reported](double value) { reported.push_back(value); });

        const auto failure = test::failureOf([&] { job.run(); });

        const auto calls = fake.calls();
        ASSERT_GE(calls.size(), 1u);
        // The whole measuring command is compared, since the loop option acts on the input only
        // when it stands before "-i". The null output means that this pass writes no file.
        EXPECT_EQ(calls[0], (Words{"-hide_banner", "-nostdin", "-nostats", "-progress", "pipe:1", "-stream_loop",
                                   c.loops, "-i", job.source.string(), "-map", "0:0", "-vn", "-af",
                                   "loudnorm=I=-16:TP=-1.5:LRA=11:print_format=json", "-f", "null", "-"}));
        // A case without a filter must fail after the measurement alone: one call, and no encode
        // started for a silent or unmeasured recording.
        if (c.filter.empty()) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), c.notice);
            EXPECT_EQ(calls.size(), 1u);
            continue;
        }
        ASSERT_FALSE(failure) << failure->errorDescription();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(wordAfter(calls[1], "-af"), c.filter);
        // An empty notice in the table means that the job must give no notice at all, not one with
        // empty text.
        EXPECT_EQ(job.notices, c.notice.empty() ? Words{} : Words{c.notice});
        // The measurement fills the first half of the progress.
        EXPECT_NE(std::find(reported.begin(), reported.end(), 0.5), reported.end());
        EXPECT_EQ(reported.back(), 1);
    }
}

TEST(NormalizeAudio, Branches) { checkNormalizeBranches(); }
// The numbers in the filters must keep their decimal point whatever the locale: in
// "volume=7.0000dB" a comma would end the filter, because ffmpeg separates the filters of a chain
// with commas.
TEST(NormalizeAudio, BranchesUnderADecimalComma) { test::underDecimalComma(checkNormalizeBranches); }

void checkChannelFilters() {
    // An AAC stream with six channels in an MP4-family container, for the case that has to mix
    // down and encode at a bit rate.
    const json surround = {{"format", {{"format_name", "mov,mp4,m4a,3gp,3g2,mj2"}, {"duration", "10.000000"}}},
                           {"streams",
                            {{{"index", 0},
                              {"codec_type", "audio"},
                              {"codec_name", "aac"},
                              {"channels", 6},
                              {"channel_layout", "5.1"},
                              {"sample_rate", "48000"},
                              {"bit_rate", "384000"}}}}};
    const std::string choose = "Choose Mono or Stereo for a file with audio.";
    struct Case {
        const char* name;
        json probe;
        std::int64_t target;
        Words arguments;     // after "-i" and the source, without the output; empty when it fails
        std::string notice;  // or the failure
    };
    // From stereo to mono each side counts half, so two full-scale channels add up to 0.5 + 0.5 =
    // 1 and cannot clip. Mono to stereo copies c0 to both sides at full level. With an unknown
    // count or six channels no such weights are written out; aresample does the mixing, and
    // rematrix_maxval=1 scales its matrix so that the sum stays within full scale. Only the mix
    // from six channels is announced in a notice.
    const Case cases[] = {
        {"stereo to mono",
         wavProbe(10, 2),
         1,
         {"-map", "0:0", "-af", "pan=mono|c0=0.5*c0+0.5*c1", "-c:a", "pcm_s16le", "-rf64", "auto"},
         ""},
        {"mono to stereo",
         wavProbe(10, 1),
         2,
         {"-map", "0:0", "-af", "pan=stereo|c0=c0|c1=c0", "-c:a", "pcm_s16le", "-rf64", "auto"},
         ""},
        {"an unknown count to mono",
         wavProbe(10, 0),
         1,
         {"-map", "0:0", "-af", "aresample=ochl=mono:rematrix_maxval=1", "-c:a", "pcm_s16le", "-rf64", "auto"},
         ""},
        {"5.1 to stereo",
         surround,
         2,
         {"-map", "0:0", "-af", "aresample=ochl=stereo:rematrix_maxval=1", "-c:a", "aac", "-b:a", "256k", "-movflags",
          "+faststart"},
         "Mixed 6 channels down to stereo without clipping."},
        {"already mono", wavProbe(10, 1), 1, {}, "This recording is already mono."},
        {"already stereo", wavProbe(10, 2), 2, {}, "This recording is already stereo."},
        {"three channels asked for", wavProbe(10, 2), 3, {}, choose},
        {"no audio", {{"streams", json::array()}}, 1, {}, choose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelpers fake;
        TempDir workspace;
        fake.setSource(c.probe);
        fake.setOutput(c.probe);
        // The file name has to agree with the container that the probe reports. The JSON values
        // are compared by content, so the surround case is recognized although the table holds a
        // copy.
        const std::string name = c.probe == surround ? "take.m4a" : "take.wav";
        MediaToolJob job = test::makeJob(ToolKind::audioChannels, workspace / name, workspace.path(), fake.runner());
        job.options.channels = c.target;

        const auto failure = test::failureOf([&] { job.run(); });

        if (c.arguments.empty()) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), c.notice);
            // These requests are refused before any command is logged, unlike a silent recording,
            // which has to be measured first.
            EXPECT_TRUE(fake.calls().empty());
            continue;
        }
        ASSERT_FALSE(failure) << failure->errorDescription();
        const auto calls = fake.calls();
        ASSERT_EQ(calls.size(), 1u);
        // Cuts off the first two words and the last one. They name files in a temporary folder
        // made for this case, so the table cannot contain them.
        EXPECT_EQ(Words(calls[0].begin() + 2, calls[0].end() - 1), c.arguments);
        EXPECT_EQ(job.notices, c.notice.empty() ? Words{} : Words{c.notice});
    }
}

TEST(AudioChannels, Filters) { checkChannelFilters(); }
TEST(AudioChannels, FiltersUnderADecimalComma) { test::underDecimalComma(checkChannelFilters); }

// Integrated loudness (LUFS) and true peak (dBTP) as ebur128 measures them.
std::pair<double, double> loudnessOf(const fs::path& file) {
    const EngineRunner runner(test::realHelpers);
    // ebur128 writes its summary to ffmpeg's log at the normal level, so no lower log level is set
    // here. The null output discards the sound.
    const std::string report =
        runner.run(runner.executable("ffmpeg"),
                   {"-nostdin", "-nostats", "-i", file.string(), "-af", "ebur128=peak=true", "-f", "null", "-"},
                   file.parent_path(), std::nullopt, true);
    // Searches from the end, because ebur128 also logs running values and only the last ones cover
    // the whole file. From "I:   -16.0 LUFS" it skips the spaces and reads up to the next one,
    // giving -16.0. A missing or unreadable value becomes NaN, which fails the comparisons in the
    // tests instead of passing as some number.
    const auto valueAfter = [&report](const std::string& label) {
        const std::size_t at = report.rfind(label);
        if (at == std::string::npos) return double(NAN);
        std::string_view rest = std::string_view(report).substr(at + label.size());
        rest.remove_prefix(rest.find_first_not_of(' '));
        return parseDouble(rest.substr(0, rest.find(' '))).value_or(double(NAN));
    };
    return {valueAfter("I:"), valueAfter("Peak:")};
}

// The figure in the notice of a short recording.
double noticedLoudness(const std::string& notice) {
    // In "(-21.5 LUFS instead" the search goes back from the unit to the nearest bracket, and the
    // text between them, "-21.5", is parsed. That figure has an ordinary hyphen, unlike the minus
    // sign before the 16.
    const std::size_t at = notice.find(" LUFS instead");
    const std::size_t open = notice.rfind('(', at);
    return parseDouble(notice.substr(open + 1, at - open - 1)).value_or(NAN);
}

// The second term sounds while t modulo 3 is below 0.005, so at 0 s, 3 s, 6 s and so on. The
// commas within the functions carry a backslash because ffmpeg also separates filters with commas.
const std::string bursts = "0.05*sin(2*PI*440*t)+if(lt(mod(t\\,3)\\,0.005)\\,0.9*sin(2*PI*3000*t)\\,0)";

// The parameter is a file extension. make() names the source with it, and normalize() expects the
// output to keep it, so a test body reads the same for every format.
class Normalize : public ::testing::TestWithParam<const char*> {
protected:
    // A stereo recording of the expression (amplitude over time t) in the
    // format under test. M4A holds Apple Lossless and MP3 runs at 320 kb/s,
    // so that the encoders add no error of their own: AAC lets peaks
    // overshoot, and LAME at lower rates loses a few tenths of a decibel.
    fs::path make(const std::string& name, const std::string& expression, double seconds) const {
        // Held as a string because GetParam() gives a const char*, and == between two of those
        // would compare addresses.
        const std::string format = GetParam();
        // The one expression fills both channels. WAV and FLAC get no codec option, so ffmpeg
        // picks the encoder from the extension.
        Words words = {"-f", "lavfi", "-i",
                       "aevalsrc='" + expression + "':s=48000:c=stereo:d=" + formatFixed(seconds, 1)};
        if (format == "mp3") words.insert(words.end(), {"-c:a", "libmp3lame", "-b:a", "320k"});
        if (format == "m4a") words.insert(words.end(), {"-c:a", "alac"});
        return test::makeClip(folder_ / (name + "." + format), words);
    }

    MediaToolJob normalize(const fs::path& source) {
        MediaToolJob job = test::makeJob(ToolKind::normalizeAudio, source, folder_.workspace());
        job.run();
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
        EXPECT_EQ(job.output.extension().string(), "." + std::string(GetParam()));
        return job;
    }

    test::PercentFolder folder_;
};

// An amplitude of 0.02 peaks near -34 dB, so a gain of less than 20 dB reaches the target far
// below the ceiling, and there is nothing to give notice of.
TEST_P(Normalize, AQuietToneGetsThePlainGain) {
    const MediaToolJob job = normalize(make("quiet", "0.02*sin(2*PI*440*t)", 4));
    EXPECT_EQ(job.notices, Words{});
    // ebur128 prints one decimal, so -16.1 must still pass. In binary its distance from -16 comes
    // out slightly above 0.1, which the added 1e-9 absorbs.
    EXPECT_NEAR(loudnessOf(job.output).first, -16, 0.1 + 1e-9);
}

// Reaching -16 takes about 11 dB, which would push the bursts far over full scale, and 20 s is
// long enough for the limiter to be chosen.
TEST_P(Normalize, BurstsAreLimited) {
    // A tone near -27 LUFS with 5 ms bursts near full scale every 3 s.
    const MediaToolJob job = normalize(make("bursts", bursts, 20));
    EXPECT_EQ(job.notices,
              Words{"The loudest peaks were limited so the recording could reach a normal volume without clipping."});
    const auto [loudness, peak] = loudnessOf(job.output);
    EXPECT_NEAR(loudness, -16, 1);
    // The ceiling is -1.5; the bound leaves one step of the printed decimal above it.
    EXPECT_LE(peak, -1.4);
}

// At 2 s the job holds the gain back instead of limiting, so the peak alone decides it. A peak at
// -10 leaves room for about 8.5 dB; one at 0 calls for a cut of about 1.5 dB, although the
// recording is quieter than the target.
TEST_P(Normalize, ShortRecordingsStopAtTheCeiling) {
    struct Case {
        const char* name;
        std::string expression;
        const char* verb;
    };
    const Case cases[] = {
        // About -31 LUFS with a click at -10 dBTP: the full gain would clip.
        {"peaks under the ceiling", "0.03*sin(2*PI*440*t)+if(between(t\\,1\\,1.001)\\,0.3*sin(2*PI*1000*t)\\,0)",
         "raised"},
        // About -20 LUFS with a click at 0 dBTP, already over the ceiling.
        {"peaks over the ceiling", "0.1*sin(2*PI*440*t)+if(between(t\\,1\\,1.001)\\,0.95*sin(2*PI*1000*t)\\,0)",
         "lowered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The verb also names the clip, which keeps the sources of the two cases apart.
        const MediaToolJob job = normalize(make(c.verb, c.expression, 2));
        ASSERT_EQ(job.notices.size(), 1u);
        const std::string& notice = job.notices[0];
        EXPECT_TRUE(notice.starts_with("The volume was " + std::string(c.verb) + " by ")) << notice;
        EXPECT_NE(notice.find(" dB, as far as the loudest peak allows ("), std::string::npos) << notice;
        EXPECT_TRUE(notice.ends_with(" LUFS instead of \u221216).")) << notice;
        // The target is out of reach here, so the output is held against the figure that the
        // notice promises.
        EXPECT_NEAR(loudnessOf(job.output).first, noticedLoudness(notice), 1) << notice;
    }
}

// Three tests over four formats make twelve runs.
INSTANTIATE_TEST_SUITE_P(Formats, Normalize, ::testing::Values("wav", "flac", "m4a", "mp3"));

// Covers what the fixture leaves out by using Apple Lossless for M4A: the limiter's result going
// into a lossy encoder. The source runs at 44100 Hz, so the output shows that the resampler
// follows the source and not a fixed 48000. The peak is not checked, since AAC may overshoot.
TEST(NormalizeAudio, TheLimiterFeedsTheAACEncoder) {
    TempDir dir;
    const fs::path source = test::makeClip(
        dir / "bursts.m4a", {"-f", "lavfi", "-i", "aevalsrc='" + bursts + "':s=44100:c=stereo:d=4", "-c:a", "aac"});
    MediaToolJob job = test::makeJob(ToolKind::normalizeAudio, source, dir.path());
    job.run();
    EXPECT_EQ(job.notices,
              Words{"The loudest peaks were limited so the recording could reach a normal volume without clipping."});
    const MediaProbe probe = test::probeOf(job.output);
    ASSERT_EQ(probe.audioStreams().size(), 1u);
    EXPECT_EQ(probe.audioStreams()[0].codec, "aac");
    EXPECT_EQ(probe.audioStreams()[0].channels, 2);
    EXPECT_EQ(probe.audioStreams()[0].sampleRate, 44100);
    EXPECT_NEAR(loudnessOf(job.output).first, -16, 1);
}

TEST(NormalizeAudio, ARecordingWithoutALengthIsMeasuredByItsPackets) {
    TempDir dir;
    // FLAC written to a pipe: the encoder cannot go back to fill in the
    // sample count, so the header gives no length.
    const EngineRunner real(test::realHelpers);
    const Words words = {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=48000:duration=2.7", "-c:a", "flac", "-f", "flac", "-"};
    const fs::path source = dir.write("stream.flac", real.run(real.executable("ffmpeg"), words, dir.path()));
    // The test means something only if the probe finds no length; otherwise the job would take the
    // ordinary path.
    ASSERT_EQ(test::probeOf(source).duration, 0);
    // The real helpers, behind an ffmpeg that logs each command line.
    TempDir helpers;
    fs::create_symlink(test::realHelpers / "ffprobe", helpers / "ffprobe");
    // The script logs its arguments as one line with "$*" but passes them on unchanged with "$@".
    // Because of exec, ffmpeg takes over the shell's process, so its exit status reaches the
    // runner directly.
    const fs::path ffmpeg = helpers.write(
        "ffmpeg", "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/calls.log\"\nexec \"" +
                      (test::realHelpers / "ffmpeg").string() + "\" \"$@\"\n");
    // A newly written file may not be executable, and the runner has to start this one.
    fs::permissions(ffmpeg, fs::perms::owner_all);

    MediaToolJob job = test::makeJob(ToolKind::normalizeAudio, source, dir.path(), EngineRunner(helpers.path()));
    job.run();

    // 2.7 s is played three times, as any recording of that length, not
    // 300 times for a length of nothing.
    const std::string calls = test::readFile(helpers / "calls.log");
    EXPECT_NE(calls.find(" -stream_loop 2 -i "), std::string::npos) << calls;
    // The loop belongs to the measurement alone: had it reached the second pass, the output would
    // last about 8.1 s.
    EXPECT_NEAR(test::probeOf(job.output).audioStreams().at(0).duration, 2.7, 0.05);
    EXPECT_NEAR(loudnessOf(job.output).first, -16, 0.5);
}

TEST(AudioChannels, RealRecordings) {
    test::PercentFolder folder;
    const Words tone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1"};
    // Puts the tone's input ahead of the given options, because ffmpeg applies options to the file
    // that follows them, here the output.
    auto with = [&tone](Words more) {
        more.insert(more.begin(), tone.begin(), tone.end());
        return more;
    };
    struct Case {
        fs::path source;
        std::int64_t target;
        const char* codec;
        Words notices;
    };
    // The clips are made while the table is being built. The tone is mono, so aformat has to
    // spread it to six channels for the surround case.
    const Case cases[] = {
        {test::makeClip(folder / "stereo.wav", with({"-ac", "2"})), 1, "pcm_s16le", {}},
        {test::makeClip(folder / "mono.m4a", with({"-ac", "1", "-c:a", "aac"})), 2, "aac", {}},
        {test::makeClip(folder / "surround.flac", with({"-af", "aformat=channel_layouts=5.1(side)"})),
         2,
         "flac",
         {"Mixed 6 channels down to stereo without clipping."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename());
        MediaToolJob job = test::makeJob(ToolKind::audioChannels, c.source, folder.workspace());
        job.options.channels = c.target;
        job.run();
        EXPECT_EQ(job.notices, c.notices);
        const MediaProbe probe = test::probeOf(job.output);
        ASSERT_EQ(probe.audioStreams().size(), 1u);
        EXPECT_EQ(probe.audioStreams()[0].channels, c.target);
        // The codec in the table is the source's own: changing the channels must not change the
        // format.
        EXPECT_EQ(probe.audioStreams()[0].codec, c.codec);
        EXPECT_NEAR(probe.duration, 1, 0.05);
    }
}

// The figures are those of the table's first case, which takes two calls when left alone, so a
// single call here shows that the cancel kept the encode from starting.
TEST(NormalizeAudio, CancelledAfterMeasuringStartsNoSecondPass) {
    FakeHelpers fake;
    TempDir workspace;
    fake.setSource(wavProbe(60, 2));
    fake.setAnalysis(loudnormReport("-23.00", "-9.00"));
    const auto token = ProcessCancellation::create();
    MediaToolJob job =
        test::makeJob(ToolKind::normalizeAudio, workspace / "take.wav", workspace.path(), fake.runner(token));
    // The measurement's end is the cancel.
    job.progress = ProgressScope([&token](double value) {
        if (value >= 0.5) token->cancel();
    });
    EXPECT_TRUE(test::failureOf([&] { job.run(); })->isCancelled());
    EXPECT_EQ(fake.calls().size(), 1u);
}

// The source lasts 300 s so that the measurement is still running when progress reaches 0.01.
TEST(NormalizeAudio, CancelledWhileMeasuringLeavesNothingBehind) {
    test::PercentFolder folder;
    const TempDir temporary;
    const fs::path source = test::makeClip(
        folder / "long.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=300", "-ac", "2"});
    // Set only after the clip is made and before the job runs, so that the job's temporary files
    // go to a folder that can be checked afterwards.
    const test::ScopedEnvironment tmpdir("TMPDIR", temporary.path().string());
    const auto token = ProcessCancellation::create();
    const fs::path workspace = folder.workspace();
    const auto [failure, reached] = test::cancelAtProgress(*token, 0.01, [&](const ProgressScope& progress) {
        MediaToolJob job =
            test::makeJob(ToolKind::normalizeAudio, source, workspace, EngineRunner(test::realHelpers, token));
        job.progress = progress;
        job.run();
    });

    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isCancelled());
    // Below 0.5 the job was still in its first pass, so this is not the cancel between the passes
    // tested above.
    EXPECT_LT(reached, 0.5);
    EXPECT_TRUE(fs::is_empty(workspace));
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

}  // namespace
}  // namespace tamarindle

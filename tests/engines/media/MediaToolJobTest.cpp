/*
 * Checks the media tool job piece by piece, mostly without running an encoder. Most tests build a
 * job by hand or through makeJob, feed it canned probe JSON or packet text from FakeHelpers, then
 * call one method and compare the exact arguments, notices or failure. Tests of a refusal catch
 * the failure with failureOf, and several also confirm that no output was left. The canned text
 * has to be set before the call that reads it, and one fake can serve several calls if its text is
 * replaced in between.
 */
#include "engines/media/MediaToolJob.h"

#include <gtest/gtest.h>

#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "engines/media/EncoderArguments.h"
#include "tests/engines/media/MediaTestSupport.h"

namespace tamarindle {
namespace {

using nlohmann::json;
using test::FakeHelpers;
using test::TempDir;
using Words = std::vector<std::string>;
using test::audio;

// Fills both `json` and the parsed `probe` from the same value, so methods that read either one
// see the same file. No source, output, workspace or runner is set; a test that calls something
// needing them must add them itself.
MediaToolJob jobFor(FileFormat format, ToolKind kind, const json& probe = json::object()) {
    MediaToolJob job;
    job.kind = kind;
    job.format = format;
    job.json = probe;
    job.probe = MediaProbe(probe);
    return job;
}

TEST(MediaToolJob, ContainerFamilies) {
    using F = ContainerFamily;
    struct Case {
        FileFormat format;
        ToolKind kind;
        F family;
    };
    // The family depends on the tool as well as the format: WebM stays in Matroska when its
    // metadata is removed or it is muted, but becomes MP4 when it is compressed or trimmed. GIF
    // compression also yields MP4.
    const Case cases[] = {
        {FileFormat::webm, ToolKind::removeMetadata, F::matroska}, {FileFormat::webm, ToolKind::muteVideo, F::matroska},
        {FileFormat::webm, ToolKind::compress, F::mp4},            {FileFormat::webm, ToolKind::trimVideo, F::mp4},
        {FileFormat::mov, ToolKind::compress, F::quickTime},       {FileFormat::mkv, ToolKind::cropVideo, F::matroska},
        {FileFormat::m4v, ToolKind::muteVideo, F::mp4},            {FileFormat::gif, ToolKind::compress, F::mp4},
        {FileFormat::m4a, ToolKind::removeMetadata, F::mp4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format.rawValue()) + " " + std::string(c.kind.rawValue()));
        EXPECT_EQ(MediaToolJob::containerFamily(c.format, c.kind), c.family);
    }
    EXPECT_EQ(MediaToolJob::familyExtension(F::mp4), "mp4");
    EXPECT_EQ(MediaToolJob::familyExtension(F::quickTime), "mov");
    EXPECT_EQ(MediaToolJob::familyExtension(F::matroska), "mkv");
}

TEST(MediaToolJob, ToolsOfOtherEnginesAreNotSupported) {
    // These jobs have no source, output or runner, so the refusal has to come from the tool kind
    // alone. MP4 is a media format, which rules out the format as the cause.
    for (ToolKind kind : {ToolKind::cropImage, ToolKind::splitPDF, ToolKind::extractArchive, ToolKind::createPDF,
                          ToolKind::mergePDF, ToolKind::createCollage, ToolKind::readQRCode}) {
        MediaToolJob job = jobFor(FileFormat::mp4, kind);
        const auto failure = test::failureOf([&] { job.run(); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::invalid);
        EXPECT_EQ(failure->message(), "This media tool is not supported.");
    }
}

TEST(MediaToolJob, ACancelledJobDoesNotStart) {
    TempDir workspace;
    const auto token = ProcessCancellation::create();
    // The token is cancelled before the runner receives it, so the job meets a cancellation that
    // already happened. With real helpers behind the runner, a job that ignored the token could
    // actually produce output.gif.
    token->cancel();
    MediaToolJob job = jobFor(FileFormat::gif, ToolKind::removeMetadata);
    job.runner = EngineRunner(test::realHelpers, token);
    job.source = workspace.write("in.gif", "GIF89a");
    job.output = workspace / "output.gif";
    const auto failure = test::failureOf([&] { job.run(); });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isCancelled());
    EXPECT_FALSE(std::filesystem::exists(job.output));
}

// Packet lines from `from` to `to` seconds, one every `step`.
std::string packetLines(double from, double to, double step) {
    std::string lines;
    // The small tolerance stops rounding in the repeated additions from adding a sliver of a
    // packet at the end. The last packet is shortened to finish at `to`: for 0 to 94.9 in steps of
    // 0.5 it starts at 94.5 and lasts 0.4.
    for (double t = from; t < to - 1e-9; t += step)
        lines += formatFixed(t, 6) + "," + formatFixed(std::min(step, to - t), 6) + "\n";
    return lines;
}

TEST(MediaToolJob, DecodedLengthCheck) {
    // The container claims 3 seconds, a length none of the packet lists gives, so the reported
    // number shows which source was measured.
    const json videoOutput = {{"format", {{"duration", "3.000000"}}},
                              {"streams", {{{"index", 0}, {"codec_type", "video"}}}}};
    struct Case {
        const char* name;
        bool measurePackets;
        std::string packets;
        double expected;
        // Empty means the check must pass; otherwise this is the exact detail text of the failure.
        std::optional<std::string> details;
    };
    // The limit is 5 % below the expected length, so 10 s needs at least 9.5 s. Packets from -0.05
    // s to 9.46 s span 9.51 s and pass, while the end time alone would fall short. In the
    // unparsable list the last line still gives 9.7 s, its missing duration counting as 0.
    const Case cases[] = {
        {"packets from 0.02 s to 9.99 s", true, "0.020000,0.033000\n" + packetLines(0.053, 9.99, 0.033), 10,
         std::nullopt},
        {"a start below zero adds to the length", true, "-0.050000,0.050000\n9.400000,0.060000\n", 10, std::nullopt},
        {"no packets", true, "", 10, "Expected 10.000 s; the output’s length could not be read."},
        {"fields that do not parse count as 0", true, "N/A,N/A\n,\n\n5.000000\n9.700000,N/A\n", 10, std::nullopt},
        {"5 % short passes", true, packetLines(0, 95, 0.5), 100, std::nullopt},
        {"more than 5 % short fails", true, packetLines(0, 94.9, 0.5), 100, "Expected 100.000 s, decoded 94.900 s."},
        {"the container’s length without packets", false, packetLines(0, 10, 1), 10,
         "Expected 10.000 s, decoded 3.000 s."},
        {"one second is never checked", true, "0.000000,0.100000\n", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelpers fake;
        TempDir workspace;
        fake.setOutput(videoOutput);
        fake.setPackets(c.packets);
        MediaToolJob job = jobFor(FileFormat::mp4, ToolKind::muteVideo);
        job.runner = fake.runner();
        job.workspace = workspace.path();
        job.output = workspace / "output.mp4";
        const auto failure =
            test::failureOf([&] { job.verifyDecodedLength(std::nullopt, c.measurePackets, std::nullopt, c.expected); });
        if (!c.details) {
            // The streamed text is evaluated only when the expectation fails, that is, when
            // `failure` holds a value, so the dereference is never reached on an empty one.
            EXPECT_FALSE(failure) << failure->details().value_or("");
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(),
                      "The file appears to be damaged or incomplete; only part of it could be converted.");
            EXPECT_EQ(failure->details(), c.details);
        }
        // When packets are measured, the second probe is the packet scan. No stream was named in
        // the call, and the scan of this video output selects v:0.
        if (c.measurePackets && c.expected > 1) {
            const auto probes = fake.probes();
            ASSERT_EQ(probes.size(), 2u);
            EXPECT_EQ(probes[1], (Words{"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "packet=pts_time,duration_time", "-of", "csv=p=0", job.output.string()}));
        }
    }
}

TEST(MediaToolJob, PacketScanOfAnyLengthIsNotLimitedByTheOutputCap) {
    FakeHelpers fake;
    TempDir workspace;
    // The container length equals the expected 200 s, so only the packet scan can reveal the
    // shortfall.
    fake.setOutput({{"format", {{"duration", "200.000000"}}}});
    // About 100 KB of packet lines against an output cap of 1,000 bytes.
    fake.setPackets(packetLines(0, 100, 0.02));
    MediaToolJob job = jobFor(FileFormat::m4a, ToolKind::removeMetadata);
    job.runner = fake.runner(nullptr, 1000);
    job.workspace = workspace.path();
    job.output = workspace / "output.m4a";

    const auto failure = test::failureOf([&] { job.verifyDecodedLength(std::nullopt, true, "a:0", 200); });

    ASSERT_TRUE(failure);
    // A scan cut off at 1,000 bytes would hold about 55 lines of 18 bytes and report roughly 1.1
    // s. Getting 100.000 s proves that the lines were read to the end.
    EXPECT_EQ(failure->details(), "Expected 200.000 s, decoded 100.000 s.");
    // Element 3 is the value after -select_streams, so the stream named by the caller replaces the
    // default choice.
    EXPECT_EQ(fake.probes().at(1).at(3), "a:0");
}

TEST(MediaToolJob, FrameAndBitRateScansAreNotLimitedByTheOutputCap) {
    FakeHelpers fake;
    TempDir workspace;
    fake.setSource({{"format", {{"duration", "100.000000"}}},
                    {"streams", {{{"index", 0}, {"codec_type", "video"}, {"codec_name", "h264"}}}}});
    // 5,000 packets, some 45 KB and 250 KB of lines, against an output cap of
    // 1,000 bytes.
    std::string times, packets;
    // The two scans expect different line formats: bare timestamps for keyframes, and key=value
    // fields split by bars for the bit rate. Hence two texts, swapped in before each call.
    for (int n = 0; n < 5000; ++n) {
        times += formatFixed(n * 0.02, 6) + "\n";
        packets += "pts_time=" + formatFixed(n * 0.02, 6) + "|duration_time=0.020000|size=100\n";
    }
    MediaToolJob job =
        test::makeJob(ToolKind::cropVideo, workspace / "clip.mkv", workspace.path(), fake.runner(nullptr, 1000));

    fake.setPackets(times);
    EXPECT_EQ(job.keyframeTimes(job.probe.streams[0]).size(), 5000u);
    // 5,000 packets of 100 bytes make 4,000,000 bits, and over 100 s that is 40,000 bits per
    // second. Lost lines would change the result.
    fake.setPackets(packets);
    // 500,000 bytes in 100 s.
    EXPECT_EQ(job.scanPackets(job.source, MediaDetails::parse(job.json), workspace.path()), 40'000);
}

TEST(MediaToolJob, VideoToolsRefuseAFileWithOnlyACoverPicture) {
    FakeHelpers fake;
    TempDir workspace;
    // The picture is listed as a video stream, and only its attached_pic flag tells it from a real
    // track. Counting streams by codec_type alone would let these tools run on a song.
    fake.setSource(
        {{"format", {{"duration", "10.000000"}}},
         {"streams",
          {{{"index", 0}, {"codec_type", "video"}, {"codec_name", "mjpeg"}, {"disposition", {{"attached_pic", 1}}}},
           {{"index", 1}, {"codec_type", "audio"}, {"codec_name", "aac"}}}}});
    for (ToolKind kind : {ToolKind::cropVideo, ToolKind::changeVideoSpeed, ToolKind::videoSnapshots,
                          ToolKind::splitVideo}) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        MediaToolJob job = test::makeJob(kind, workspace / "song.mp4", workspace.path(), fake.runner());
        job.options.times = {5};
        job.options.speed = 2;
        const auto failure = test::failureOf([&] { job.run(); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::invalid);
        EXPECT_EQ(failure->message(), "This file has no video track.");
        EXPECT_FALSE(std::filesystem::exists(job.output));
    }
    // The fake is shared by all the runs above, so one check at the end covers every tool kind.
    EXPECT_TRUE(fake.calls().empty());
}

TEST(MediaToolJob, MP3SourcesWithoutAFrameCountAreNotChecked) {
    for (const bool header : {false, true}) {
        FakeHelpers fake;
        TempDir workspace;
        fake.setOutput({{"format", {{"duration", "30.000000"}}}});
        std::string bytes(300'000, '\0');
        // The marker sits far into the file, so a search of just the first few kilobytes would
        // miss it. Replacing four bytes with four keeps the size the same in both runs.
        if (header) bytes.replace(200'000, 4, "Xing");
        MediaToolJob job = jobFor(FileFormat::mp3, ToolKind::compress, {{"format", {{"format_name", "mp3"}}}});
        job.source = workspace.write("song.mp3", bytes);
        job.runner = fake.runner();
        job.workspace = workspace.path();
        job.output = workspace / "output.mp3";
        const auto failure = test::failureOf([&] { job.verifyDecodedLength(std::nullopt, false, std::nullopt, 60); });
        // The output is 30 s against an expected 60 s in both runs. Only the marker makes the
        // source length reliable enough to compare, so the same shortfall fails with it and is
        // ignored without it.
        EXPECT_EQ(failure.has_value(), header);
    }
}

TEST(MediaToolJob, SubtitlesTheContainerCannotHold) {
    const json probe = {{"streams",
                         {{{"index", 0}, {"codec_type", "video"}},
                          {{"index", 1}, {"codec_type", "subtitle"}, {"codec_name", "subrip"}},
                          {{"index", 2}, {"codec_type", "subtitle"}, {"codec_name", "hdmv_pgs_subtitle"}},
                          {{"index", 3}, {"codec_type", "subtitle"}, {"codec_name", "dvd_subtitle"}}}}};
    MediaToolJob mp4 = jobFor(FileFormat::mp4, ToolKind::muteVideo, probe);
    // Of the three subtitle tracks only the text one fits MP4. The index compared next is the
    // stream's number in the source, not its place in the returned list.
    ASSERT_EQ(mp4.carriedSubtitleStreams().size(), 1u);
    EXPECT_EQ(mp4.carriedSubtitleStreams()[0].index, 1);
    mp4.noteDroppedSubtitles();
    EXPECT_EQ(mp4.notices, Words{"2 image-based subtitle tracks can’t be stored in MP4 and were left out."});

    // Matroska holds text and image subtitles alike, so the same probe carries all three and adds
    // no notice.
    MediaToolJob mkv = jobFor(FileFormat::mkv, ToolKind::muteVideo, probe);
    EXPECT_EQ(mkv.carriedSubtitleStreams().size(), 3u);
    mkv.noteDroppedSubtitles();
    EXPECT_TRUE(mkv.notices.empty());

    // A single dropped track checks the singular wording and the container name in the notice.
    MediaToolJob mov =
        jobFor(FileFormat::mov, ToolKind::muteVideo,
               {{"streams", {{{"index", 0}, {"codec_type", "subtitle"}, {"codec_name", "dvb_subtitle"}}}}});
    mov.noteDroppedSubtitles();
    EXPECT_EQ(mov.notices, Words{"1 image-based subtitle track can’t be stored in MOV and was left out."});
}

TEST(MediaToolJob, SubtitleTimingFilter) {
    EXPECT_EQ(subtitleTimingFilter(std::nullopt, 1), std::nullopt);
    // A cue is cut where the output ends: one starting at 3 s and lasting 4 s keeps 1.5 s of a 4.5
    // s output. The inner max leaves at least one tick for a cue starting at or past the end.
    // Commas are escaped because a bare one would separate filters.
    EXPECT_EQ(subtitleTimingFilter(4.5, 1), "setts=duration=min(DURATION\\,max(1\\,4.500000/TB-PTS))");
    // The limit is in output time, after the speed change. At double speed a cue at 18 s lasting 4
    // s moves to 9 s and would last 2 s, but the 10 s limit cuts it to 1 s.
    EXPECT_EQ(subtitleTimingFilter(10, 2), "setts=duration=min(DURATION/2.000000\\,max(1\\,10.000000/TB-PTS/"
                                           "2.000000)):pts=PTS/2.000000:dts=DTS/2.000000");
    EXPECT_EQ(subtitleTimingFilter(std::nullopt, 0.5),
              "setts=duration=DURATION/0.500000:pts=PTS/0.500000:dts=DTS/0.500000");
}

TEST(MediaToolJob, MatchedAudioBitrate) {
    struct Case {
        MediaStream stream;
        // The floor and the result are in kilobits per second, while the stream's own rate is in
        // bits per second.
        std::int64_t floor;
        std::int64_t expected;
    };
    // Rates go up to the next step, never down: 194,000 gives 224. Results here stay between 192
    // and 320, so 500,000 is capped. A stream with rate 0 gets 256 even though its floor is 192.
    const Case cases[] = {
        {audio("aac", 2, 192'000), 0, 192},         {audio("aac", 2, 194'000), 0, 224},
        {audio("aac", 1, 96'000), 0, 192},          {audio("ac3", 6, 384'000, "5.1(side)"), 0, 192},
        {audio("aac", 2, 0), 192, 256},             {audio("aac", 2, 500'000), 0, 320},
        {audio("aac", 2, 128'000), 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream.bitRate);
        EXPECT_EQ(matchedAudioBitrate(c.stream, c.floor), c.expected);
    }
}

TEST(MediaToolJob, AudioOutputArguments) {
    MediaStream highRate = audio("aac", 2, 160'000);
    highRate.sampleRate = 96'000;
    MediaStream pcm24 = audio("pcm_s24le", 2);
    pcm24.sampleRate = 48'000;
    MediaStream surround = audio("aac", 6, 384'000, "5.1");
    struct Case {
        const char* name;
        FileFormat format;
        MediaStream stream;
        // Channel count of the output, which may be lower than the stream's own.
        std::int64_t channels;
        Words codec;
        Words filters;
    };
    // Lossless sources keep their 24 bits in WAV, FLAC and ALAC; the last two carry them in 32-bit
    // samples, so the real depth is passed separately. MP3 has no rates above 48 kHz, hence the
    // resampler for 96 kHz input. The surround AAC cases show the bit rate following the output
    // channels, not the source.
    const Case cases[] = {
        {"wav", FileFormat::wav, pcm24, 2, {"-c:a", "pcm_s24le", "-rf64", "auto"}, {}},
        {"flac", FileFormat::flac, pcm24, 2,
         {"-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24", "-compression_level", "6"}, {}},
        {"lossless m4a", FileFormat::m4a, pcm24, 2,
         {"-c:a:0", "alac", "-sample_fmt:a:0", "s32p", "-bits_per_raw_sample:a:0", "24"}, {}},
        {"mp3 at a high rate", FileFormat::mp3, highRate, 2, {"-c:a", "libmp3lame", "-b:a", "192k"},
         {resamplerFilter(48'000)}},
        {"aac, same channels", FileFormat::m4a, surround, 6, {"-c:a", "aac", "-b:a", "640k"}, {}},
        {"aac, down to mono", FileFormat::m4a, surround, 1, {"-c:a", "aac", "-b:a", "128k"}, {}},
        {"aac, down to stereo", FileFormat::m4a, surround, 2, {"-c:a", "aac", "-b:a", "256k"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [codec, filters] = jobFor(c.format, ToolKind::trimAudio).audioOutputArguments(c.stream, c.channels);
        EXPECT_EQ(codec, c.codec);
        EXPECT_EQ(filters, c.filters);
    }
}

TEST(MediaToolJob, CoverArtAndExactLength) {
    // The probe has no duration field, so the exact length below can come only from the iTunSMPB
    // tag and the sample rate.
    const json probe = {
        {"format", {{"format_name", "mov,mp4,m4a,3gp,3g2,mj2"}, {"tags", {{"iTunSMPB", " 0 840 1C0 AC44"}}}}},
        {"streams",
         {{{"index", 0}, {"codec_type", "audio"}, {"codec_name", "aac"}, {"sample_rate", "44100"}},
          {{"index", 1}, {"codec_type", "video"}, {"codec_name", "mjpeg"}, {"disposition", {{"attached_pic", 1}}}}}}};
    const MediaToolJob m4a = jobFor(FileFormat::m4a, ToolKind::compress, probe);
    // The map uses the picture's source index 1, while the disposition uses v:0, its place among
    // the output's video streams.
    EXPECT_EQ(m4a.coverArtArguments(),
              (Words{"-map", "0:1", "-c:v", "copy", "-disposition:v:0", "attached_pic", "-movflags", "+faststart"}));
    EXPECT_EQ(m4a.exactAudioLengthArguments(m4a.probe.streams[0]), (Words{"-t", "1.000000"}));
    // WAV output gets no cover arguments, although the source has a picture.
    EXPECT_EQ(jobFor(FileFormat::wav, ToolKind::compress, probe).coverArtArguments(), Words{});
    EXPECT_EQ(jobFor(FileFormat::mp3, ToolKind::compress, probe).coverArtArguments(),
              (Words{"-map", "0:1", "-c:v", "copy", "-disposition:v:0", "attached_pic", "-id3v2_version", "3"}));
    // A stream that is not AAC gets no length limit, even with the tag present in the file.
    EXPECT_EQ(m4a.exactAudioLengthArguments(audio("mp3", 2)), Words{});
}

TEST(MediaToolJob, ProgressLines) {
    std::vector<double> reported;
    const ProgressScope scope([&reported](double value) { reported.push_back(value); });
    // Of these lines only 2,500,000 of 10,000,000 microseconds yields a report, 0.25. Unreadable
    // and negative times are dropped, and the closing line does not report 1 by itself.
    for (const char* line : {"frame=10", "out_time_us=N/A", "out_time_us=-5", "out_time_us=2500000", "progress=end"})
        MediaToolJob::parseProgressLine(line, scope, 10'000'000);
    EXPECT_EQ(reported, std::vector<double>{0.25});
}

}  // namespace
}  // namespace tamarindle

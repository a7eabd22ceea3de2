/*
 * Runs the compress tool on generated clips and checks whether a file is copied byte for byte or
 * re-encoded, what the result holds and which notices the job leaves. Compressor makes the clips,
 * runs a job in a fresh workspace and returns it, so that a test can read the notices and the
 * output of the finished job. One test uses a fake runner instead and compares the encode's
 * arguments word by word for a source described in JSON. The last test covers files that the tool
 * refuses.
 */
#include <gtest/gtest.h>

#include "engines/media/EncoderArguments.h"
#include "engines/media/MediaToolJob.h"
#include "tests/engines/media/MediaTestSupport.h"

// The compress tool on audio and video files.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::makeClip;
using test::TempDir;
using Words = std::vector<std::string>;

Words tone(int sampleRate = 44100) {
    // The sine source makes one channel, so -ac 2 asks for stereo.
    return {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(sampleRate) + ":duration=2",
            "-ac", "2"};
}

// Takes the first list by value, so the caller's words stay as they were. The order matters to
// ffmpeg: the added codec options must follow the input they are meant to come after.
Words with(Words words, const Words& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Tests keep the Compressor in scope while they read a job's output, because its folder holds the
// clips and the workspaces.
class Compressor {
public:
    fs::path make(const std::string& name, const Words& words) const { return makeClip(dir_ / name, words); }

    MediaToolJob run(const fs::path& source, bool strong = false) {
        // The counter gives a new folder per run, starting with "work 1", so two runs on one
        // source cannot meet in the same workspace. The space in the name also puts a path with a
        // space through real runs.
        const fs::path workspace = dir_ / ("work " + std::to_string(++runs_));
        fs::create_directory(workspace);
        MediaToolJob job = test::makeJob(ToolKind::compress, source, workspace);
        job.options.strong = strong;
        // A failure passes through to the caller, which the refusal test relies on to catch it
        // with failureOf.
        job.run();
        return job;
    }

private:
    TempDir dir_;
    int runs_ = 0;
};

TEST(CompressAudio, UncompressedAudioIsCopiedWithAdvice) {
    Compressor compressor;
    for (const char* name : {"tone.wav", "tone.aiff"}) {
        SCOPED_TRACE(name);
        const fs::path source = compressor.make(name, tone());
        const MediaToolJob job = compressor.run(source);
        // Wrapped in std::string because comparing two const char pointers would compare
        // addresses, not letters.
        const std::string format = std::string(name) == "tone.wav" ? "WAV" : "AIFF";
        EXPECT_EQ(job.notices,
                  Words{format + " audio is uncompressed. Convert it to FLAC (lossless) or M4A to make it smaller."});
        EXPECT_EQ(test::readFile(job.output), test::readFile(source));
    }
}

TEST(CompressAudio, LossyAudioNearTheTargetIsCopiedOtherwiseReEncoded) {
    Compressor compressor;
    const fs::path mp3At128 = compressor.make("128.mp3", with(tone(), {"-c:a", "libmp3lame", "-b:a", "128k"}));
    const fs::path mp3At320 = compressor.make("320.mp3", with(tone(), {"-c:a", "libmp3lame", "-b:a", "320k"}));
    const fs::path aacAt96 = compressor.make("96.m4a", with(tone(), {"-c:a", "aac", "-b:a", "96k"}));
    struct Case {
        fs::path source;
        bool strong;
        std::optional<std::int64_t> kilobits;  // none: copied unchanged
    };
    // For MP3 the target is 128 kb/s, or 96 when strong. A 128 kb/s file is therefore left alone
    // in balanced mode but re-encoded to 96 in strong mode, while 320 is re-encoded in both. The
    // AAC file at 96 already lies below the balanced target.
    const Case cases[] = {
        {mp3At128, false, std::nullopt},
        {mp3At128, true, 96},
        {mp3At320, false, 128},
        {mp3At320, true, 96},
        {aacAt96, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string() + (c.strong ? " strong" : " balanced"));
        const MediaToolJob job = compressor.run(c.source, c.strong);
        EXPECT_TRUE(job.notices.empty());
        if (!c.kilobits) {
            EXPECT_EQ(test::readFile(job.output), test::readFile(c.source));
            continue;
        }
        const MediaProbe probe = test::probeOf(job.output);
        ASSERT_EQ(probe.audioStreams().size(), 1u);
        EXPECT_EQ(probe.audioStreams()[0].codec, "mp3");
        // The probe reports bits per second, so 96 becomes 96000.
        EXPECT_EQ(probe.audioStreams()[0].bitRate, *c.kilobits * 1000);
        // MP3 stores whole frames of 1152 samples, about 26 ms at 44.1 kHz, so the length cannot
        // be expected to match exactly.
        EXPECT_NEAR(probe.duration, 2, 0.1);
    }
}

TEST(CompressAudio, NoticesOfHighRatesAndLosslessSources) {
    Compressor compressor;
    const MediaToolJob highRate =
        compressor.run(compressor.make("high.m4a", with(tone(96000), {"-c:a", "aac", "-b:a", "256k"})));
    EXPECT_EQ(highRate.notices, Words{"Resampled from 96.0 kHz to 48.0 kHz, the highest rate M4A supports."});
    MediaProbe probe = test::probeOf(highRate.output);
    // at(0) throws if the output has no audio stream, where operator[] would read past the end.
    EXPECT_EQ(probe.audioStreams().at(0).sampleRate, 48000);
    EXPECT_EQ(probe.audioStreams().at(0).codec, "aac");

    // ALAC and AAC share the .m4a extension, so the notice has to come from the codec. The default
    // balanced mode explains the 128 kb/s in its text.
    const MediaToolJob lossless = compressor.run(compressor.make("lossless.m4a", with(tone(), {"-c:a", "alac"})));
    EXPECT_EQ(lossless.notices, Words{"The Apple Lossless audio was compressed to AAC at 128 kb/s, which is not "
                                      "lossless."});
    probe = test::probeOf(lossless.output);
    EXPECT_EQ(probe.audioStreams().at(0).codec, "aac");
    EXPECT_NEAR(probe.duration, 2, 0.1);
}

TEST(CompressAudio, FLACIsReEncodedWithItsCover) {
    Compressor compressor;
    // Compression level 0 leaves the source larger than it need be, which gives the re-encode room
    // to pass the strict size comparison below. The single PNG frame is marked attached_pic so
    // that it counts as cover art and not as a video track.
    const fs::path flac = compressor.make(
        "song.flac", with(tone(), {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=1:duration=1", "-map", "0", "-map",
                                   "1", "-frames:v", "1", "-c:a", "flac", "-compression_level", "0", "-c:v", "png",
                                   "-disposition:v", "attached_pic"}));
    const MediaToolJob job = compressor.run(flac);
    const MediaProbe probe = test::probeOf(job.output);
    ASSERT_EQ(probe.audioStreams().size(), 1u);
    EXPECT_EQ(probe.audioStreams()[0].codec, "flac");
    ASSERT_TRUE(probe.coverArtStream());
    EXPECT_EQ(probe.coverArtStream()->codec, "png");
    EXPECT_LT(fs::file_size(job.output), fs::file_size(flac));
}

TEST(CompressVideo, EncodesWithTheCompressionArguments) {
    test::FakeHelpers fake;
    TempDir workspace;
    // Each stream sets off its own rule. The -90 rotation turns 3840x2160 into an upright
    // 2160x3840, which is halved to 1080x1920, and field order "bb" brings in the deinterlacer.
    // The mono track gets 64k, the six-channel one 320k and a resampler from 96000 to 48000, and
    // the image-based subtitle is dropped with a notice.
    const json source = {
        {"format", {{"format_name", "mov,mp4,m4a,3gp,3g2,mj2"}, {"duration", "3.000000"}}},
        {"streams",
         {{{"index", 0}, {"codec_type", "video"}, {"codec_name", "h264"}, {"pix_fmt", "yuv420p"}, {"width", 3840},
           {"height", 2160}, {"avg_frame_rate", "30/1"}, {"field_order", "bb"}, {"color_primaries", "bt709"},
           {"side_data_list", {{{"rotation", -90}}}}},
          {{"index", 1}, {"codec_type", "audio"}, {"codec_name", "aac"}, {"channels", 1}, {"sample_rate", "44100"}},
          {{"index", 2}, {"codec_type", "audio"}, {"codec_name", "ac3"}, {"channels", 6},
           {"channel_layout", "5.1(side)"}, {"sample_rate", "96000"}},
          {{"index", 3}, {"codec_type", "subtitle"}, {"codec_name", "mov_text"}},
          {{"index", 4}, {"codec_type", "subtitle"}, {"codec_name", "hdmv_pgs_subtitle"}}}}};
    fake.setSource(source);
    fake.setOutput(test::pictureOutput("3.000000"));
    const fs::path clip = workspace / "phone.mp4";
    MediaToolJob job = test::makeJob(ToolKind::compress, clip, workspace.path(), fake.runner());

    job.run();

    EXPECT_EQ(job.notices,
              (Words{"The interlaced video was deinterlaced, as H.264 and HEVC files play back progressively.",
                     "1 image-based subtitle track can’t be stored in MP4 and was left out."}));
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    // Comparing the list itself also checks where one word ends and the next begins. Output
    // streams are counted per type, so input 0:2 is audio a:1. Deinterlacing comes before scaling,
    // which would otherwise blend lines of the two fields, and the crop follows the scale so that
    // the final size is even.
    EXPECT_EQ(calls[0],
              (Words{"-i", clip.string(), "-map", "0:0", "-map", "0:1", "-c:a:0", "aac", "-b:a:0", "64k", "-map", "0:2",
                     "-c:a:1", "aac", "-b:a:1", "320k", "-filter:a:1", resamplerFilter(48000), "-map", "0:3", "-c:s:0",
                     "mov_text", "-vf",
                     "bwdif=mode=send_frame:parity=auto:deint=interlaced,scale=1080:1920:flags=lanczos,"
                     "crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0,setparams=color_primaries=bt709",
                     "-fps_mode:v", "vfr", "-enc_time_base:v", "-1", "-c:v", "libx264", "-preset", "medium",
                     "-pix_fmt", "yuv420p", "-tag:v", "avc1", "-g", "60", "-color_primaries", "bt709", "-crf", "26",
                     "-movflags", "+faststart", job.output.string()}));
}

TEST(CompressVideo, RealClip) {
    Compressor compressor;
    const fs::path webm = compressor.make(
        "clip.webm", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libvpx-vp9", "-deadline",
                      "realtime", "-cpu-used", "8", "-c:a", "libopus"});
    // Strong mode on VP9 and Opus in WebM: both codecs must change, and the container becomes MP4.
    const MediaToolJob job = compressor.run(webm, true);
    EXPECT_EQ(job.output.extension(), ".mp4");
    const MediaProbe probe = test::probeOf(job.output);
    ASSERT_TRUE(probe.firstVideoStream());
    EXPECT_EQ(probe.firstVideoStream()->codec, "h264");
    ASSERT_EQ(probe.audioStreams().size(), 1u);
    EXPECT_EQ(probe.audioStreams()[0].codec, "aac");
    EXPECT_NEAR(probe.duration, 2, 0.15);
}

TEST(Compress, RefusesFilesWithoutTheTrackItWorksOn) {
    Compressor compressor;
    // The -f mp4 overrides the format ffmpeg would pick from the .m4a name, so a file with an
    // audio extension can hold just video. The .mkv below is the reverse, a video extension with
    // just audio.
    const fs::path silent = compressor.make(
        "silent.m4a", {"-f", "lavfi", "-i", "testsrc2=size=64x64:duration=1", "-c:v", "libx264", "-preset",
                       "ultrafast", "-f", "mp4"});
    const fs::path audioOnly = compressor.make("tone.mkv", with(tone(), {"-c:a", "flac"}));
    const std::pair<fs::path, const char*> cases[] = {
        {silent, "This file has no audio track."},
        {audioOnly, "This file has no video track."},
    };
    for (const auto& [source, message] : cases) {
        const auto failure = test::failureOf([&] { compressor.run(source); });
        // Must come first, as the lines below dereference the failure.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::invalid);
        EXPECT_EQ(failure->message(), message);
    }
}

}  // namespace
}  // namespace tamarindle

/*
 * Proves that the built argument lists name encoders, pixel formats and tags that an installed
 * ffmpeg accepts and writes. Each test generates a tone or a test picture, passes it with the
 * built arguments to encode, and compares what ffprobe reports. encode runs three shell commands
 * in a fixed order, to write, decode and probe the file, and keeps their output in the test's
 * temporary folder. The described source streams only steer the builders; the picture or sound
 * itself is generated.
 */
#include <gtest/gtest.h>

#include "engines/media/EncoderArguments.h"
#include "engines/media/MediaProbe.h"
#include "tests/support/TempDir.h"

// Runs every encoder that the argument builders name with Debian's ffmpeg on
// a generated one-second clip and reads the result back with ffprobe.
namespace tamarindle {
namespace {

using test::TempDir;

// A single quote can't be escaped inside single quotes, so the text is closed, an escaped quote is
// put in and the text is opened again: it's becomes 'it'\''s'. Everything else, spaces and dollar
// signs included, reaches the program unchanged.
std::string quoted(const std::string& word) {
    std::string text = "'";
    for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

std::string commandLine(const ArgumentList& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + quoted(word);
    return text;
}

struct Encoded {
    MediaProbe probe;
    // The raw probe stays beside the parsed one so that a test can read codec_tag_string from it.
    nlohmann::json json;
    std::string diagnostics;
};

// Encodes the clip source with the words into the output, checks that the
// result decodes cleanly and returns its probe and ffmpeg's error output.
Encoded encode(const TempDir& dir, const ArgumentList& input, const ArgumentList& words, const std::string& output) {
    // With -n ffmpeg fails if the output exists, so output names must differ within a folder. The
    // input comes before the words because ffmpeg applies options to the file that follows them.
    ArgumentList command = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-n"};
    command.insert(command.end(), input.begin(), input.end());
    command.insert(command.end(), words.begin(), words.end());
    command.push_back((dir / output).string());
    const std::string log = (dir / (output + ".log")).string();
    // These are EXPECT checks because ASSERT can't be used in a function that returns a value; a
    // failed encode therefore still goes through the later steps.
    EXPECT_EQ(test::runShell(commandLine(command) + " 2>" + quoted(log)), 0) << commandLine(command);

    const std::string decodeLog = (dir / (output + ".decode")).string();
    EXPECT_EQ(test::runShell("ffmpeg -nostdin -v error -i " + quoted((dir / output).string()) + " -f null - 2>" +
                             quoted(decodeLog)),
              0);
    EXPECT_EQ(test::readFile(decodeLog), "") << "the output does not decode cleanly";

    const std::string probeOut = (dir / (output + ".json")).string();
    EXPECT_EQ(test::runShell("ffprobe -v error -show_format -show_streams -show_chapters -of json " +
                             quoted((dir / output).string()) + " >" + quoted(probeOut)),
              0);
    // With exceptions turned off, output that isn't JSON gives a discarded value and doesn't
    // throw.
    nlohmann::json json = nlohmann::json::parse(test::readFile(probeOut), nullptr, false);
    return {MediaProbe(json), json, test::readFile(log)};
}

ArgumentList clip(const std::string& pixelFormat) {
    // The format filter is part of the generated input, so the encoder receives this pixel format
    // whatever testsrc2 would choose.
    return {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1,format=" + pixelFormat};
}

MediaStream source(std::string codec, std::string pixelFormat, std::string profile = "") {
    MediaStream s;
    s.type = "video";
    s.codec = std::move(codec);
    s.pixelFormat = std::move(pixelFormat);
    s.profile = std::move(profile);
    s.frameRate = 25;
    return s;
}

TEST(DebianEncoders, VideoEncodersWriteTheExpectedCodecAndPixelFormat) {
    ASSERT_TRUE(test::haveProgram("ffmpeg"));
    ASSERT_TRUE(test::haveProgram("ffprobe"));
    MediaStream hdr = source("hevc", "yuv420p10le");
    hdr.colorPrimaries = "bt2020";
    hdr.colorTransfer = "arib-std-b67";
    hdr.colorSpace = "bt2020nc";
    hdr.colorRange = "tv";
    struct Case {
        const char* name;
        std::optional<MediaStream> stream;
        ContainerFamily family;
        const char* inputFormat;
        const char* output;
        const char* codec;
        const char* pixelFormat;
        const char* profile;
        const char* tag;
    };
    // The container decides as well as the source: the same ProRes 422 HQ stream becomes HEVC Main
    // 10 in 4:2:0 for MP4 and stays ProRes HQ in QuickTime. The 4444 rows describe a 12-bit source
    // but feed a 10-bit clip. An empty profile or tag means that it isn't checked.
    const Case cases[] = {
        {"H.264", std::nullopt, ContainerFamily::mp4, "yuv420p", "h264.mp4", "h264", "yuv420p", "", "avc1"},
        {"H.264 in Matroska", source("vp9", "yuv420p"), ContainerFamily::matroska, "yuv420p", "h264.mkv", "h264",
         "yuv420p", "", ""},
        {"HEVC Main 10", hdr, ContainerFamily::mp4, "yuv420p10le", "hevc.mp4", "hevc", "yuv420p10le", "Main 10",
         "hvc1"},
        {"HEVC from ProRes", source("prores", "yuv422p10le", "HQ"), ContainerFamily::mp4, "yuv422p10le",
         "prores-hevc.mp4", "hevc", "yuv420p10le", "Main 10", "hvc1"},
        {"ProRes 422 HQ", source("prores", "yuv422p10le", "HQ"), ContainerFamily::quickTime, "yuv422p10le",
         "hq.mov", "prores", "yuv422p10le", "HQ", "apch"},
        {"ProRes 422 LT", source("prores", "yuv422p10le", "LT"), ContainerFamily::quickTime, "yuv422p10le",
         "lt.mov", "prores", "yuv422p10le", "LT", "apcs"},
        // ffprobe reports the 4444 profiles as 12-bit formats.
        {"ProRes 4444", source("prores", "yuv444p12le", "4444"), ContainerFamily::quickTime, "yuv444p10le",
         "4444.mov", "prores", "yuv444p12le", "4444", "ap4h"},
        {"ProRes 4444 with alpha", source("prores", "yuva444p12le", "4444"), ContainerFamily::quickTime,
         "yuva444p10le", "alpha.mov", "prores", "yuva444p12le", "4444", "ap4h"},
        {"ProRes 4444 XQ", source("prores", "yuv444p12le", "XQ"), ContainerFamily::quickTime, "yuv444p10le", "xq.mov",
         "prores", "yuv444p12le", "XQ", "ap4x"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArgumentList words = videoEncoderArguments(c.stream, c.family, 70, true);
        const Encoded result = encode(dir, clip(c.inputFormat), words, c.output);
        // x265 would otherwise print its settings banner here.
        EXPECT_EQ(result.diagnostics, "");
        const auto video = result.probe.firstVideoStream();
        ASSERT_TRUE(video);
        EXPECT_EQ(video->codec, c.codec);
        EXPECT_EQ(video->pixelFormat, c.pixelFormat);
        // An empty expectation compares the profile with itself and so passes.
        EXPECT_EQ(video->profile, std::string(c.profile).empty() ? video->profile : c.profile);
        if (*c.tag) {
            EXPECT_EQ(result.json["streams"][0].value("codec_tag_string", ""), c.tag);
        }
        EXPECT_EQ(video->width, 160);
        EXPECT_NEAR(result.probe.duration, 1.0, 0.1);
        // Only the HDR row sets a transfer, and its colour tags must survive the encode.
        if (c.stream && !c.stream->colorTransfer.empty()) {
            EXPECT_EQ(video->colorTransfer, c.stream->colorTransfer);
            EXPECT_EQ(video->colorPrimaries, c.stream->colorPrimaries);
        }
    }
}

TEST(DebianEncoders, AACAtTheRequestedBitRate) {
    ASSERT_TRUE(test::haveProgram("ffmpeg"));
    TempDir dir;
    const ArgumentList sine = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1"};
    const Encoded single = encode(dir, sine, aacArguments(128), "tone.m4a");
    EXPECT_EQ(single.diagnostics, "");
    ASSERT_EQ(single.probe.audioStreams().size(), 1u);
    EXPECT_EQ(single.probe.audioStreams()[0].codec, "aac");
    EXPECT_NEAR(single.probe.duration, 1.0, 0.1);

    // The numbered form encodes only the stream it names.
    ArgumentList two = sine;
    two.insert(two.end(), {"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=1", "-map", "0:a",
                           "-map", "1:a"});
    const ArgumentList second = aacArguments(96, 1);
    // The general codec has to come first: ffmpeg takes the last option that matches a stream, so
    // the numbered AAC option wins for stream 1 while stream 0 stays PCM.
    ArgumentList words = {"-c:a", "pcm_s16le"};
    words.insert(words.end(), second.begin(), second.end());
    const Encoded numbered = encode(dir, two, words, "two.mov");
    const auto streams = numbered.probe.audioStreams();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].codec, "pcm_s16le");
    EXPECT_EQ(streams[1].codec, "aac");
    // The second tone has 44,100 Hz and the first 48,000, so this also shows that the right input
    // was encoded.
    EXPECT_EQ(streams[1].sampleRate, 44100);
}

TEST(DebianEncoders, AudioTargets) {
    ASSERT_TRUE(test::haveProgram("ffmpeg"));
    TempDir dir;
    const ArgumentList sine = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1"};
    // Describes 24-bit mono PCM, which is why the lossless rows expect 24 bits; the generated tone
    // is the same for each row.
    MediaStream deep;
    deep.type = "audio";
    deep.codec = "pcm_s24le";
    deep.channels = 1;
    struct Case {
        FileFormat target;
        const char* output;
        const char* codec;
        const char* sampleFormat;
    };
    // ffmpeg decodes 24-bit audio into 32-bit samples, so s32 alone doesn't prove the depth, which
    // is checked separately below.
    const Case cases[] = {
        {FileFormat::mp3, "tone.mp3", "mp3", "fltp"},
        {FileFormat::wav, "tone.wav", "pcm_s24le", "s32"},
        {FileFormat::aiff, "tone.aiff", "pcm_s24be", "s32"},
        {FileFormat::flac, "tone.flac", "flac", "s32"},
        {FileFormat::m4a, "tone.m4a", "aac", "fltp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const Encoded result = encode(dir, sine, audioCodecArguments(c.target, 128, deep), c.output);
        EXPECT_EQ(result.diagnostics, "");
        ASSERT_EQ(result.probe.audioStreams().size(), 1u);
        const MediaStream audio = result.probe.audioStreams()[0];
        EXPECT_EQ(audio.codec, c.codec);
        EXPECT_EQ(audio.sampleFormat, c.sampleFormat);
        // MP3 and AAC decode to floating point and store no sample depth, so they are left out.
        if (c.target != FileFormat::mp3 && c.target != FileFormat::m4a) {
            EXPECT_EQ(sampleDepth(audio), SampleDepth::int24) << "the depth survives a round trip";
        }
    }
}

}  // namespace
}  // namespace tamarindle

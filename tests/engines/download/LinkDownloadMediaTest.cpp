// What ffmpeg makes of each kind of download, read back with ffprobe.
#include <gtest/gtest.h>

#include "tests/engines/download/DownloadTestSupport.h"

namespace tamarindle {
namespace {

using namespace test;

// Runs the engine on clips made by ffmpeg and handed over by a fake downloader, then probes what
// lands in the destination folder. Each MediaCase pairs the words that encode a source with the
// streams expected of the result, and the parameterized test builds, downloads and compares. The
// two plain tests below reuse one fake and one destination for several downloads, so each scenario
// has to be set before its run, and files saved earlier count in later checks.
struct MediaCase {
    std::string name;
    std::string file;                  // the downloaded file's name
    std::vector<std::string> encoding;  // ffmpeg's words after testSources(size)
    std::string size;
    DownloadFormat format;
    std::vector<std::string> codecs;  // of the result
    // Of the result's video, if any: an H.264 profile other than the source's
    // "Constrained Baseline" shows a re-encode.
    std::string pixelFormat = "";
    std::string profile = "";
    // The MP3 cases leave these at their defaults: their result has no video stream, so the test
    // does not read them.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Of the result's sound in an MP4: a copy keeps the source's 48 kb/s.
    bool soundCopied = false;
};

class LinkDownloadMedia : public ::testing::TestWithParam<MediaCase> {};

// Gives the first stream of that type, or null. The pointer leads into the probe's own list, so
// the probe must be kept in a variable that outlives it.
const MediaStream* streamOf(const MediaProbe& probe, const std::string& type) {
    for (const auto& stream : probe.streams)
        if (stream.type == type) return &stream;
    return nullptr;
}

TEST_P(LinkDownloadMedia, BecomesAFreshFileWithOnlyTheTitle) {
    const MediaCase& c = GetParam();
    const TempDir temp;
    std::vector<std::string> words = testSources(c.size);
    // The source gets tags of its own, so that a dropped artist and a replaced title can be told
    // from tags that were never there.
    words.insert(words.end(), {"-metadata", "artist=Somebody", "-metadata", "title=Old"});
    words.insert(words.end(), c.encoding.begin(), c.encoding.end());
    const FakeDownloader fake;
    fake.setScenario({{"media", makeClip(temp / c.file, words).string()}, {"info", {{"title", "X"}}}});
    const Destination destination;

    const DownloadRun run = download(fake, destination.folder(), c.format);
    // Has to end the test on failure, since the file is dereferenced from here on.
    ASSERT_FALSE(run.failure) << run.failure->errorDescription();
    EXPECT_EQ(run.file->filename(), "X." + std::string(c.format.rawValue()));
    const MediaProbe result = probeOf(*run.file);
    EXPECT_EQ(codecs(result), c.codecs);
    EXPECT_EQ(result.formatTags.at("title"), "X");
    EXPECT_EQ(result.formatTags.count("artist"), 0u);
    // A missing video does not slip through here: the codec list above has already been compared.
    if (const MediaStream* video = streamOf(result, "video")) {
        EXPECT_EQ(video->pixelFormat, c.pixelFormat);
        EXPECT_EQ(video->profile, c.profile);
        EXPECT_EQ(std::pair(video->width, video->height), std::pair(c.width, c.height));
    }
    const MediaStream* audio = streamOf(result, "audio");
    if (audio && c.format == DownloadFormat::mp4) {
        // The limit lies between the source's 48 kb/s and the 192 kb/s the engine asks for when it
        // encodes AAC.
        EXPECT_EQ(audio->bitRate < 100'000, c.soundCopied) << audio->bitRate;
    }
}

// The ultrafast preset gives Constrained Baseline, while the engine's own encode gives High; the
// profile check relies on that difference.
const std::vector<std::string> kCopyableH264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
const std::vector<std::string> kSound{"-c:a", "aac", "-b:a", "48k", "-shortest"};

// Takes the first list by value and appends to that copy, so the shared constants stay as they
// are. A bare braced list cannot be an operand of +, which is why some cases below spell out the
// vector type.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Picture and sound are decided apart: the 10-bit and the 4:4:4 source come out as High, so their
// picture was encoded, yet their AAC keeps its low rate. The odd source is 4:4:4 because libx264
// refuses odd sides in yuv420p; its 161x121 is rounded down to 160x120.
INSTANTIATE_TEST_SUITE_P(
    Downloads, LinkDownloadMedia,
    ::testing::Values(
        MediaCase{"H264AndAacAreCopied", "source.mp4", kCopyableH264 + kSound, "160x120", DownloadFormat::mp4,
                  {"h264", "aac"}, "yuv420p", "Constrained Baseline", 160, 120, true},
        MediaCase{"Vp9AndOpusAreEncoded", "source.webm",
                  {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus", "-shortest"},
                  "160x120", DownloadFormat::mp4, {"h264", "aac"}, "yuv420p", "High", 160, 120, false},
        MediaCase{"TenBitIsEncodedAsEightBit", "source.mkv",
                  std::vector<std::string>{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le"} +
                      kSound,
                  "160x120", DownloadFormat::mp4, {"h264", "aac"}, "yuv420p", "High", 160, 120, true},
        MediaCase{"OddSizeBecomesEven", "source.mkv",
                  std::vector<std::string>{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p"} + kSound,
                  "161x121", DownloadFormat::mp4, {"h264", "aac"}, "yuv420p", "High", 160, 120, true},
        MediaCase{"VideoWithoutSound", "source.mp4", std::vector<std::string>{"-map", "0:v"} + kCopyableH264,
                  "160x120", DownloadFormat::mp4, {"h264"}, "yuv420p", "Constrained Baseline", 160, 120},
        MediaCase{"SoundOfAVideo", "source.mp4", kCopyableH264 + kSound, "160x120", DownloadFormat::mp3, {"mp3"}},
        MediaCase{"SoundOnly", "source.m4a", {"-map", "1:a", "-c:a", "aac"}, "160x120", DownloadFormat::mp3,
                  {"mp3"}}),
    [](const auto& info) { return info.param.name; });

// The instantiated cases run under "Downloads/LinkDownloadMedia", so this plain test forms a
// separate suite and does not use the fixture.
TEST(LinkDownloadMedia, MissingStreamFailsAndSavesNothing) {
    const TempDir temp;
    auto audio = testSources();
    audio.insert(audio.end(), {"-map", "1:a", "-c:a", "aac"});
    auto video = testSources();
    video.insert(video.end(), {"-map", "0:v", "-c:v", "libx264", "-preset", "ultrafast"});
    const fs::path soundOnly = makeClip(temp / "sound.m4a", audio);
    const fs::path pictureOnly = makeClip(temp / "picture.mp4", video);

    const FakeDownloader fake;
    const Destination destination;
    fake.setScenario({{"media", soundOnly.string()}});
    EXPECT_EQ(download(fake, destination.folder(), DownloadFormat::mp4).failure,
              ConversionFailure::invalid("This link does not contain a video to save as MP4."));
    fake.setScenario({{"media", pictureOnly.string()}});
    EXPECT_EQ(download(fake, destination.folder(), DownloadFormat::mp3).failure,
              ConversionFailure::invalid("This video has no audio to save as MP3."));
    // The listing shows just the file that was there before, so neither failed run left a result
    // behind.
    EXPECT_EQ(destination.listing(), std::vector<std::string>{"existing.txt"});
}

TEST(LinkDownloadMedia, TitlesBecomeSafeNamesAndRepeatsAreNumbered) {
    const TempDir temp;
    auto words = testSources();
    words.insert(words.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"});
    const std::string clip = makeClip(temp / "clip.mp4", words).string();
    const FakeDownloader fake;
    const Destination destination;

    // Saves the clip under the given scenario and returns the file's name with its title tag. A
    // failed run gives two empty strings, so the caller's comparison fails instead of
    // dereferencing a missing file.
    auto saved = [&](const nlohmann::json& scenario, const DownloadLink& link = kVideoLink) {
        nlohmann::json withMedia = scenario;
        withMedia["media"] = clip;
        fake.setScenario(withMedia);
        const DownloadRun run = download(fake, destination.folder(), DownloadFormat::mp4, link);
        // An ASSERT would not compile here, because it returns without a value.
        EXPECT_FALSE(run.failure) << run.failure->errorDescription();
        return run.file ? std::pair(run.file->filename().string(), probeOf(*run.file).formatTags.at("title"))
                        : std::pair(std::string(), std::string());
    };

    EXPECT_EQ(saved({{"info", {{"title", "X"}}}}), std::pair(std::string("X.mp4"), std::string("X")));
    // The number goes into the file name alone; the title tag stays "X".
    EXPECT_EQ(saved({{"info", {{"title", "X"}}}}), std::pair(std::string("X 2.mp4"), std::string("X")));
    // A right-to-left override cannot make "exe" look like the extension.
    EXPECT_EQ(saved({{"info", {{"title", "Evil\u202e4pm.exe"}}}}),
              std::pair(std::string("Evil 4pm.exe.mp4"), std::string("Evil 4pm.exe")));
    std::string longTitle;
    for (int i = 0; i < 100; ++i) longTitle += "Ab\u00e9";  // 300 characters
    const auto [longName, longTag] = saved({{"info", {{"title", longTitle}}}});
    EXPECT_LE(longTag.size(), 180u);
    EXPECT_EQ(longName, longTag + ".mp4");
    EXPECT_TRUE(longTitle.starts_with(longTag));

    // Without a usable title the platform names the video.
    const DownloadLink tikTok{"https://www.tiktok.com/@a/video/1", "TikTok"};
    EXPECT_EQ(saved({{"noInfo", true}}, tikTok).first, "TikTok video.mp4");
    EXPECT_EQ(saved({{"infoText", "{not json"}}, tikTok).first, "TikTok video 2.mp4");
    EXPECT_EQ(saved({{"info", {{"title", 7}}}}, tikTok).first, "TikTok video 3.mp4");
    // This title is a string, so the platform's name is not used; trimming then leaves nothing,
    // and the general fallback applies. It is a new name, hence no number.
    EXPECT_EQ(saved({{"info", {{"title", " ... "}}}}, tikTok).first, "Downloaded video.mp4");
}

}  // namespace
}  // namespace tamarindle

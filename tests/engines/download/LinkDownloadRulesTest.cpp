// The link-download engine's pure rules: progress lines, failure texts, file
// names and ffmpeg's words.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ProgressScope.h"
#include "tests/engines/download/DownloadTestSupport.h"

namespace tamarindle {
namespace {

// Calls the engine's static functions on literal strings and JSON, with no downloader or ffmpeg
// run, so every expected value can be worked out by hand. Tables of cases feed the parameterized
// tests for progress fractions, file names and ffmpeg arguments. Plain tests beside them cover
// what a table does not show: values published through a scope, errors turned into messages, and
// exceptions thrown for a missing stream.
struct ProgressCase {
    std::string line;
    std::optional<double> fraction;
};

class DownloaderProgressLine : public ::testing::TestWithParam<ProgressCase> {};

// The optionals are compared whole, so "no fraction" and 0.0 are different answers: a line with 0
// of 100 bytes gives 0.0, an unusable line gives none.
TEST_P(DownloaderProgressLine, GivesItsFraction) {
    EXPECT_EQ(LinkDownloadEngine::progress(GetParam().line), GetParam().fraction);
}

// 25 of 100 and 1024 of 4096 both give 0.25, and 300 of 100 is capped at 1. The prefix must open
// the line, so one leading space is enough to have it ignored, while a trailing carriage return
// does no harm. Totals of zero or below, negative counts and numbers in quotes give no fraction.
INSTANTIATE_TEST_SUITE_P(
    Lines, DownloaderProgressLine,
    ::testing::Values(
        ProgressCase{R"(TM_PROGRESS:{"downloaded_bytes": 25, "total_bytes": 100})", 0.25},
        ProgressCase{R"(TM_PROGRESS:{"downloaded_bytes":1024,"total_bytes_estimate":4096.0,"eta":null})", 0.25},
        ProgressCase{"TM_PROGRESS:{\"downloaded_bytes\": 300, \"total_bytes\": 100}\r", 1.0},
        ProgressCase{R"(TM_PROGRESS:{"downloaded_bytes": 0, "total_bytes": 100})", 0.0},
        // A total that is there decides, even as null beside an estimate.
        ProgressCase{R"(TM_PROGRESS:{"downloaded_bytes": 5, "total_bytes": null, "total_bytes_estimate": 10})",
                     std::nullopt},
        ProgressCase{R"(TM_PROGRESS:{"downloaded_bytes": 5, "total_bytes": 0})", std::nullopt},
        ProgressCase{R"(TM_PROGRESS:{"downloaded_bytes": 5, "total_bytes": -3})", std::nullopt},
        ProgressCase{R"(TM_PROGRESS:{"downloaded_bytes": 5})", std::nullopt},
        ProgressCase{R"(TM_PROGRESS:{"downloaded_bytes": -1, "total_bytes": 10})", std::nullopt},
        ProgressCase{R"(TM_PROGRESS:{"downloaded_bytes": "5", "total_bytes": 10})", std::nullopt},
        ProgressCase{R"(TM_PROGRESS:{"total_bytes": 10})", std::nullopt},
        ProgressCase{"TM_PROGRESS:not json", std::nullopt}, ProgressCase{"TM_PROGRESS:[1, 2]", std::nullopt},
        ProgressCase{"TM_PROGRESS:", std::nullopt},
        ProgressCase{R"( TM_PROGRESS:{"downloaded_bytes": 1, "total_bytes": 2})", std::nullopt},
        ProgressCase{"WARNING: [generic] Falling back on generic information extractor", std::nullopt}));

TEST(DownloaderProgressLine, FillsTheFirstThreeQuartersOfTheScope) {
    std::vector<double> published;
    auto shared = std::make_shared<ProgressScope::Shared>([&](double value) { published.push_back(value); });
    // The scope runs from 0.2 to 0.6, so it is 0.4 long and the download may fill it up to 0.2 +
    // 0.75 * 0.4 = 0.5.
    const ProgressScope download(shared, 0.2, 0.6);
    LinkDownloadEngine::handleProgressLine(R"(TM_PROGRESS:{"downloaded_bytes": 1, "total_bytes": 2})", download);
    // Lacks the prefix and so publishes nothing, which is why two values are expected from three
    // calls.
    LinkDownloadEngine::handleProgressLine("[download] 50%", download);
    // 9 of 2 bytes is capped at 1 before scaling, so the value stops at three quarters of the
    // scope.
    LinkDownloadEngine::handleProgressLine(R"(TM_PROGRESS:{"downloaded_bytes": 9, "total_bytes": 2})", download);
    ASSERT_EQ(published.size(), 2u);
    // Half of the download is 0.5 * 0.75 = 0.375 of the scope, which makes 0.35 overall.
    EXPECT_DOUBLE_EQ(published[0], 0.2 + 0.375 * 0.4);
    EXPECT_DOUBLE_EQ(published[1], 0.2 + 0.75 * 0.4);
}

TEST(DownloaderFailure, ErrorsOtherThanAFailedRunAreReadFromTheirDescription) {
    const auto sign = LinkDownloadEngine::failure(ConversionFailure::engine("Private video"));
    EXPECT_EQ(sign.kind(), ConversionFailure::Kind::failed);
    EXPECT_EQ(sign.message(),
              "This site requires sign-in or has restricted this video. Try a public video that plays without "
              "signing in.");
    // The rewritten failure carries neither a suggestion nor the original text as details.
    EXPECT_EQ(sign.recoverySuggestion(), std::nullopt);
    EXPECT_EQ(sign.details(), std::nullopt);
    // Exceptions of other types are accepted too, and their what() text is matched in the same
    // way.
    EXPECT_EQ(LinkDownloadEngine::failure(std::runtime_error("Network is unreachable")).message(),
              "The site could not be reached. Check your connection and try again.");
    // The details of a failed run are read, not its message.
    EXPECT_EQ(LinkDownloadEngine::failure(ConversionFailure::failed("Sign in", std::nullopt, "HTTP Error 429: x"))
                  .message(),
              "The site is limiting downloads. Wait a while, then try again.");
}

// The name is the bare one, without extension or number; those are added when the file is saved.
struct NameCase {
    std::string title;
    std::string name;
};

class DownloadFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadFileName, FromTitle) { EXPECT_EQ(LinkDownloadEngine::fileName(GetParam().title), GetParam().name); }

// One byte short of the 180-byte limit, so the first character appended to it is the last one
// kept.
const std::string kLong(179, 'a');

// Each forbidden character becomes one space and runs are not collapsed: the colon in "Part 1:
// Intro" leaves two spaces, as does "\r\n". Spaces and dots are trimmed from both ends, wide
// Unicode spaces included, and a title with nothing left gets the fallback name. The last case
// passes its length because a plain literal would end at the first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Titles, DownloadFileName,
    ::testing::Values(
        NameCase{"Cats & Dogs (Official) 100%", "Cats & Dogs (Official) 100%"}, NameCase{"AC/DC", "AC DC"},
        NameCase{"Part 1: Intro", "Part 1  Intro"}, NameCase{"back\\slash", "back slash"},
        NameCase{"line\nbreak\ttab\r\nend", "line break tab  end"}, NameCase{".word.", "word"},
        NameCase{" . Title .. ", "Title"}, NameCase{"\u00a0\u3000Wide\u2028", "Wide"},
        NameCase{"...", "Downloaded video"}, NameCase{"   ", "Downloaded video"}, NameCase{"", "Downloaded video"},
        // Control and format characters: a right-to-left override cannot
        // turn the shown name around.
        NameCase{"clip\u202egpj.exe", "clip gpj.exe"}, NameCase{"zero\u200bwidth\u00adsoft", "zero width soft"},
        NameCase{"\u0085\u0007bell", "bell"},
        // Cut to 180 bytes as written; no dot is trimmed
        // after the cut, trailing spaces are.
        NameCase{std::string(300, 'a'), std::string(180, 'a')}, NameCase{kLong + " b", kLong},
        NameCase{kLong + ".b", kLong + "."}, NameCase{std::string("x\0\0", 3), "x"}));

TEST(DownloadFileName, AccentedTitleIsCutByItsBytes) {
    std::string title;
    for (int i = 0; i < 100; ++i) title += "\u00e9";  // 2 bytes each
    std::string expected;
    // 90 letters of 2 bytes make exactly 180. A limit counted in characters would keep all 100.
    for (int i = 0; i < 90; ++i) expected += "\u00e9";
    EXPECT_EQ(LinkDownloadEngine::fileName(title), expected);
}

struct ArgumentCase {
    std::string name;
    DownloadFormat format;
    std::string streams;  // the probe's "streams" value
    std::string words;    // after "-i source", up to the output
};

class DownloadConversion : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(DownloadConversion, Arguments) {
    // A case gives just the value of "streams", which is wrapped here into the object the engine
    // expects.
    const auto probe = nlohmann::json::parse(R"({"streams":)" + GetParam().streams + "}");
    const auto words = LinkDownloadEngine::conversionArguments(probe, GetParam().format, "/w/source.mkv",
                                                               "/s/output.mp4", "A: title");
    // The source's tags are dropped first, then the one title is set from the argument, whatever
    // the format.
    EXPECT_EQ(test::joined(words), "-i /w/source.mkv " + GetParam().words + " -map_metadata -1 -metadata title=A: title "
                                                                      "/s/output.mp4");
}

// The scale filter rounds each side down to an even number, as trunc(161/2)*2 = 160, because 4:2:0
// video stores colour at half the width and height.
const std::string kEncodeVideo =
    "-vf scale=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p -c:v libx264 -preset medium -pix_fmt yuv420p -tag:v avc1 "
    "-b:v 8M";

// The question mark in "0:a:0?" lets ffmpeg go on when there is no sound; the MP3 case has none,
// since sound is required there. Just the first audio stream counts: in TenBitAndOpus it is Opus,
// so it is encoded although an AAC stream follows. A stream whose codec is not named is encoded
// rather than copied.
INSTANTIATE_TEST_SUITE_P(
    Streams, DownloadConversion,
    ::testing::Values(
        ArgumentCase{"Copied", DownloadFormat::mp4,
                     R"([{"codec_type":"video","codec_name":"h264","pix_fmt":"yuv420p"},
                         {"codec_type":"audio","codec_name":"aac"}])",
                     "-map 0:v:0 -map 0:a:0? -c:v copy -c:a copy -movflags +faststart"},
        ArgumentCase{"TenBitAndOpus", DownloadFormat::mp4,
                     R"([{"codec_type":"audio","codec_name":"opus"},{"codec_type":"audio","codec_name":"aac"},
                         {"codec_type":"video","codec_name":"h264","pix_fmt":"yuv420p10le"}])",
                     "-map 0:v:0 -map 0:a:0? " + kEncodeVideo + " -c:a aac -b:a 192k -movflags +faststart"},
        ArgumentCase{"Vp9WithoutSound", DownloadFormat::mp4, R"([{"codec_type":"video","codec_name":"vp9"}])",
                     "-map 0:v:0 -map 0:a:0? " + kEncodeVideo + " -movflags +faststart"},
        ArgumentCase{"UnnamedStreams", DownloadFormat::mp4, R"([{"codec_type":"video"},{"codec_type":"audio"}])",
                     "-map 0:v:0 -map 0:a:0? " + kEncodeVideo + " -c:a aac -b:a 192k -movflags +faststart"},
        ArgumentCase{"Mp3", DownloadFormat::mp3,
                     R"([{"codec_type":"video","codec_name":"h264"},{"codec_type":"audio","codec_name":"aac"}])",
                     "-map 0:a:0 -vn -c:a libmp3lame -q:a 0 -id3v2_version 3"}),
    [](const auto& info) { return info.param.name; });

// The check happens while the arguments are built, by an exception, so ffmpeg is not started for a
// file that cannot give the wanted format.
TEST(DownloadConversion, MissingStreamFailsBeforeFfmpeg) {
    auto attempt = [](DownloadFormat format, const std::string& probe) {
        return test::failureOf([&] {
            // The returned words are dropped because only the exception matters here.
            LinkDownloadEngine::conversionArguments(nlohmann::json::parse(probe), format, "/w/s", "/s/o", "t");
        });
    };
    const std::string audioOnly = R"({"streams":[{"codec_type":"audio","codec_name":"aac"}]})";
    const std::string videoOnly = R"({"streams":[{"codec_type":"video","codec_name":"h264"}]})";
    EXPECT_EQ(attempt(DownloadFormat::mp4, audioOnly),
              ConversionFailure::invalid("This link does not contain a video to save as MP4."));
    EXPECT_EQ(attempt(DownloadFormat::mp3, videoOnly),
              ConversionFailure::invalid("This video has no audio to save as MP3."));
    // A "streams" that is not a list holds no streams.
    EXPECT_EQ(attempt(DownloadFormat::mp4, R"({"streams":{"codec_type":"video"}})"),
              ConversionFailure::invalid("This link does not contain a video to save as MP4."));
    // A probe without any "streams" is treated like an empty list and gives the same message.
    EXPECT_EQ(attempt(DownloadFormat::mp3, "{}"), ConversionFailure::invalid("This video has no audio to save as MP3."));
}

}  // namespace
}  // namespace tamarindle

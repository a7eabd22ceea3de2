/*
 * Fixes the JSON form of a DownloadRequest and the format names it uses. A request is written by
 * toJson and read by fromJson, which insists on the keys, value types, a known format and a file
 * URL for the folder, but takes the link's texts as they stand. The last table feeds it faulty
 * records, each of which must end in a JsonDecodingError.
 */
#include "engines/download/DownloadRequest.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(DownloadFormat, RawValuesDisplayNamesAndOrder) {
    // Fatal on a wrong size, because the next lines index the list.
    ASSERT_EQ(DownloadFormat::allCases().size(), 2u);
    EXPECT_EQ(DownloadFormat::allCases()[0], DownloadFormat::mp3);
    EXPECT_EQ(DownloadFormat::allCases()[1], DownloadFormat::mp4);
    EXPECT_EQ(DownloadFormat(DownloadFormat::mp3).rawValue(), "mp3");
    EXPECT_EQ(DownloadFormat(DownloadFormat::mp4).displayName(), "MP4");
    EXPECT_EQ(DownloadFormat::fromRawValue("mp4"), DownloadFormat::mp4);
    // Matching is exact: neither letter case nor a trailing space is forgiven.
    for (const char* text : {"MP3", "mp4 ", "wav", ""}) EXPECT_EQ(DownloadFormat::fromRawValue(text), std::nullopt);
}

DownloadRequest decoded(const std::string& text) { return DownloadRequest::fromJson(Json::parse(text)); }

TEST(DownloadRequest, WritesKeysInOrderAndReadsBackEveryField) {
    const DownloadRequest request{DownloadLink::parsing("https://youtu.be/dQw4w9WgXcQ"), DownloadFormat::mp4,
                                  FileUrl("/home/ana/Downloads 100%d")};
    const std::string text = request.toJson().dump();
    // Comparing the text rather than the parsed value also fixes the order of the keys. In the
    // folder the space becomes %20 and the percent sign %25, so "100%d" is written as "100%25d".
    EXPECT_EQ(text, R"({"link":{"url":"https://www.youtube.com/watch?v=dQw4w9WgXcQ","platform":"YouTube"},)"
                    R"("format":"mp4","folder":"file:///home/ana/Downloads%20100%25d"})");

    const DownloadRequest back = decoded(text);
    EXPECT_EQ(back.link, request.link);
    EXPECT_EQ(back.format, request.format);
    EXPECT_EQ(back.folder, request.folder);
}

// The lone byte E9 is not valid UTF-8 and could not stand in a JSON string as it is. As "%E9" in
// the file URL it survives, and reading restores the same byte.
TEST(DownloadRequest, FolderWhoseNameIsNotUtf8RoundTrips) {
    const DownloadRequest request{DownloadLink{"https://x.com/u/status/1", "X"}, DownloadFormat::mp3,
                                  FileUrl(std::string("/tmp/caf\xe9"))};
    const Json written = request.toJson();
    EXPECT_EQ(written["folder"], "file:///tmp/caf%E9");
    EXPECT_EQ(decoded(written.dump()).folder.native(), std::string("/tmp/caf\xe9"));
}

// Reading accepts any link text; the engine parses the link again before it downloads.
TEST(DownloadRequest, DecodingDoesNotValidateTheLink) {
    const DownloadRequest request = decoded(
        R"({"link":{"url":"https://example.com/v","platform":"Elsewhere"},"format":"mp3","folder":"file:///tmp"})");
    EXPECT_EQ(request.link, (DownloadLink{"https://example.com/v", "Elsewhere"}));
    EXPECT_EQ(request.format, DownloadFormat::mp3);
}

class DownloadRequestRefuses : public ::testing::TestWithParam<std::string> {};

TEST_P(DownloadRequestRefuses, RecordWithThisFault) { EXPECT_THROW(decoded(GetParam()), JsonDecodingError); }

// A good link to splice into the rows, so that their fault lies in another key.
const std::string kLink = R"({"url":"https://x.com/u/status/1","platform":"X"})";

INSTANTIATE_TEST_SUITE_P(
    Records, DownloadRequestRefuses,
    ::testing::Values(
        "[]", R"({"format":"mp3","folder":"file:///tmp"})", R"({"link":)" + kLink + R"(,"folder":"file:///tmp"})",
        R"({"link":)" + kLink + R"(,"format":"mp3"})",
        R"({"link":"https://x.com/u/status/1","format":"mp3","folder":"file:///tmp"})",
        R"({"link":{"platform":"X"},"format":"mp3","folder":"file:///tmp"})",
        R"({"link":{"url":"https://x.com/u/status/1"},"format":"mp3","folder":"file:///tmp"})",
        R"({"link":{"url":7,"platform":"X"},"format":"mp3","folder":"file:///tmp"})",
        R"({"link":{"url":"https://x.com/u/status/1","platform":null},"format":"mp3","folder":"file:///tmp"})",
        R"({"link":)" + kLink + R"(,"format":"wav","folder":"file:///tmp"})",
        R"({"link":)" + kLink + R"(,"format":"MP3","folder":"file:///tmp"})",
        R"({"link":)" + kLink + R"(,"format":3,"folder":"file:///tmp"})",
        R"({"link":)" + kLink + R"(,"format":"mp3","folder":"https://example.com/tmp"})",
        R"({"link":)" + kLink + R"(,"format":"mp3","folder":"/tmp"})",
        R"({"link":)" + kLink + R"(,"format":"mp3","folder":"file:///tmp?x"})",
        R"({"link":)" + kLink + R"(,"format":"mp3","folder":["file:///tmp"]})"));

}  // namespace
}  // namespace tamarindle

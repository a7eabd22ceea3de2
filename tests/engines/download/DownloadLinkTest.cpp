/*
 * Checks how DownloadLink::parsing turns pasted text into a canonical URL and a platform name. One
 * table lists texts that must be accepted together with their result, another lists texts that
 * must all be refused with the same message. Each table feeds a parameterized test, so each row
 * runs and fails on its own. Two plain tests at the end cover the length limit and the equality
 * and hash of the link. The tests share only the constant kWatch and can run in any order.
 */
#include "engines/download/DownloadLink.h"

#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "tests/engines/download/DownloadTestSupport.h"

namespace tamarindle {
namespace {

using test::failureOf;

// One row of the accepting table. All three fields are strings and the rows fill them by position,
// so two swapped values would still compile and only fail when the test runs.
struct Accepted {
    std::string text;
    std::string url;
    std::string platform;
};

class DownloadLinkAccepts : public ::testing::TestWithParam<Accepted> {};

// Parsing reports a refusal by throwing, so a row that is wrongly refused ends as an unexpected
// exception rather than as a failed comparison.
TEST_P(DownloadLinkAccepts, CanonicalUrlAndPlatform) {
    const DownloadLink link = DownloadLink::parsing(GetParam().text);
    EXPECT_EQ(link.url, GetParam().url);
    EXPECT_EQ(link.platform, GetParam().platform);
}

// The address that each accepted YouTube row expects. Short links, shorts, embed and live paths
// all end in this watch form, so the shape of the pasted link is not kept, only its 11-character
// identifier.
const std::string kWatch = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";

// Some rows show decoding at work: %76 is "v", so the item it names counts as the video
// identifier, and the empty path parts in "//watch/" are ignored. For TikTok the path is decoded
// and encoded again, so "caf%c3%a9" comes back with capital hex digits as "caf%C3%A9", and
// "%40user" comes back as "@user".
INSTANTIATE_TEST_SUITE_P(
    Links, DownloadLinkAccepts,
    ::testing::Values(
        // White space and line breaks around the link go; scheme and host in any case.
        Accepted{" \t\u00A0https://www.youtube.com/watch?v=dQw4w9WgXcQ\r\n\u2028", kWatch, "YouTube"},
        Accepted{"HTTP://WWW.YouTube.COM/watch?v=dQw4w9WgXcQ", kWatch, "YouTube"},
        // Every YouTube host; only the first "v" item stays.
        Accepted{"https://youtube.com/watch?list=PL1&v=dQw4w9WgXcQ&t=42s", kWatch, "YouTube"},
        Accepted{"https://m.youtube.com/watch?v=dQw4w9WgXcQ&v=aaaaaaaaaaa", kWatch, "YouTube"},
        Accepted{"https://music.youtube.com/watch?v=dQw4w9WgXcQ#t=10", kWatch, "YouTube"},
        Accepted{"https://www.youtube.com//watch/?%76=dQw4w9WgXcQ", kWatch, "YouTube"},
        Accepted{"https://youtu.be/dQw4w9WgXcQ?t=42&si=tracking", kWatch, "YouTube"},
        Accepted{"https://www.youtu.be/dQw4w9WgXcQ", kWatch, "YouTube"},
        Accepted{"https://www.youtube.com/shorts/dQw4w9WgXcQ/", kWatch, "YouTube"},
        Accepted{"https://www.youtube.com/embed/dQw4w9WgXcQ", kWatch, "YouTube"},
        Accepted{"https://www.youtube.com/live/dQw4w9WgXcQ?si=x", kWatch, "YouTube"},
        // A short link with two parts is no short link, but may be another shape.
        Accepted{"https://youtu.be/shorts/dQw4w9WgXcQ", kWatch, "YouTube"},
        // X: the former site moves to the current one; i/web/status loses "web".
        Accepted{"https://twitter.com/jack/status/20", "https://x.com/jack/status/20", "X"},
        Accepted{"https://www.twitter.com/jack/status/20?s=46", "https://x.com/jack/status/20", "X"},
        Accepted{"https://mobile.twitter.com/Some_User-1/status/123/photo/1", "https://x.com/Some_User-1/status/123",
                 "X"},
        Accepted{"https://x.com/i/web/status/1234567890123456789", "https://x.com/i/status/1234567890123456789",
                 "X"},
        Accepted{"https://www.x.com/u/status/1#m", "https://x.com/u/status/1", "X"},
        // TikTok keeps the host and the path as given, drops query and fragment;
        // the path is written back encoded, so a decoded "?" stays in the path.
        Accepted{"https://www.tiktok.com/@scout2015/video/6718335390845095173?lang=en#top",
                 "https://www.tiktok.com/@scout2015/video/6718335390845095173", "TikTok"},
        Accepted{"https://www.tiktok.com/@a%3Fx/video/1", "https://www.tiktok.com/@a%3Fx/video/1", "TikTok"},
        Accepted{"https://tiktok.com/@caf%c3%a9.b/video/1/", "https://tiktok.com/@caf%C3%A9.b/video/1/", "TikTok"},
        Accepted{"https://www.tiktok.com/%40user/video/1", "https://www.tiktok.com/@user/video/1", "TikTok"},
        Accepted{"https://vm.tiktok.com/ZMabc-12_/", "https://vm.tiktok.com/ZMabc-12_/", "TikTok"},
        Accepted{"https://VT.TikTok.com/ZSxyz", "https://vt.tiktok.com/ZSxyz", "TikTok"},
        Accepted{"https://M.TikTok.com/t/ZTabc/?x=1", "https://m.tiktok.com/t/ZTabc/", "TikTok"},
        // Instagram always ends with "/".
        Accepted{"https://instagram.com/reel/Cabc_12-3", "https://www.instagram.com/reel/Cabc_12-3/", "Instagram"},
        Accepted{"https://m.instagram.com/p/C1/?igsh=x", "https://www.instagram.com/p/C1/", "Instagram"},
        Accepted{"http://www.instagram.com/reels/C1", "https://www.instagram.com/reels/C1/", "Instagram"},
        Accepted{"https://www.instagram.com/tv/C1/", "https://www.instagram.com/tv/C1/", "Instagram"}));

// The parameter is the text alone, since the expected failure is the same for the whole table.
class DownloadLinkRejects : public ::testing::TestWithParam<std::string> {};

TEST_P(DownloadLinkRejects, WithTheOneLinkMessage) {
    // A text that is parsed by mistake yields no failure to compare, so the row fails instead of
    // passing silently.
    EXPECT_EQ(failureOf([&] { DownloadLink::parsing(GetParam()); }),
              ConversionFailure::invalid("Paste a video link from YouTube, X, TikTok or Instagram."));
}

// Many rows are one step away from an accepted link, which shows the rule that refuses them.
// Identifiers of 10 and 12 characters stand on both sides of the valid 11. In "watch?v&v=..." the
// first "v" has no value, and the second is not used in its place. "%D9%A1" decodes to an Arabic
// digit, so a status number takes ASCII digits only. "%79outube" would decode to a listed host,
// but escapes in the host are refused.
INSTANTIATE_TEST_SUITE_P(
    Links, DownloadLinkRejects,
    ::testing::Values(
        // Text that is no link of the right kind.
        "", " \n\t", "www.youtube.com/watch?v=dQw4w9WgXcQ", "ftp://www.youtube.com/watch?v=dQw4w9WgXcQ",
        "https:www.youtube.com/watch?v=dQw4w9WgXcQ", "https:///watch?v=dQw4w9WgXcQ",
        "https://www.youtube.com/watch?v=dQw4w9WgXcQ extra", "https://www.youtube.com/watch?v=dQw4w9WgXc\u00e9",
        "https://www.youtube.com/watch?v=%zz", std::string("https://youtu.be/dQw4w9WgXcQ\xff"),
        // Credentials and ports, even empty or the scheme's default.
        "https://user@www.youtube.com/watch?v=dQw4w9WgXcQ", "https://user:pw@www.youtube.com/watch?v=dQw4w9WgXcQ",
        "https://@www.youtube.com/watch?v=dQw4w9WgXcQ", "https://www.youtube.com:443/watch?v=dQw4w9WgXcQ",
        "http://www.youtube.com:80/watch?v=dQw4w9WgXcQ", "https://www.youtube.com:/watch?v=dQw4w9WgXcQ",
        // Hosts on no list.
        "https://youtube.com.example.net/watch?v=dQw4w9WgXcQ", "https://gaming.youtube.com/watch?v=dQw4w9WgXcQ",
        "https://www.%79outube.com/watch?v=dQw4w9WgXcQ", "https://[::1]/watch?v=dQw4w9WgXcQ",
        // YouTube shapes and identifiers.
        "https://www.youtube.com/watch?v=dQw4w9WgXc", "https://www.youtube.com/watch?v=dQw4w9WgXcQQ",
        "https://www.youtube.com/watch?v=dQw4w9W.XcQ", "https://www.youtube.com/watch?v=dQw4w9W%3DXcQ",
        "https://www.youtube.com/watch?v=dQw4w9WgXc%00", "https://www.youtube.com/watch?v=dQw4w9WgX%C3%A9",
        "https://www.youtube.com/watch?v", "https://www.youtube.com/watch?v&v=dQw4w9WgXcQ",
        "https://www.youtube.com/watch?V=dQw4w9WgXcQ", "https://www.youtube.com/watch?v+=dQw4w9WgXcQ",
        "https://www.youtube.com/watch/dQw4w9WgXcQ?v=dQw4w9WgXcQ", "https://www.youtube.com/dQw4w9WgXcQ",
        "https://youtu.be/dQw4w9WgXcQ/extra", "https://youtu.be/watch?v=dQw4w9WgXcQ",
        "https://www.youtube.com/shorts/dQw4w9WgXcQ/more", "https://www.youtube.com/clip/dQw4w9WgXcQ",
        // X shapes.
        "https://x.com/jack/status/12a", "https://x.com/ja.ck/status/1", "https://x.com/jack/statuses/1",
        "https://x.com/jack/status", "https://x.com/jack/status/%D9%A1", "https://x.com/i/web/web/status/1",
        // TikTok shapes: a one-part path only on the short-link hosts.
        "https://www.tiktok.com/ZMabcdef", "https://www.tiktok.com/@user/video/12x",
        "https://www.tiktok.com/user/video/1", "https://www.tiktok.com/@user/video/1/more",
        "https://vm.tiktok.com/ZM.abc", "https://www.tiktok.com/t/ZT/abc", "https://www.tiktok.com/@%FF/video/1",
        // Instagram shapes.
        "https://www.instagram.com/stories/C1", "https://www.instagram.com/p/C1/extra",
        "https://www.instagram.com/p/C.1", "https://www.instagram.com/p"));

TEST(DownloadLink, AllowsExactly4096CharactersAfterTrimming) {
    const std::string head = "https://youtu.be/dQw4w9WgXcQ?pad=";
    // The head has 33 characters, so 4063 letters follow and the link is exactly 4096 long. The
    // padding sits in the query, which a short link drops, so the result is still kWatch.
    const std::string longest = head + std::string(4096 - head.size(), 'a');
    // The white space makes the raw text 4100 characters long. It passes only because the limit
    // applies after trimming; the next check has 4097 characters with nothing to trim and must
    // fail.
    EXPECT_EQ(DownloadLink::parsing("\n " + longest + " \n").url, kWatch);
    EXPECT_TRUE(failureOf([&] { DownloadLink::parsing(longest + "a"); }));
}

TEST(DownloadLink, EqualAndHashedByBothFields) {
    const DownloadLink youTube{kWatch, "YouTube"};
    // The first and third links are equal and the second differs only in its platform, so two
    // remain. If the hash or the comparison left out the platform, the check could not rely on
    // both links staying apart.
    const std::unordered_set<DownloadLink> links{youTube, DownloadLink{kWatch, "X"}, DownloadLink{kWatch, "YouTube"}};
    EXPECT_EQ(links.size(), 2u);
    EXPECT_EQ(DownloadLink::parsing("https://youtu.be/dQw4w9WgXcQ"), youTube);
}

}  // namespace
}  // namespace tamarindle

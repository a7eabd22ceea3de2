/*
 * Checks how file paths are kept, shown and written as URLs. displayText turns bytes that aren't
 * valid UTF-8 into replacement characters, and FileUrl's display texts show the same replacement
 * while its path keeps the bytes as given. The URL tests go both ways, from path to text and back,
 * and then through texts that must be refused. Constructing a FileUrl from a bad path throws,
 * whereas fromAbsoluteString returns an empty result.
 */
#include "core/DisplayText.h"
#include "core/FileUrl.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

// The number of replacements matters. E2 82 is a good start cut short and gives one, but A0 can't
// follow ED, so the three bytes of the surrogate are replaced one by one.
TEST(DisplayText, ReplacesIllFormedSequencesOnly) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"Fotos \xC3\xBC\xE2\x82\xAC \xF0\x9F\x98\x80", "Fotos \xC3\xBC\xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"caf\xE9.jpg", "caf\xEF\xBF\xBD.jpg"},               // Latin-1 byte
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // never valid
        {"a\xE2\x82", "a\xEF\xBF\xBD"},                        // truncated sequence: one replacement
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(displayText(c.bytes), c.expected);
    }
}

// A trailing slash stays in native() but is left out of the name, so Folder.zip/ is named
// Folder.zip. The root has no other name than its slash.
TEST(FileUrl, KeepsPathBytesAndGivesNamesAndExtensions) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* extension;
    };
    const Case cases[] = {
        {"/home/ana/photo.tar.gz", "photo.tar.gz", "gz"},
        {"/home/ana/IMG_0001.JPEG", "IMG_0001.JPEG", "JPEG"},
        {"/home/ana/README", "README", ""},
        {"/home/ana/.svg", ".svg", "svg"},
        {"/home/ana/ends.", "ends.", ""},
        {"/home/ana/dir.d/file", "file", ""},
        {"/home/ana/Folder.zip/", "Folder.zip", "zip"},
        {"/", "/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FileUrl url(c.path);
        EXPECT_EQ(url.native(), c.path);
        EXPECT_EQ(url.fileName(), c.fileName);
        EXPECT_EQ(url.pathExtension(), c.extension);
    }

    const FileUrl latin1("/tmp/caf\xE9.jpg");
    // The path must keep the E9 byte, or it would name another file; the replacement is for
    // display.
    EXPECT_EQ(latin1.path().native(), "/tmp/caf\xE9.jpg");
    EXPECT_EQ(latin1.displayName(), "caf\xEF\xBF\xBD.jpg");
    EXPECT_EQ(latin1.displayPath(), "/tmp/caf\xEF\xBF\xBD.jpg");
}

TEST(FileUrl, RejectsRelativeAndEmptyPaths) {
    EXPECT_THROW(FileUrl("photo.jpg"), std::invalid_argument);
    EXPECT_THROW(FileUrl(""), std::invalid_argument);
    // The length has to be given: read as a C string this would end at the zero byte and be /a, a
    // valid path.
    EXPECT_THROW(FileUrl(std::string("/a\0b", 4)), std::invalid_argument);
}

// Escapes are made byte by byte with capital hex digits, so the two bytes of ü become %C3%BC and a
// lone E9 becomes %E9. Slashes stay as they are, a trailing one included.
TEST(FileUrl, UrlTextRoundTrips) {
    struct Case {
        std::string path;
        const char* text;
    };
    const Case cases[] = {
        {"/tmp/cover.png", "file:///tmp/cover.png"},
        {"/tmp/My Cover 100%.png", "file:///tmp/My%20Cover%20100%25.png"},
        {"/tmp/a?b#c.png", "file:///tmp/a%3Fb%23c.png"},
        {"/tmp/\xC3\xBC-(1)+~,;=:@!$&'*.jpg", "file:///tmp/%C3%BC-(1)+~,;=:@!$&'*.jpg"},
        {"/tmp/caf\xE9.jpg", "file:///tmp/caf%E9.jpg"},
        {"/tmp/folder/", "file:///tmp/folder/"},
        {"/tmp/back\\slash\"q\"[x]{y}", "file:///tmp/back%5Cslash%22q%22%5Bx%5D%7By%7D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const FileUrl url(c.path);
        EXPECT_EQ(url.absoluteString(), c.text);
        const auto back = FileUrl::fromAbsoluteString(c.text);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, url);
    }
}

// Reading is looser than writing in some points: the host localhost, a scheme in capitals and
// small hex digits are accepted, and so is an escape that wasn't needed, as %2a for *. %00 is
// refused like the zero byte in a path.
TEST(FileUrl, ReadsOtherSpellingsAndRejectsWhatIsNotAFileUrl) {
    EXPECT_EQ(FileUrl::fromAbsoluteString("file://localhost/tmp/x%2a"), FileUrl("/tmp/x*"));
    EXPECT_EQ(FileUrl::fromAbsoluteString("FILE:///tmp/x"), FileUrl("/tmp/x"));
    for (const char* text : {"", "file://", "file:/tmp/x", "file://host/tmp/x", "https://example.com/x.png",
                             "/tmp/x", "file:///tmp/x?y", "file:///tmp/x#y", "file:///tmp/a b", "file:///tmp/%",
                             "file:///tmp/%4", "file:///tmp/%zz", "file:///tmp/%00", "file:///tmp/\xC3\xBC"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(FileUrl::fromAbsoluteString(text));
    }
}

TEST(FileUrl, EqualityIsByBytes) {
    EXPECT_EQ(FileUrl("/tmp/a"), FileUrl("/tmp/a"));
    EXPECT_NE(FileUrl("/tmp/a"), FileUrl("/tmp/A"));
    // The trailing slash makes a difference here even though it is left out of fileName().
    EXPECT_NE(FileUrl("/tmp/a"), FileUrl("/tmp/a/"));
    // Composed and decomposed "ü" are different names on Linux.
    EXPECT_NE(FileUrl("/tmp/\xC3\xBC"), FileUrl("/tmp/u\xCC\x88"));
}

}  // namespace
}  // namespace tamarindle

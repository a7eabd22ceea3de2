/*
 * Checks which local paths are read from the raw bytes of a URI list, as native paths in the order
 * listed.
 */
#include "platform/desktop/UriList.h"

#include <unistd.h>

#include <climits>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

std::vector<std::string> paths(std::string_view bytes) {
    std::vector<std::string> found;
    for (const FileUrl& url : localFilesOfUriList(bytes)) found.push_back(url.native());
    return found;
}

TEST(UriList, ReadsTheLocalFilesFromTheRawBytes) {
    // One byte more than the system's limit, zeroed and not offered to gethostname, so the name
    // ends in a zero even if it was cut.
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    using Paths = std::vector<std::string>;
    struct Case {
        std::string bytes;
        Paths expected;
    };
    // A host may be absent, localhost or this machine's own name; another host's files are not
    // local. Lines may end in a bare line feed, or the last in nothing. An entry with %00, a
    // broken escape or a fragment is dropped, while good lines beside a skipped one still count.
    const Case cases[] = {
        {"file:///tmp/a.png\r\nfile:///tmp/b%20c.png\r\n", {"/tmp/a.png", "/tmp/b c.png"}},
        {"file:///tmp/a.png\nfile:///tmp/b.png", {"/tmp/a.png", "/tmp/b.png"}},
        {"# a comment\r\n\r\nfile:///tmp/a.png\r\n", {"/tmp/a.png"}},
        {"file:///tmp/%FF%FE.png\r\n", {"/tmp/\xff\xfe.png"}},
        {"file:///tmp/caf%C3%A9.png\r\n", {"/tmp/caf\xc3\xa9.png"}},
        {"FILE://localhost/tmp/a.png\r\n", {"/tmp/a.png"}},
        {"file://" + std::string(host) + "/tmp/a.png\r\n", {"/tmp/a.png"}},
        {"file:/tmp/a.png\r\n", {"/tmp/a.png"}},
        {"file://elsewhere.example/tmp/a.png\r\n", {}},
        {"https://example.com/a.png\r\nfile:///tmp/a.png\r\n", {"/tmp/a.png"}},
        {"file:///tmp/a%00b.png\r\nfile:///tmp/%zz.png\r\nfile:///tmp/a.png#part\r\n", {}},
        {"a.png\r\nhello\r\n", {}},
        {"file:///tmp/a.png\r\n\0", {"/tmp/a.png"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(paths(c.bytes), c.expected);
    }
}

}  // namespace
}  // namespace tamarindle

/*
 * Feeds URI lists to the parser and checks that the answer is all or nothing: "hello" between two
 * good files discards both, giving nullopt, while an empty list gives an empty result.
 */
#include "app/jobs/PasteboardUrls.h"

#include <optional>

#include <QStringList>
#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(PasteboardUrls, EveryItemMustBeAUrl) {
    struct Case {
        const char* uriList;
        std::optional<QStringList> expected;
    };
    const Case cases[] = {
        {"file:///home/ana/a.png\r\nfile:///home/ana/b%20c.jpg\r\n",
         QStringList{"file:///home/ana/a.png", "file:///home/ana/b%20c.jpg"}},
        // Comments and a last line without its line break.
        {"# dragged\r\nfile:///tmp/x.pdf", QStringList{"file:///tmp/x.pdf"}},
        {"https://example.com/v/1\n", QStringList{"https://example.com/v/1"}},
        {"file:///a.png\r\nhello\r\nfile:///b.png\r\n", std::nullopt},
        {"a.png\r\n", std::nullopt},
        {"", QStringList{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uriList);
        const auto urls = fileURLsFromPasteboardObjects(c.uriList);
        // The assertion protects the dereference of the expected list below.
        ASSERT_EQ(urls.has_value(), c.expected.has_value());
        if (!urls) continue;
        QStringList texts;
        // Fully encoded text keeps "%20" as written, so it can be compared with the input.
        for (const QUrl& url : *urls) texts << url.toString(QUrl::FullyEncoded);
        EXPECT_EQ(texts, *c.expected);
    }
}

}  // namespace
}  // namespace tamarindle

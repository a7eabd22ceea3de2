/*
 * Checks the small value types that carry results: identifiers, QR code findings, per-file
 * failures, tool outputs and the outcome of a route. The identifier tests come first because each
 * QR result draws a fresh one, which then takes part in its equality and its JSON. The remaining
 * types are checked mainly for what makes two values equal.
 */
#include "core/QRResult.h"
#include "core/RouteOutcome.h"
#include "core/ToolResult.h"
#include "core/Uuid.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(Uuid, RandomValuesAreVersionFourAndReadBack) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    const std::string text = a.text();
    ASSERT_EQ(text.size(), 36u);
    // In the form 8-4-4-4-12 the third group starts at index 8+1+4+1 = 14, and its first digit is
    // the version. The fourth starts at 19, where the variant bits limit the digit to 8, 9, A or
    // B.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(Uuid::parse(text), a);

    // Lower case is accepted when reading but not kept: the text comes out in upper case, so one
    // identifier has one spelling.
    EXPECT_EQ(Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Apart from the first, these are near misses: no hyphens, one digit short, a letter outside
    // the hexadecimal range, braces around it and a trailing space.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5F "})
        EXPECT_EQ(Uuid::parse(bad), std::nullopt) << bad;
}

TEST(QRResult, EachResultGetsItsOwnId) {
    const QRResult a("poster.png", std::nullopt, "https://example.com");
    const QRResult b("poster.png", std::nullopt, "https://example.com");
    // The same source and text twice still give two results, since the id is part of equality.
    // Comparing content means comparing the fields.
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    // A name that is not UTF-8 is kept as text that can always be shown and stored.
    EXPECT_EQ(QRResult("caf\xE9.png", 1, "x").source, "caf\xEF\xBF\xBD.png");
}

TEST(QRResult, JsonRoundTripsWithAndWithoutPage) {
    const QRResult onPage("scan.pdf", 3, "WIFI:S:Home;;");
    const Json written = onPage.toJson();
    // The id is random, so it is spliced into the expected text. The rest fixes the key order as
    // id, source, page, text.
    EXPECT_EQ(written.dump(),
              R"({"id":")" + onPage.id.text() + R"(","source":"scan.pdf","page":3,"text":"WIFI:S:Home;;"})");
    // Reading must take over the stored id. A newly drawn one would make the two results unequal.
    EXPECT_EQ(QRResult::fromJson(Json::parse(written.dump())), onPage);

    const QRResult single("photo.jpg", std::nullopt, "hello");
    // Without a page the key is left out, not written as null, and reading a record without it
    // gives no page again.
    EXPECT_FALSE(single.toJson().contains("page"));
    const QRResult back = QRResult::fromJson(single.toJson());
    EXPECT_EQ(back.page, std::nullopt);
    EXPECT_EQ(back, single);
    EXPECT_FALSE(back.toJson().contains("page"));

    Json lowerCaseId = single.toJson();
    lowerCaseId["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    EXPECT_EQ(QRResult::fromJson(lowerCaseId).id.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(QRResult, JsonReadingIsStrict) {
    struct Case {
        const char* name;
        const char* key;
        Json value;  // null: the key is removed
    };
    const Case cases[] = {
        {"missing id", "id", nullptr},
        {"missing source", "source", nullptr},
        {"missing text", "text", nullptr},
        {"id not a UUID", "id", "poster"},
        {"id as number", "id", 7},
        {"page as text", "page", "1"},
        {"page with a fraction", "page", 1.5},
        {"text as number", "text", 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a complete record, page included, so the change made below is the one thing
        // wrong with it.
        Json stored = QRResult("scan.pdf", 1, "x").toJson();
        // A null value marks removal here, so this table cannot express a key stored as null.
        if (c.value.is_null())
            stored.erase(c.key);
        else
            stored[c.key] = c.value;
        EXPECT_THROW(QRResult::fromJson(stored), JsonDecodingError);
    }
}

TEST(ToolItemFailure, EqualityComparesSourceMessageAndDetails) {
    const ToolItemFailure base{FileUrl("/tmp/a.mov"), "This file is damaged.", std::nullopt};
    EXPECT_EQ(base, (ToolItemFailure{FileUrl("/tmp/a.mov"), "This file is damaged.", std::nullopt}));
    EXPECT_NE(base, (ToolItemFailure{FileUrl("/tmp/b.mov"), "This file is damaged.", std::nullopt}));
    EXPECT_NE(base, (ToolItemFailure{FileUrl("/tmp/a.mov"), "Other.", std::nullopt}));
    // Details that are present but empty differ from absent details.
    EXPECT_NE(base, (ToolItemFailure{FileUrl("/tmp/a.mov"), "This file is damaged.", std::string()}));
    EXPECT_NE((ToolItemFailure{FileUrl("/tmp/a.mov"), "m", "x"}), (ToolItemFailure{FileUrl("/tmp/a.mov"), "m", "y"}));
}

TEST(ToolResult, FirstOutputOnlyWhenThereIsOne) {
    ToolResult result;
    // With no outputs, asking for one throws instead of returning an empty path, so callers must
    // have an output or be ready for the exception.
    EXPECT_THROW(result.output(), std::out_of_range);
    result.outputs = {FileUrl("/tmp/a Compressed.jpg"), FileUrl("/tmp/b Compressed.jpg")};
    // With several outputs the first in the list is returned, so the order of the list matters to
    // callers.
    EXPECT_EQ(result.output(), FileUrl("/tmp/a Compressed.jpg"));
}

TEST(RouteOutcome, EqualityKeepsTheNoticeOrder) {
    EXPECT_EQ(RouteOutcome{}, (RouteOutcome{false, {}}));
    EXPECT_NE((RouteOutcome{true, {}}), (RouteOutcome{false, {}}));
    EXPECT_EQ((RouteOutcome{false, {"a", "b"}}), (RouteOutcome{false, {"a", "b"}}));
    // The same two notices in another order count as a different outcome, so the list is compared
    // as a sequence and not as a set.
    EXPECT_NE((RouteOutcome{false, {"a", "b"}}), (RouteOutcome{false, {"b", "a"}}));
    RouteOutcome outcome;
    outcome.notices.push_back("Transparency was filled with white.");
    EXPECT_NE(outcome, RouteOutcome{});
}

}  // namespace
}  // namespace tamarindle

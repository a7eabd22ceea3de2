/*
 * Checks the names that OutputTransaction::candidateName builds from a base, a number and an
 * extension, without touching the disk. Each table row is one call together with the exact bytes
 * expected back. The second table goes through the overload that takes a tag between the stem and
 * the number. Lengths count in bytes, so the room for the base is the maximum less whatever
 * follows it.
 */
#include "core/OutputTransaction.h"

#include <string>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

// Counts pieces, not bytes: 125 times a two-byte letter gives 250 bytes. A count of zero gives an
// empty text.
std::string repeat(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(OutputTransactionNameTest, CandidateNames) {
    const std::string eAcute = "\u00E9";            // 2 bytes
    const std::string eCombining = "e\u0301";       // one character of 3 bytes
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character of 18 bytes
    struct Case {
        const char* name;
        std::string base;
        int number;
        // Given without its dot; when it is empty the name gets no dot either.
        std::string extension;
        // Limit in bytes for the whole name: of 255, ".pdf" leaves 251 for the base and " 12.pdf"
        // leaves 248.
        std::size_t maximum;
        // For 200 two-byte letters and ".txt" there are 251 bytes of room: 125 letters fill 250,
        // and the odd byte stays unused rather than holding half a letter.
        std::string expected;
    } cases[] = {
        {"first number has no suffix", "clip", 1, "mp4", 255, "clip.mp4"},
        {"later numbers add a blank and the number", "clip", 3, "mp4", 255, "clip 3.mp4"},
        {"no extension, first", "clip", 1, "", 255, "clip"},
        {"no extension, second", "clip", 2, "", 255, "clip 2"},
        {"long ASCII base", repeat("a", 300), 1, "pdf", 255, repeat("a", 251) + ".pdf"},
        {"long ASCII base, number 12", repeat("a", 300), 12, "pdf", 255, repeat("a", 248) + " 12.pdf"},
        {"exactly fits", repeat("a", 251), 1, "pdf", 255, repeat("a", 251) + ".pdf"},
        {"accented letters cut by their bytes", repeat(eAcute, 200), 1, "txt", 255, repeat(eAcute, 125) + ".txt"},
        {"a name that fits is not cut", repeat(eAcute, 123), 1, "jpg", 255, repeat(eAcute, 123) + ".jpg"},
        {"a cut never splits a character", repeat(eAcute, 130), 1, "pdf", 255, repeat(eAcute, 125) + ".pdf"},
        {"a combining mark goes with its letter", repeat("x", 250) + eCombining, 1, "pdf", 255,
         repeat("x", 250) + ".pdf"},
        {"an emoji sequence goes whole", repeat("x", 240) + family, 1, "pdf", 255, repeat("x", 240) + ".pdf"},
        {"blanks left by the cut go", repeat("a", 248) + "   " + repeat("b", 10), 1, "pdf", 255,
         repeat("a", 248) + ".pdf"},
        {"trailing blanks go before the suffix", "clip  ", 2, "mp4", 255, "clip 2.mp4"},
        {"a single blank stays", " ", 1, "pdf", 255, " .pdf"},
        {"two blanks become one", "  ", 2, "pdf", 255, "  2.pdf"},
        {"empty base", "", 1, "pdf", 255, "Output.pdf"},
        {"empty base, numbered", "", 2, "", 255, "Output 2"},
        {"nothing fits", "abc", 1, "pdf", 4, "Output.pdf"},
        {"title cut for a download", repeat("t", 200), 1, "", 180, repeat("t", 180)},
        {"bytes that are not UTF-8 are kept", "caf\xE9", 1, "jpg", 255, "caf\xE9.jpg"},
        {"a cut among bytes that are not UTF-8", repeat("\xE9", 300), 2, "jpg", 255, repeat("\xE9", 249) + " 2.jpg"},
        {"a cut keeps a stray byte before a character whole", repeat("x", 249) + "\xFF" + eAcute, 1, "pdf", 255,
         repeat("x", 249) + "\xFF.pdf"},
    };
    for (const auto& c : cases) {
        // Puts the row's name into a failure message, as the rows share one expectation.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutputTransaction::candidateName(c.base, c.number, c.extension, c.maximum), c.expected);
    }
}

// A tool's tag stays whole: only the stem is cut, and its trailing blanks go
// whether or not it was cut.
TEST(OutputTransactionNameTest, TaggedNamesCutTheStemOnly) {
    // " Cleaned.png" takes 12 bytes and leaves 243 for the stem: 121 of these letters make 242
    // bytes, and one more would need 244.
    const std::string eAcute = "\u00E9";
    struct Case {
        const char* name;
        std::string stem;
        // Brings its own leading blank, so "photo " must lose its trailing one or the name would
        // have two in a row.
        std::string tag;
        // Stands after the tag: " Cleaned 2.png" takes 14 bytes and leaves 241 for the stem.
        int number;
        std::string extension;
        std::string expected;
    } cases[] = {
        {"fits", repeat(eAcute, 123), " Cleaned", 1, "png", repeat(eAcute, 121) + " Cleaned.png"},
        {"numbered", repeat("a", 300), " Cleaned", 2, "png", repeat("a", 241) + " Cleaned 2.png"},
        {"a folder", repeat("b", 300), " Pages", 1, "", repeat("b", 249) + " Pages"},
        {"bytes that are not UTF-8", "caf\xE9", " Cleaned", 1, "png", "caf\xE9 Cleaned.png"},
        {"a trailing blank of the stem goes", "photo ", " Cleaned", 1, "png", "photo Cleaned.png"},
        {"an empty stem", "", " Cleaned", 1, "png", "Output Cleaned.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutputTransaction::candidateName(c.stem, c.tag, c.number, c.extension, 255), c.expected);
    }
}

}  // namespace
}  // namespace tamarindle

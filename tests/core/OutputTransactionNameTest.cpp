#include "core/OutputTransaction.h"

#include <string>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

std::string repeat(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(OutputTransactionNameTest, CandidateNames) {
    const std::string eAcute = "\u00E9";            // 2 bytes composed, 3 decomposed
    const std::string eCombining = "e\u0301";       // one character of 3 bytes
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character of 18 bytes
    struct Case {
        const char* name;
        std::string base;
        int number;
        std::string extension;
        std::size_t maximum;
        std::string expected;
    } cases[] = {
        {"first number has no suffix", "clip", 1, "mp4", 255, "clip.mp4"},
        {"later numbers add a blank and the number", "clip", 3, "mp4", 255, "clip 3.mp4"},
        {"no extension, first", "clip", 1, "", 255, "clip"},
        {"no extension, second", "clip", 2, "", 255, "clip 2"},
        {"long ASCII base", repeat("a", 300), 1, "pdf", 255, repeat("a", 251) + ".pdf"},
        {"long ASCII base, number 12", repeat("a", 300), 12, "pdf", 255, repeat("a", 248) + " 12.pdf"},
        {"exactly fits", repeat("a", 251), 1, "pdf", 255, repeat("a", 251) + ".pdf"},
        {"accented letters cut by their decomposed size", repeat(eAcute, 200), 1, "txt", 255,
         repeat(eAcute, 83) + ".txt"},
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
        {"bad UTF-8 read with replacement", "a\xFF" "b", 1, "png", 255, "a\uFFFDb.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutputTransaction::candidateName(c.base, c.number, c.extension, c.maximum), c.expected);
    }
}

}  // namespace
}  // namespace tamarindle

/*
 * Pins how the bytes of an entry's name become UTF-8 text. The first test runs a table through
 * decodeEntryName, where the raw and ZIP flags together choose the decoding; the second checks the
 * validation, lossy decoding and NFC helpers.
 */
#include "engines/archive/EntryName.h"

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(EntryName, DecodesByFormatAndRawFlag) {
    struct Case {
        const char* label;
        std::string bytes;
        bool raw;
        bool zip;
        std::string expected;
    };
    // Bytes that are valid UTF-8 stay as they are even when flagged raw.
    const Case cases[] = {
        {"utf-8 in a zip", "caf\xC3\xA9", true, true, "caf\xC3\xA9"},
        {"utf-8 in a tar", "caf\xC3\xA9", true, false, "caf\xC3\xA9"},
        {"code page 437 in a raw zip name", "\x84\x94", true, true, "\xC3\xA4\xC3\xB6"},
        {"latin-1 in a raw tar name", "\x84\x94", true, false, "\xC2\x84\xC2\x94"},
        {"last byte of code page 437", "\xFF", true, true, "\xC2\xA0"},
        {"box drawing of code page 437", "\xC9\xCD", true, true, "\xE2\x95\x94\xE2\x95\x90"},
        {"converted name with a stray byte", "a\x84" "b", false, true, "a\xEF\xBF\xBD" "b"},
        {"ascii", "dir/file.txt", true, true, "dir/file.txt"},
        {"empty", "", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decodeEntryName(c.bytes, c.raw, c.zip), c.expected);
    }
}

TEST(EntryName, TextHelpers) {
    EXPECT_TRUE(isValidUTF8("\xF0\x9F\x91\x8B"));
    EXPECT_FALSE(isValidUTF8("\xF0\x9F\x91"));
    EXPECT_FALSE(isValidUTF8("\xC0\xAF"));  // overlong "/"
    EXPECT_FALSE(isValidUTF8("\xED\xA0\x80"));  // surrogate
    // Every rejected byte gets its own U+FFFD: C0 can't start a sequence and AF can't stand alone,
    // so two replacements follow the "a".
    EXPECT_EQ(decodeUTF8Lossy("a\xC0\xAF"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(normalizeNFC("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(normalizeNFC("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace tamarindle

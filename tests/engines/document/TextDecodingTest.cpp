/*
 * Follows a text source from raw bytes to text ready to be laid out. Decoding picks an encoding
 * and leaves line ends and NULs alone; normalizing then unifies line ends and drops controls;
 * reading a source file gives the result of both and refuses text that ends up empty. The last
 * test covers the paper size, taken from the engine's region or, without one, from the locale
 * variables.
 */
#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "engines/document/DocumentEngine.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using namespace std::string_literals;

// Writes no byte order mark, so callers add one or leave it out. "ü", 0x00FC, becomes 00 FC in
// big-endian order and FC 00 in little-endian.
std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

TEST(TextDecoding, DecodesEachEncodingStep) {
    // The CR LF is expected back unchanged, since decoding leaves line ends to the normalizer.
    const std::u16string hebrew = u"Grüße שלום\r\n";
    const std::string hebrewUtf8 = "Grüße שלום\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // The UTF-32 LE mark FF FE 00 00 also starts with the UTF-16 LE mark FF FE, so the longer one
    // has to win, or "é" would come with stray NULs. Literals holding NULs need the s suffix,
    // since a plain C string would end at the first one.
    for (const Case& c : std::vector<Case>{
             {"UTF-8", "caf\xC3\xA9", "café"},
             {"UTF-8 with a mark", "\xEF\xBB\xBFhi", "hi"},
             {"UTF-16 LE with a mark", "\xFF\xFE"s + utf16(hebrew, false), hebrewUtf8},
             {"UTF-16 BE with a mark", "\xFE\xFF"s + utf16(hebrew, true), hebrewUtf8},
             {"UTF-32 LE with a mark", "\xFF\xFE\x00\x00"s + "\xE9\x00\x00\x00"s, "é"},
             {"UTF-32 BE with a mark", "\x00\x00\xFE\xFF"s + "\x00\x01\xF6\x00"s, "😀"},
             {"UTF-16 LE without a mark", utf16(hebrew, false), hebrewUtf8},
             {"UTF-16 BE without a mark", utf16(hebrew, true), hebrewUtf8},
             // Plain ASCII in UTF-16 is valid UTF-8: its NULs stay for the
             // normalizer to drop.
             {"ASCII UTF-16 read as UTF-8", utf16(u"ab", false), "a\0b\0"s},
             {"Windows-1252", "\x93quoted\x94 \x80 5\xB0", "“quoted” € 5°"},
             // 0x81 is undefined in Windows-1252 but Å in Mac Roman.
             {"Mac Roman", "\x81ngstr\x9Am \xA5", "Ångström •"},
             // An odd length is no UTF-16: the NULs then rule out the
             // single-byte encodings too.
         }) {
        EXPECT_EQ(DocumentEngine::decodeTextBytes(c.bytes), c.text) << c.name;
    }
}

TEST(TextDecoding, RejectsWhatNoEncodingReadsCleanly) {
    const auto unknown = ConversionFailure::invalid(
        "This text file uses a character encoding Tamarindle can’t recognize. Save it as UTF-8 and try again.");
    for (const std::string& bytes : {
             "\x01\x02\xFF\x03"s,                   // controls and invalid UTF-8
             "a\x00\xD8\x00\x00\x62\x00\xE9"s,  // NUL-heavy, lone surrogate, then controls
             "\xFF\xFE\x00\xD8\x01"s,               // BOM, odd length, then controls
             "\xC3\x28\x00\x00\x00"s,                // odd length UTF-16 guess
         }) {
        try {
            DocumentEngine::decodeTextBytes(bytes);
            // ADD_FAILURE lets the loop go on, so one wrongly decoded input does not hide the
            // others.
            ADD_FAILURE() << "decoded " << testing::PrintToString(bytes);
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure, unknown);
        }
    }
}

TEST(TextDecoding, ReadsFilesAndRejectsEmptyText) {
    test::TempDir dir;
    EXPECT_EQ(DocumentEngine::readTextSource(dir.write("a.txt", "one\r\ntwo")), "one\ntwo");
    try {
        // Four NULs are valid UTF-8 and decode without complaint; it is normalizing that drops
        // them and leaves nothing.
        DocumentEngine::readTextSource(dir.write("nul.txt", "\0\0\0\0"s));
        FAIL();
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure, ConversionFailure::invalid("This text file is empty, so there is nothing to convert."));
    }
    EXPECT_THROW(DocumentEngine::decodeText(dir / "missing.txt"), ConversionFailure);
}

TEST(TextNormalizing, MakesLineEndsLineFeedsAndDropsControls) {
    struct Case {
        std::string in, out;
    };
    // A dropped NUL does not join what it separated: CR, NUL, LF makes two line feeds where CR LF
    // makes one. Tab and form feed stay, and textToPDF relies on the latter to start pages, while
    // 0x01, DEL and U+FEFF go. U+0085 is kept.
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"a\r\nb\rc\nd", "a\nb\nc\nd"},
             {"a\r\0\nb"s, "a\n\nb"},
             {"\ta\fb\x01\x7F\xEF\xBB\xBF", "\ta\fb"},
             {"\r\r\n", "\n\n"},
             {"\xC2\x85 é", "\xC2\x85 é"},
         }) {
        EXPECT_EQ(DocumentEngine::normalizedText(c.in), c.out) << testing::PrintToString(c.in);
    }
}

TEST(PaperSize, FollowsTheRegion) {
    EXPECT_EQ(DocumentEngine{"us"}.paperSize(), PageSize::letter);
    EXPECT_EQ(DocumentEngine{"GB"}.paperSize(), PageSize::a4);
    EXPECT_EQ(DocumentEngine{"ph"}.paperSize(), PageSize::letter);
    // Fails when a region is added or removed, so the list can't change size unnoticed.
    EXPECT_EQ(PageSize::letterRegions().size(), 14u);

    struct Case {
        const char *all, *paper, *lang;
        PageSize size;
    };
    // LC_ALL beats LC_PAPER, which beats LANG, and the first one set decides alone: "C.UTF-8"
    // names no region and gives A4 although en_US follows. Encoding and modifier suffixes do not
    // matter. A language without a region, as in "en", gives A4.
    for (const Case& c : std::initializer_list<Case>{
             {nullptr, nullptr, "en_US.UTF-8", PageSize::letter},
             {nullptr, "en_CA.UTF-8", "de_DE.UTF-8", PageSize::letter},
             {"fr_FR@euro", "en_US", "en_US", PageSize::a4},
             {"", "", "es_MX", PageSize::letter},
             {nullptr, nullptr, "en", PageSize::a4},
             {"C.UTF-8", "en_US", "en_US", PageSize::a4},
             {nullptr, nullptr, nullptr, PageSize::a4},
         }) {
        // An empty variable counts as unset.
        const test::ScopedEnvironment all("LC_ALL", c.all ? c.all : "");
        // Set in each round, even for a null entry, so a value from the machine running the test
        // can't leak in.
        const test::ScopedEnvironment paper("LC_PAPER", c.paper ? c.paper : "");
        const test::ScopedEnvironment lang("LANG", c.lang ? c.lang : "");
        EXPECT_EQ(PageSize::ofLocale(), c.size) << (c.all ? c.all : "-") << " " << (c.lang ? c.lang : "-");
        EXPECT_EQ(DocumentEngine{}.paperSize(), c.size);
        // A region given to the engine overrides the locale.
        EXPECT_EQ(DocumentEngine{"GB"}.paperSize(), PageSize::a4);
    }
}

}  // namespace
}  // namespace tamarindle

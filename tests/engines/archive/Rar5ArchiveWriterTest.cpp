/*
 * Checks the RAR5 writer first against hand-assembled bytes and then by reading its archives with
 * lsar, unar and bsdtar. The byte tests cut off the fixed 16 bytes in front of the entries and the
 * 8 behind them, and compare what is left with header data wrapped by the writer's own rar5Block.
 * The checksums that wrapper adds are therefore confirmed independently only by the fixed empty
 * archive and the outside tools.
 */
#include "engines/archive/Rar5ArchiveWriter.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/sys/Deflate.h"
#include "tests/engines/archive/WriterTestSupport.h"

namespace tamarindle {
namespace {

using namespace test;

// Eight signature bytes, then the main and end headers of eight bytes each: a four-byte CRC, the
// size 03 and three bytes of content.
constexpr const char* emptyArchive = "52 61 72 21 1A 07 01 00 C5 1A 33 32 03 01 00 00 19 B2 3A 35 03 05 00 00";

class Rar5Writer : public ArchiveWriterTest {
protected:
    std::string write(const std::vector<std::pair<ArchiveItem, std::string>>& entries) {
        return writeWith(entries, ".rar", [](const std::filesystem::path& path) { return Rar5ArchiveWriter(path); });
    }
};

// Takes header data from its type byte onwards; rar5Block puts the CRC and the size in front.
std::string block(const std::string& headerData) {
    const Bytes bytes = rar5Block(Bytes(headerData.begin(), headerData.end()));
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(Rar5Writer, EmptyArchiveIs24Bytes) {
    EXPECT_EQ(hexOf(write({})), emptyArchive);
}

TEST_F(Rar5Writer, VariableLengthIntegers) {
    struct Case {
        uint64_t value;
        const char* bytes;
    };
    // Seven bits per byte, lowest group first, with the top bit set while more follow. 300 is 2 *
    // 128 + 44, so 0x2C becomes AC and then 02. A full 64-bit value needs nine such bytes and a
    // last one for the remaining bit.
    for (const Case& c : {Case{0, "00"}, Case{127, "7F"}, Case{128, "80 01"}, Case{300, "AC 02"},
                          Case{0xFFFFFFFFFFFFFFFF, "FF FF FF FF FF FF FF FF FF 01"}}) {
        Bytes bytes;
        appendRar5VInt(bytes, c.value);
        EXPECT_EQ(hexOf(std::string(bytes.begin(), bytes.end())), c.bytes) << c.value;
    }
}

TEST_F(Rar5Writer, EntryHeaders) {
    // A directory without a time: flags 0x02, no extra area, attributes 0o040755.
    const std::string dirOnly = write({{directoryItem("docs", 0755, std::nullopt), ""}});
    // After type, flags and a data size of 0 comes file flag 01 for a directory. ED 83 01 is the
    // mode: 109 + 3 * 128 + 16384 = 16877, or octal 040755.
    const std::string dirHeader = std::string("\x02\x02\x00\x01\x00\xED\x83\x01\x00\x01\x04", 11) + "docs";
    // 24 is the 16 bytes before the entry plus the 8-byte end header.
    EXPECT_EQ(hexOf(dirOnly.substr(16, dirOnly.size() - 24)), hexOf(block(dirHeader)));

    // A file with a time: flags 0x03, the extra area size, the CRC of its data, a time record.
    const std::string file = write({{fileItem("a.txt", "hello", 0644, ArchiveTime{0, 0}), "hello"}});
    std::string crc(4, '\0');
    const uint32_t value = cc_crc32(0, "hello", 5);
    // The data's CRC is stored lowest byte first.
    for (int i = 0; i < 4; ++i) crc[size_t(i)] = static_cast<char>(value >> (8 * i));
    // FILETIME of 1970-01-01: 116,444,736,000,000,000 = 0x019DB1DED53E8000.
    const std::string fileHeader = std::string("\x02\x03\x0B\x05\x04\x05\xA4\x83\x02", 9) + crc +
                                   std::string("\x00\x01\x05", 3) + "a.txt" +
                                   std::string("\x0A\x03\x02\x00\x80\x3E\xD5\xDE\xB1\x9D\x01", 11);
    // The extra area is 0x0B = 11 bytes: a size byte of 0A, then ten bytes for type, flags and the
    // eight-byte time. The data follows the header without padding.
    EXPECT_EQ(hexOf(file.substr(16, file.size() - 24)), hexOf(block(fileHeader) + "hello"));
    EXPECT_EQ(hexOf(file.substr(file.size() - 8)), "19 B2 3A 35 03 05 00 00");

    // A symbolic link: no data, no CRC, file flags 0, a redirection record.
    ArchiveItem link = symlinkItem("ln", "target", std::nullopt);
    const std::string linked = write({{link, ""}});
    const std::string linkHeader = std::string("\x02\x03\x0B\x00\x00\x00\xFF\xC3\x02\x00\x01\x02", 12) + "ln" +
                                   std::string("\x0A\x05\x01\x00\x06", 5) + "target";
    EXPECT_EQ(hexOf(linked.substr(16, linked.size() - 24)), hexOf(block(linkHeader)));
}

TEST_F(Rar5Writer, FileTimes) {
    struct Case {
        ArchiveTime time;
        uint64_t fileTime;
    };
    // The unit is 100 ns counted from 1601, which lies 11,644,473,600 seconds before 1970. For the
    // second case, 13,344,473,600 seconds times 10,000,000 plus 1,234,567 gives the result, and
    // the last 89 ns are dropped. 1833029933770 is the last whole second that fits in 64 bits.
    const Case cases[] = {
        {{0, 0}, 116444736000000000u},
        {{1700000000, 123456789}, 133444736001234567u},
        {{-11644473600, 0}, 0},
        {{-20000000000, 550}, 5},  // before 1601: 1601-01-01, nanoseconds still added
        {{0, -5}, 116444736000000000u},
        {{1833029933770, 0}, 18446744073700000000u},
        {{1833029933771, 0}, 0xFFFFFFFFFFFFFFFFu},  // beyond 64 bits: the largest value
        {{std::numeric_limits<int64_t>::max(), 999999999}, 0xFFFFFFFFFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(rar5FileTime(c.time), c.fileTime) << c.time.seconds;
}

TEST_F(Rar5Writer, IndependentToolsReadItBack) {
    std::string big;
    for (int i = 0; i < 60000; ++i) big += "row " + std::to_string(i) + "\n";
    const std::vector<std::pair<ArchiveItem, std::string>> entries = {
        {directoryItem("docs", 0750, ArchiveTime{1600000000, 0}), ""},
        {fileItem("docs/readme.txt", "hello\n", 0640, ArchiveTime{1600000100, 0}), "hello\n"},
        {fileItem("empty", "", 0600), ""},
        {fileItem("big.txt", big, 0755, ArchiveTime{1500000000, 0}), big},
        {fileItem("caf\xC3\xA9.txt", "utf8", 0644), "utf8"},
        {symlinkItem("link", "docs/readme.txt"), ""},
    };
    write(entries);
    int status = 0;
    // lsar -t unpacks and verifies each entry without writing files.
    const std::string test = captureShell("lsar -t " + shellQuoted(lastPath_) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << test;
    const std::string listing = captureShell("lsar " + shellQuoted(lastPath_) + " 2>&1", &status);
    for (const auto& [item, data] : entries) EXPECT_NE(listing.find(item.path), std::string::npos) << listing;

    // The -D option keeps unar from adding an enclosing directory, so the paths below sit directly
    // in unarOut.
    const auto unarOut = dir_ / "unar";
    const std::string log =
        captureShell("unar -q -D -o " + shellQuoted(unarOut) + " " + shellQuoted(lastPath_) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(readFile(unarOut / "big.txt"), big);
    EXPECT_EQ(readFile(unarOut / "caf\xC3\xA9.txt"), "utf8");
    EXPECT_EQ(factsOf(unarOut / "link").target, "docs/readme.txt");

    const auto out = extractWithBsdtar(dir_, lastPath_, "bsdtar");
    for (const auto& [item, data] : entries) {
        const FileFacts facts = factsOf(out / item.path);
        ASSERT_TRUE(facts.exists) << item.path;
        EXPECT_EQ(facts.mtime, item.modified->seconds) << item.path;
        if (item.kind == ArchiveItem::Kind::symlink) {
            EXPECT_EQ(facts.target, *item.link);
            // A link's mode and contents aren't compared, as they would be its target's.
            continue;
        }
        EXPECT_EQ(facts.mode & 07777, item.permissions) << item.path;
        if (item.kind == ArchiveItem::Kind::file) {
            EXPECT_EQ(readFile(out / item.path), data) << item.path;
        }
    }
}

TEST_F(Rar5Writer, Failures) {
    const ConversionFailure changed = ConversionFailure::failed(
        "The archive is damaged or incomplete.",
        "Open it with an archive manager to check it, or get a new copy of the file.",
        "An entry changed size while copying.");
    struct Case {
        ArchiveItem item;
        EntryReader reader;
        ConversionFailure expected;
    };
    // 2097152 is 2^21, one more than three seven-bit groups can hold, so a header with this name
    // would need a size of four bytes.
    const std::string longName(2097152, 'n');
    // The last case has no reader either, but a directory needs none, so the path's length is what
    // fails.
    const Case cases[] = {
        {fileItem("f", "12345"), readerOf("1234"), changed},
        {fileItem("f", "12345"), readerOf("123456"), changed},
        {fileItem("f", "12345"), EntryReader(), ConversionFailure::engine("A file entry has no data.")},
        {directoryItem(longName), EntryReader(),
         ConversionFailure::invalid("A path is too long for RAR: " + longName)},
    };
    for (const Case& c : cases) {
        Rar5ArchiveWriter writer(dir_ / ("failing" + std::to_string(counter_++) + ".rar"));
        try {
            writer.add(c.item, c.reader);
            ADD_FAILURE() << "no failure";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure, c.expected);
        }
    }
}

}  // namespace
}  // namespace tamarindle

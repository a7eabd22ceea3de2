/*
 * Checks the ZIP writer twice over: byte by byte against the format's record layouts, and by
 * handing the archives to unzip, 7z and bsdtar. Most tests go through write(), which runs the
 * shared fixture with a level and a ZIP64 threshold and returns the bytes; fixed offsets into them
 * then follow from the name, extra and data lengths. Level 0 keeps data at its original length, so
 * later offsets can be worked out in advance, and a low threshold brings out ZIP64 fields without
 * huge files. The external tools read lastPath_, so they must run before the next write() changes
 * it.
 */
#include "engines/archive/ZipArchiveWriter.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/sys/Deflate.h"
#include "tests/engines/archive/WriterTestSupport.h"

namespace tamarindle {
namespace {

using namespace test;

// DOS times are local times: every test here pins the time zone.
class ZipWriter : public ArchiveWriterTest {
protected:
    // Runs before each test, so a zone set by an earlier test in the same process does not carry
    // over.
    void SetUp() override { setZone("UTC"); }
    static void setZone(const char* zone) {
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed TZ before local times are worked out.
        tzset();
    }

    std::string write(const std::vector<std::pair<ArchiveItem, std::string>>& entries, int level = 6,
                      int64_t threshold = ZipArchiveWriter::defaultZip64Threshold) {
        return writeWith(entries, ".zip", [&](const std::filesystem::path& path) {
            // Returned as a temporary, which lets writeWith construct its writer in place without
            // a copy or move.
            return ZipArchiveWriter(path, level, threshold);
        });
    }
};

std::string crcBytes(const std::string& data) {
    std::string bytes(4, '\0');
    const uint32_t crc = cc_crc32(0, data.data(), static_cast<uint32_t>(data.size()));
    // Lowest byte first, as the headers store it: a CRC of 0x12345678 gives 78 56 34 12.
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = static_cast<char>(crc >> (8 * i));
    return bytes;
}

TEST_F(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
    const std::string bytes = write({});
    // 22 bytes: the signature, then zero for the disk numbers, entry counts, directory size,
    // directory offset and comment length.
    EXPECT_EQ(hexOf(bytes), "50 4B 05 06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

TEST_F(ZipWriter, DirectoryEntryLayout) {
    // In the header below, the time word is 22 << 11 | 13 << 5 | 20 / 2 = 0xB1AA and the date word
    // (2023 - 1980) << 9 | 11 << 5 | 14 = 0x576E, both low byte first. The last four bytes are the
    // lengths: 5 for the name and 21 for the extras.
    const std::string bytes = write({{directoryItem("docs", 0755), ""}});
    // Local header: version 20, no flags, stored, 2023-11-14 22:13:20 UTC.
    EXPECT_EQ(hexOf(bytes.substr(0, 30)),
              "50 4B 03 04 14 00 00 00 00 00 AA B1 6E 57 00 00 00 00 00 00 00 00 00 00 00 00 05 00 15 00");
    // The item is named "docs"; the writer adds the slash that marks a directory in ZIP, which
    // makes the name length 5.
    EXPECT_EQ(bytes.substr(30, 5), "docs/");
    // The two time extras: UT with the modification time, UX with access and modification.
    EXPECT_EQ(hexOf(bytes.substr(35, 21)), "55 54 05 00 01 00 F1 53 65 55 58 08 00 00 F1 53 65 00 F1 53 65");
    // 30 bytes of header, 5 of name and 21 of extras; a directory has no data, so the central
    // directory starts right there.
    const size_t central = 56;
    EXPECT_EQ(readLE32(bytes, central), 0x02014B50u);
    // The high byte 3 names Unix as the host system, which is what gives the upper half of the
    // external attributes its meaning as a file mode; the low byte 30 stands for version 3.0.
    EXPECT_EQ(readLE16(bytes, central + 4), 0x031E);
    EXPECT_EQ(readLE16(bytes, central + 6), 20);
    // The upper 16 bits hold the Unix mode with its directory type, and 0x10 is the DOS directory
    // bit.
    EXPECT_EQ(readLE32(bytes, central + 38), (0040755u << 16) | 0x10);
    EXPECT_EQ(readLE32(bytes, central + 42), 0u);
    EXPECT_EQ(bytes.substr(central + 46, 5), "docs/");
    EXPECT_EQ(bytes.substr(central + 51, 21), bytes.substr(35, 21));
    // The central entry takes 46 + 5 + 21 = 72 bytes, so the end record starts at 128 and the
    // archive is 150 bytes long. The same 72 and the start at 56 come back in the end record's
    // size and offset fields.
    const size_t end = central + 46 + 5 + 21;
    EXPECT_EQ(readLE32(bytes, end), 0x06054B50u);
    EXPECT_EQ(readLE16(bytes, end + 8), 1);
    EXPECT_EQ(readLE16(bytes, end + 10), 1);
    EXPECT_EQ(readLE32(bytes, end + 12), 72u);
    EXPECT_EQ(readLE32(bytes, end + 16), 56u);
    EXPECT_EQ(bytes.size(), end + 22);
}

TEST_F(ZipWriter, SymlinkAndFileAttributes) {
    ArchiveItem link = symlinkItem("link", "target");
    // The link goes in with no permission bits, yet its attributes below must read 0120777: the
    // stored mode is not taken from this 0.
    link.permissions = 0;
    const std::string bytes = write({{link, ""},
                                     {fileItem("ro.txt", "read only", 0444), "read only"},
                                     {fileItem("rw.txt", "writable", 0644), "writable"}},
                                    0);
    // The link: stored, both sizes 6, the CRC of its target, then the target as data.
    EXPECT_EQ(readLE16(bytes, 8), 0);
    EXPECT_EQ(bytes.substr(14, 4), crcBytes("target"));
    EXPECT_EQ(readLE32(bytes, 18), 6u);
    EXPECT_EQ(readLE32(bytes, 22), 6u);
    // The data starts after the 30-byte header, the 4 bytes of "link" and 21 bytes of extras. A
    // link's name gets no slash.
    EXPECT_EQ(bytes.substr(30 + 4 + 21, 6), "target");

    std::vector<uint32_t> external;
    // Collects the attributes by searching for the central header signature, which none of these
    // short stored contents contains, and steps past each match.
    for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
        external.push_back(readLE32(bytes, at + 38));
    }
    // Fatal on a wrong count, because the lines below index the vector.
    ASSERT_EQ(external.size(), 3u);
    EXPECT_EQ(external[0], 0120777u << 16);
    // Mode 0444 lacks the owner's write bit, so the DOS read-only bit is set as well; 0644 leaves
    // it clear.
    EXPECT_EQ(external[1], (0100444u << 16) | 0x01);
    EXPECT_EQ(external[2], 0100644u << 16);
}

TEST_F(ZipWriter, TimesAndNames) {
    struct Case {
        std::optional<ArchiveTime> modified;
        const char* zone;
        uint16_t time;
        uint16_t date;
        bool extras;
    };
    // DOS dates run from 1980 to 2107, and times outside that are pinned to the nearest end:
    // 0x0021 is 1980-01-01, and 0xFF9F with 0xBF7D is 2107-12-31 23:59:58. The extras need a time
    // that fits 32 unsigned bits, so -1 and 4294967296 go without them while 4294967295 keeps
    // them. In "UTC-9" the sign follows POSIX: nine hours east of UTC, hence 07:13:20 on the next
    // day.
    const Case cases[] = {
        {ArchiveTime{1700000000, 999999999}, "UTC", 0xB1AA, 0x576E, true},
        {ArchiveTime{1700000000, 0}, "UTC-9", 14762, 22383, true},  // 2023-11-15 07:13:20
        {ArchiveTime{1700000001, 0}, "UTC", 0xB1AA, 0x576E, true},  // odd seconds round down
        {ArchiveTime{315532800, 0}, "UTC", 0, 0x0021, true},        // 1980-01-01
        {ArchiveTime{315532799, 0}, "UTC", 0, 0x0021, true},        // before 1980
        {ArchiveTime{-1, 0}, "UTC", 0, 0x0021, false},
        {ArchiveTime{4294967295, 0}, "UTC", 13191, 64583, true},     // 2106-02-07 06:28:15
        {ArchiveTime{4294967296, 0}, "UTC", 13192, 64583, false},
        {ArchiveTime{4354819199, 0}, "UTC", 0xBF7D, 0xFF9F, false},  // 2107-12-31 23:59:59
        {ArchiveTime{4354819200, 0}, "UTC", 0xBF7D, 0xFF9F, false},  // 2108
    };
    for (const Case& c : cases) {
        // Must come before the write, which turns the time into local DOS fields.
        setZone(c.zone);
        const std::string bytes = write({{directoryItem("d", 0755, c.modified), ""}});
        EXPECT_EQ(readLE16(bytes, 10), c.time) << c.modified->seconds;
        EXPECT_EQ(readLE16(bytes, 12), c.date) << c.modified->seconds;
        // 21 is the 9-byte UT extra plus the 12-byte UX extra; they are written or left out
        // together.
        EXPECT_EQ(readLE16(bytes, 28), c.extras ? 21 : 0) << c.modified->seconds;
    }

    // No time: the current local time, and no extras.
    setZone("UTC");
    // The clock runs on between this call and the write, so the time word may differ by then; the
    // check compares the date word.
    const ZipDOSDateTime now = zipDOSDateTime(std::nullopt);
    const std::string undated = write({{directoryItem("d", 0755, std::nullopt), ""}});
    EXPECT_EQ(readLE16(undated, 28), 0);
    EXPECT_EQ(readLE16(undated, 12), now.date);

    // Bit 11 only for names with a byte of 0x80 or more.
    EXPECT_EQ(readLE16(write({{directoryItem("plain"), ""}}), 6), 0);
    // The last letter is C3 A9 in UTF-8. 0x0800 is bit 11, which tells readers that the name is
    // UTF-8.
    EXPECT_EQ(readLE16(write({{directoryItem("caf\xC3\xA9"), ""}}), 6), 0x0800);
}

TEST_F(ZipWriter, DeflateOptionBitsFollowTheLevel) {
    struct Case {
        int level;
        uint16_t flags;
    };
    // Bits 1 and 2 tell readers how hard the data was compressed. The cases sit on both sides of
    // each change: 1 and 2 give 0x06, 3 to 7 give 0, and from 8 up it is 0x02.
    for (const Case& c : {Case{1, 0x06}, Case{2, 0x06}, Case{3, 0}, Case{7, 0}, Case{8, 0x02}, Case{9, 0x02},
                          Case{12, 0x02}}) {
        const std::string bytes = write({{fileItem("f", "data data data"), "data data data"}}, c.level);
        EXPECT_EQ(readLE16(bytes, 6), c.flags) << c.level;
        EXPECT_EQ(readLE16(bytes, 8), 8) << c.level;
    }
    // Level 0 and empty files are stored.
    EXPECT_EQ(readLE16(write({{fileItem("f", "data"), "data"}}, 0), 8), 0);
    EXPECT_EQ(readLE16(write({{fileItem("f", ""), ""}}, 9), 8), 0);
}

TEST_F(ZipWriter, Zip64SizesFromTheThreshold) {
    const std::string at(100, 'x');
    const std::string below(99, 'x');
    // The threshold of 100 makes the first file reach it exactly and the second miss it by one
    // byte.
    const std::string bytes = write({{fileItem("at", at), at}, {fileItem("below", below), below}}, 0, 100);
    // At the threshold: version 45, 0xFFFFFFFF sizes, a ZIP64 extra with the real sizes.
    EXPECT_EQ(readLE16(bytes, 4), 45);
    EXPECT_EQ(readLE32(bytes, 18), 0xFFFFFFFFu);
    EXPECT_EQ(readLE32(bytes, 22), 0xFFFFFFFFu);
    // The ZIP64 extra adds 20 bytes, a 4-byte head and two 8-byte sizes, to the 21 bytes of time
    // extras.
    EXPECT_EQ(readLE16(bytes, 28), 20 + 21);
    // The extras start at 32, after the header and the 2-byte name. The ZIP64 one comes first: tag
    // at 32, length at 34, sizes at 36 and 44.
    EXPECT_EQ(readLE16(bytes, 32), 0x0001);
    EXPECT_EQ(readLE16(bytes, 34), 16);
    EXPECT_EQ(readLE64(bytes, 36), 100u);
    EXPECT_EQ(readLE64(bytes, 44), 100u);
    EXPECT_EQ(bytes.substr(14, 4), crcBytes(at));
    // One byte below: plain 32-bit sizes.
    const size_t second = 30 + 2 + 41 + 100;
    // The offset is 173. A local header right there also shows that nothing follows the first
    // file's data, such as a data descriptor.
    EXPECT_EQ(readLE32(bytes, second), 0x04034B50u);
    EXPECT_EQ(readLE16(bytes, second + 4), 20);
    EXPECT_EQ(readLE32(bytes, second + 18), 99u);
    EXPECT_EQ(readLE16(bytes, second + 28), 21);

    const size_t central = bytes.find("PK\x01\x02");
    EXPECT_EQ(readLE16(bytes, central + 6), 45);
    EXPECT_EQ(readLE32(bytes, central + 20), 0xFFFFFFFFu);
    EXPECT_EQ(readLE16(bytes, central + 30), 20 + 21);
    EXPECT_EQ(readLE16(bytes, central + 46 + 2), 0x0001);
    // 16 bytes hold the two sizes alone: the header offset is small and stays in its 32-bit field.
    EXPECT_EQ(readLE16(bytes, central + 46 + 4), 16);
    EXPECT_EQ(readLE64(bytes, central + 46 + 6), 100u);
    const size_t central2 = bytes.find("PK\x01\x02", central + 4);
    EXPECT_EQ(readLE16(bytes, central2 + 6), 20);
    EXPECT_EQ(readLE32(bytes, central2 + 20), 99u);

    // Checked before the next write(), while lastPath_ still names the archive with both files.
    int status = 0;
    captureShell("unzip -t " + shellQuoted(lastPath_), &status);
    EXPECT_EQ(status, 0);
    captureShell("7z t " + shellQuoted(lastPath_), &status);
    EXPECT_EQ(status, 0);

    // Deflated, the two sizes differ: both extras hold the uncompressed size first.
    const std::string packed = write({{fileItem("at", at), at}}, 9, 100);
    // Read from the local extra, because the deflated length is not known in advance; the lines
    // below need it to find the central directory.
    const uint64_t compressed = readLE64(packed, 44);
    EXPECT_LT(compressed, 100u);
    EXPECT_EQ(readLE64(packed, 36), 100u);
    EXPECT_EQ(readLE32(packed, 30 + 2 + 41 + compressed), 0x02014B50u);
    // From the central header, 46 fixed bytes, 2 of name and the extra's 4-byte head lead to the
    // uncompressed size; the compressed one follows 8 bytes later.
    EXPECT_EQ(readLE64(packed, 30 + 2 + 41 + compressed + 46 + 6), 100u);
    EXPECT_EQ(readLE64(packed, 30 + 2 + 41 + compressed + 46 + 14), compressed);
}

// The end record counts entries in 16 bits, and 65535 (0xFFFF) doubles as the mark for "see the
// ZIP64 record", so that count already needs the larger records.
TEST_F(ZipWriter, Zip64EndRecordsFrom65535Entries) {
    std::vector<std::pair<ArchiveItem, std::string>> entries;
    for (int i = 0; i < 65535; ++i) entries.push_back({fileItem("f" + std::to_string(i), "x"), "x"});
    const std::string bytes = write(entries, 0);
    // With no archive comment, the end record is the last 22 bytes. The 20-byte locator comes
    // before it, and the 56-byte ZIP64 end record before that.
    const size_t end = bytes.size() - 22;
    EXPECT_EQ(readLE32(bytes, end), 0x06054B50u);
    EXPECT_EQ(readLE16(bytes, end + 8), 65535);
    EXPECT_EQ(readLE16(bytes, end + 10), 65535);
    const size_t locator = end - 20;
    EXPECT_EQ(readLE32(bytes, locator), 0x07064B50u);
    EXPECT_EQ(readLE32(bytes, locator + 16), 1u);
    const size_t zip64End = readLE64(bytes, locator + 8);
    EXPECT_EQ(zip64End, locator - 56);
    EXPECT_EQ(readLE32(bytes, zip64End), 0x06064B50u);
    // This size field leaves out the signature and itself, 12 bytes in all: 56 - 12 = 44.
    EXPECT_EQ(readLE64(bytes, zip64End + 4), 44u);
    EXPECT_EQ(readLE16(bytes, zip64End + 14), 45);
    EXPECT_EQ(readLE64(bytes, zip64End + 24), 65535u);
    EXPECT_EQ(readLE64(bytes, zip64End + 32), 65535u);
    // The directory offset still fits 32 bits, so the old end record holds the real value and both
    // must agree.
    EXPECT_EQ(readLE64(bytes, zip64End + 48), readLE32(bytes, end + 16));
    // The central directory ends where the ZIP64 end record begins, so its size is the distance
    // from its own offset to there.
    EXPECT_EQ(readLE64(bytes, zip64End + 40), zip64End - readLE64(bytes, zip64End + 48));

    int status = 0;
    captureShell("unzip -tq " + shellQuoted(lastPath_), &status);
    EXPECT_EQ(status, 0);
    captureShell("7z t " + shellQuoted(lastPath_), &status);
    EXPECT_EQ(status, 0);
    const std::string listing = captureShell("bsdtar -tf " + shellQuoted(lastPath_) + " | wc -l", &status);
    EXPECT_EQ(listing, "65535\n");

    // One entry fewer needs no ZIP64 records.
    entries.pop_back();
    const std::string fewer = write(entries, 0);
    EXPECT_NE(readLE32(fewer, fewer.size() - 22 - 20), 0x07064B50u);
    EXPECT_EQ(fewer.find("PK\x06\x06"), std::string::npos);
}

// Every kind of entry comes back from independent readers as written.
TEST_F(ZipWriter, IndependentToolsReadItBack) {
    std::string big;
    for (int i = 0; i < 60000; ++i) big += "line " + std::to_string(i) + "\n";
    // The loop makes 648890 bytes, which readerOf hands over in at least seven pieces.
    ASSERT_GT(big.size(), 262144u);
    const std::vector<std::pair<ArchiveItem, std::string>> entries = {
        {directoryItem("docs", 0750, ArchiveTime{1600000000, 0}), ""},
        {fileItem("docs/readme.txt", "hello\n", 0640, ArchiveTime{1600000100, 0}), "hello\n"},
        {fileItem("ro.txt", "read only", 0444), "read only"},
        {fileItem("empty", "", 0600), ""},
        {fileItem("big.txt", big, 0755, ArchiveTime{1500000000, 0}), big},
        {fileItem("caf\xC3\xA9/na\xC3\xAFve.txt", "utf8", 0644), "utf8"},
        {symlinkItem("link", "docs/readme.txt"), ""},
    };
    struct Case {
        int level;
        int64_t threshold;
    };
    // A threshold of 1 gives ZIP64 sizes even to the small files, so the tools must cope with
    // those too.
    for (const Case& c : {Case{0, ZipArchiveWriter::defaultZip64Threshold}, Case{6, ZipArchiveWriter::defaultZip64Threshold},
                          Case{9, 1}}) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " threshold " + std::to_string(c.threshold));
        write(entries, c.level, c.threshold);
        int status = 0;
        const std::string log = captureShell("unzip -t " + shellQuoted(lastPath_) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << log;
        captureShell("7z t " + shellQuoted(lastPath_) + " 2>&1", &status);
        EXPECT_EQ(status, 0);
        // write() has already advanced the counter, so the first round unpacks out0.zip into x1
        // and each round gets a fresh folder.
        const auto out = extractWithBsdtar(dir_, lastPath_, "x" + std::to_string(counter_));
        for (const auto& [item, data] : entries) {
            const FileFacts facts = factsOf(out / item.path);
            ASSERT_TRUE(facts.exists) << item.path;
            EXPECT_EQ(facts.mtime, item.modified->seconds) << item.path;
            if (item.kind == ArchiveItem::Kind::symlink) {
                EXPECT_TRUE(S_ISLNK(facts.mode));
                EXPECT_EQ(facts.target, *item.link);
                // Links skip the permission check: symlinkItem sets none for them.
                continue;
            }
            // The mask drops the file type bits, which the item's permissions do not include.
            EXPECT_EQ(facts.mode & 07777, item.permissions) << item.path;
            if (item.kind == ArchiveItem::Kind::file) {
                EXPECT_EQ(readFile(out / item.path), data) << item.path;
            } else {
                EXPECT_TRUE(S_ISDIR(facts.mode));
            }
        }
    }
}

TEST_F(ZipWriter, Failures) {
    const auto expectFailure = [&](const ArchiveItem& item, const EntryReader& reader, ConversionFailure expected) {
        // Each case gets a writer on a new file, so a failed entry cannot affect the next case.
        // finish() is not called, as the failure has to come from add().
        ZipArchiveWriter writer(dir_ / ("failing" + std::to_string(counter_++) + ".zip"), 6);
        try {
            writer.add(item, reader);
            ADD_FAILURE() << "no failure for " << item.path;
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure, expected) << item.path;
        }
    };
    const ConversionFailure changed = ConversionFailure::failed(
        "The archive is damaged or incomplete.",
        "Open it with an archive manager to check it, or get a new copy of the file.",
        "An entry changed size while copying.");
    // Declares 5 bytes; the readers below deliver 4 and then 6, and both must give the same
    // failure.
    ArchiveItem file = fileItem("f", "12345");
    expectFailure(file, readerOf("1234"), changed);
    expectFailure(file, readerOf("123456"), changed);
    expectFailure(file, EntryReader(), ConversionFailure::engine("A file entry has no data."));
    const std::string longName(65536, 'n');
    // substr(1) leaves 65535 characters, which would just fit the 16-bit length field. The slash
    // added for a directory makes it 65536, one too many, while the message quotes the path
    // without the slash.
    expectFailure(directoryItem(longName.substr(1)), EntryReader(),
                  ConversionFailure::invalid("A path is too long for ZIP: " + longName.substr(1)));
    // A reader's own failure passes through unchanged.
    expectFailure(file, [](std::span<uint8_t>) -> size_t { throw ConversionFailure::cancelled(); },
                  ConversionFailure::cancelled());
}

}  // namespace
}  // namespace tamarindle

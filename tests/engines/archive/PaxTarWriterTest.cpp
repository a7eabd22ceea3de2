/*
 * Checks the tar and gzip writers both byte by byte and through outside tools. The field helpers
 * are tested first, because the later tests build their expected headers and records with them.
 * Archive tests pack entries through the fixture's write, which returns the file's bytes, and then
 * either slice those at fixed 512-byte block offsets or hand lastPath_ to gzip and bsdtar. Since
 * lastPath_ belongs to the latest write, the shell commands have to follow the write they check.
 * The gzip tests drive the writer directly with add and then finish.
 */
#include "engines/archive/PaxTarWriter.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "engines/archive/GzipStreamWriter.h"
#include "tests/engines/archive/WriterTestSupport.h"

namespace tamarindle {
namespace {

using namespace test;

class TarWriter : public ArchiveWriterTest {
protected:
    // The extension doesn't follow from compressed, so callers that want gzip pass ".tar.gz" as
    // well.
    std::string write(const std::vector<std::pair<ArchiveItem, std::string>>& entries, bool compressed = false,
                      const std::string& extension = ".tar") {
        return writeWith(entries, extension,
                         [&](const std::filesystem::path& path) { return PaxTarWriter(path, compressed, 6); });
    }
};

// Keeps zero bytes, so comparisons also cover the terminator and the padding.
std::string field(const std::string& block, size_t offset, size_t width) { return block.substr(offset, width); }

// The text of a zero-terminated header field.
std::string text(const std::string& block, size_t offset, size_t width) {
    const std::string raw = block.substr(offset, width);
    // A field filled to its full width has no zero byte; find then returns npos and substr keeps
    // the whole field.
    return raw.substr(0, raw.find('\0'));
}

// The checksum is the sum of the 512 header bytes, taken as if its own eight bytes at offset 148
// were spaces.
void expectValidChecksum(const std::string& block) {
    std::string copy = block.substr(0, 512);
    copy.replace(148, 8, 8, ' ');
    unsigned sum = 0;
    // Without the cast, bytes above 0x7F, as in UTF-8 names, would count as negative where char is
    // signed.
    for (char c : copy) sum += uint8_t(c);
    char expected[9];
    // Six digits are enough: 512 * 255 = 130560, which is 377000 in octal.
    std::snprintf(expected, sizeof expected, "%06o", sum);
    // The stored form is six octal digits, a zero byte and a space, unlike the other numeric
    // fields.
    EXPECT_EQ(field(block, 148, 8), std::string(expected) + std::string("\0 ", 2));
}

TEST(TarFields, NumericFields) {
    struct Case {
        int64_t value;
        size_t width;
        std::string bytes;
    };
    // A field of width w holds w - 1 octal digits and a zero byte, so width 8 ends at 2097151 and
    // width 12 at 8589934591. One more switches to big-endian binary with the top bit of the first
    // byte set: 2097152 is 0x200000, giving 80 00 00 00 00 20 00 00. Negative values are written
    // in two's complement over the full width, so -256 is FF bytes with a final 00.
    const Case cases[] = {
        {0644, 8, std::string("0000644\0", 8)},
        {0, 8, std::string("0000000\0", 8)},
        {2097151, 8, std::string("7777777\0", 8)},
        {8589934591, 12, std::string("77777777777\0", 12)},
        {8589934592, 12, std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12)},
        {9663676416, 12, std::string("\x80\0\0\0\0\0\0\x02\x40\0\0\0", 12)},
        {2097152, 8, std::string("\x80\0\0\0\0\x20\0\0", 8)},
        {-1, 8, std::string(8, '\xFF')},
        {-256, 12, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12)},
    };
    for (const Case& c : cases) {
        const Bytes bytes = tarNumericField(c.value, c.width);
        // Comparing as hex keeps zero and unprintable bytes readable when a case fails.
        EXPECT_EQ(hexOf(std::string(bytes.begin(), bytes.end())), hexOf(c.bytes)) << c.value;
    }
}

TEST(TarFields, PaxRecordsAndTimes) {
    // The leading number counts the whole record, itself included: the space, "mtime", "=", 20
    // characters of value and the newline make 28, and the two digits make 30.
    EXPECT_EQ(paxRecord("mtime", "1700000000.500000000"), "30 mtime=1700000000.500000000\n");
    // Where adding the length's own digits adds another digit.
    for (size_t n : {0, 1, 88, 89, 90, 91, 92, 93, 990, 991, 992, 993, 994, 995}) {
        // With n = 90 the record has 97 bytes besides its length, and two digits make 99. With n =
        // 91 it has 98, two digits would make 100, so a third is needed and the record is 101
        // bytes long. The same step to four digits comes between 989 and 990.
        const std::string record = paxRecord("path", std::string(n, 'a'));
        EXPECT_EQ(std::to_string(record.size()), record.substr(0, record.find(' '))) << n;
    }
    // A whole second is written without a fraction; otherwise the fraction has nine digits,
    // zero-padded as in 5.000000007.
    EXPECT_EQ(paxTime({1700000000, 0}), "1700000000");
    EXPECT_EQ(paxTime({1700000000, 500000000}), "1700000000.500000000");
    EXPECT_EQ(paxTime({5, 7}), "5.000000007");
    // Nanoseconds count forward from the second even before 1970, so -2 s plus 0.25 s is -1.75.
    // Printing the two parts side by side would give -2.25.
    EXPECT_EQ(paxTime({-2, 250000000}), "-1.750000000");
    // The whole part is zero here, so the minus sign can't come from printing an integer: -1 s
    // plus 0.999999999 s is -0.000000001.
    EXPECT_EQ(paxTime({-1, 999999999}), "-0.000000001");
    EXPECT_EQ(paxTime({-5, 0}), "-5");

    EXPECT_EQ(utf8Prefix("abc", 5), "abc");
    // The limit of 2 falls inside the two-byte character, which is dropped whole instead of being
    // cut.
    EXPECT_EQ(utf8Prefix("a\xC3\xA9", 2), "a");
    EXPECT_EQ(utf8Prefix("a\xC3\xA9z", 3), "a\xC3\xA9");
    // Five bytes hold one three-byte character and part of the next, so three bytes remain.
    EXPECT_EQ(utf8Prefix("\xE2\x82\xAC\xE2\x82\xAC", 5), "\xE2\x82\xAC");
}

TEST_F(TarWriter, EmptyArchives) {
    // An archive without entries is all zeros, padded to one full record of 20 blocks of 512
    // bytes.
    EXPECT_EQ(write({}), std::string(10240, '\0'));
    const std::string gz = write({}, true, ".tar.gz");
    // Deflate is method 08. The flag byte is 00 because no file name is stored, the four time
    // bytes are zero, and the final 03 means Unix.
    EXPECT_EQ(hexOf(gz.substr(0, 10)), "1F 8B 08 00 00 00 00 00 00 03");
    int status = 0;
    EXPECT_EQ(captureShell("gzip -dc " + shellQuoted(lastPath_), &status), std::string(10240, '\0'));
    EXPECT_EQ(status, 0);
}

// Pins each header field of the simplest archive: one header block, one data block, then zeros up
// to 10240 bytes.
TEST_F(TarWriter, OneByteFileLayout) {
    ArchiveItem item = fileItem("a.txt", "x", 0644, ArchiveTime{1700000000, 0});
    item.uid = 1000;
    item.gid = 100;
    item.uname = "alice";
    item.gname = "users";
    const std::string tar = write({{item, "x"}});
    ASSERT_EQ(tar.size(), 10240u);
    EXPECT_EQ(text(tar, 0, 100), "a.txt");
    EXPECT_EQ(field(tar, 100, 8), std::string("0000644\0", 8));
    // Owner numbers are octal: 1000 is 1750 and, in the next field, 100 is 144.
    EXPECT_EQ(field(tar, 108, 8), std::string("0001750\0", 8));
    EXPECT_EQ(field(tar, 116, 8), std::string("0000144\0", 8));
    EXPECT_EQ(field(tar, 124, 12), std::string("00000000001\0", 12));
    EXPECT_EQ(field(tar, 136, 12), std::string("14524770400\0", 12));
    EXPECT_EQ(tar[156], '0');
    // The literal is split because "\000" would be read as a single octal escape, losing the two
    // version digits.
    EXPECT_EQ(field(tar, 257, 8), std::string("ustar\0" "00", 8));
    EXPECT_EQ(text(tar, 265, 32), "alice");
    EXPECT_EQ(text(tar, 297, 32), "users");
    EXPECT_EQ(field(tar, 329, 16), std::string("0000000\0" "0000000\0", 16));
    expectValidChecksum(tar);
    // Data is padded with zeros to a whole block, so one byte takes up 512.
    EXPECT_EQ(tar.substr(512, 512), "x" + std::string(511, '\0'));
    EXPECT_EQ(tar.substr(1024), std::string(10240 - 1024, '\0'));
}

// Each case puts one value at or past a limit of the plain header, and states what stays in the
// header and which pax records carry the rest.
TEST_F(TarWriter, PathsNamesAndRecords) {
    const std::string exactly100(100, 'p');
    // 30 + 1 + 89 = 120 bytes is too long for the 100-byte name field, but splits at the slash
    // into prefix and name. The slash itself is stored in neither.
    const std::string split120 = std::string(30, 'a') + "/" + std::string(89, 'b');
    // Nothing to split at, so the name field gets the first 100 bytes and a record the full path.
    const std::string noSlash120(120, 'c');
    // The directory's closing slash goes into the name field after the 20 bytes, while the 129
    // bytes before the split fit the 155-byte prefix.
    const std::string dir150 = std::string(129, 'd') + "/" + std::string(20, 'e');

    struct Case {
        ArchiveItem item;
        std::string name;    // the name field
        std::string prefix;  // the prefix field
        // The expected pax records joined in order; empty means that no extended header comes
        // before the entry.
        std::string records;
    };
    ArchiveItem nonAscii = fileItem("caf\xC3\xA9", "");
    ArchiveItem notUtf8 = fileItem("caf\xE9", "");
    ArchiveItem bigUid = fileItem("u", "");
    bigUid.uid = 3000000;
    ArchiveItem negativeGid = fileItem("g", "");
    negativeGid.gid = -2;
    ArchiveItem longOwner = fileItem("o", "");
    // 32 bytes would fill the field and leave no room for its terminating zero.
    longOwner.uname = std::string(32, 'u');
    // Short enough for the field, but not ASCII, so it needs a record as well.
    longOwner.gname = "gr\xC3\xBCn";
    ArchiveItem before1970 = fileItem("t", "", 0644, ArchiveTime{-2, 250000000});
    // A fraction of a second alone doesn't call for an extended header, and the entry keeps whole
    // seconds.
    ArchiveItem halfSecond = fileItem("h", "", 0644, ArchiveTime{1700000000, 500000000});
    // Here the long path forces an extended header anyway, so the exact time is recorded along
    // with it.
    ArchiveItem halfSecondLong = fileItem(noSlash120, "", 0644, ArchiveTime{1700000000, 500000000});
    // One second more than eleven octal digits can hold.
    ArchiveItem farFuture = fileItem("f", "", 0644, ArchiveTime{8589934592, 0});
    ArchiveItem longLink = symlinkItem("l", std::string(101, 'x'));
    // A link target may fill all 100 bytes without a terminator, so only the 101-byte one needs a
    // record.
    ArchiveItem shortLink = symlinkItem("s", std::string(100, 'x'));
    const Case cases[] = {
        {fileItem(exactly100, ""), exactly100, "", ""},
        {fileItem(split120, ""), std::string(89, 'b'), std::string(30, 'a'), ""},
        {fileItem(noSlash120, ""), std::string(100, 'c'), "", paxRecord("path", noSlash120)},
        {directoryItem(dir150), std::string(20, 'e') + "/", std::string(129, 'd'), ""},
        {nonAscii, "caf\xC3\xA9", "", paxRecord("path", "caf\xC3\xA9")},
        // A local file's name that is not UTF-8 is marked as bytes.
        {notUtf8, "caf\xE9", "", paxRecord("hdrcharset", "BINARY") + paxRecord("path", "caf\xE9")},
        {bigUid, "u", "", paxRecord("uid", "3000000")},
        {negativeGid, "g", "", paxRecord("gid", "-2")},
        {longOwner, "o", "", paxRecord("uname", longOwner.uname.value()) + paxRecord("gname", "gr\xC3\xBCn")},
        {before1970, "t", "", paxRecord("mtime", "-1.750000000")},
        {halfSecond, "h", "", ""},
        {halfSecondLong, std::string(100, 'c'), "",
         paxRecord("path", noSlash120) + paxRecord("mtime", "1700000000.500000000")},
        {farFuture, "f", "", paxRecord("mtime", "8589934592")},
        {longLink, "l", "", paxRecord("linkpath", std::string(101, 'x'))},
        {shortLink, "s", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.path.substr(0, 20));
        const std::string tar = write({{c.item, ""}});
        size_t header = 0;
        // The records travel in an entry of their own, type 'x', placed before the entry they
        // describe.
        if (!c.records.empty()) {
            EXPECT_EQ(text(tar, 0, 100), "././@PaxHeader");
            EXPECT_EQ(tar[156], 'x');
            const Bytes size = tarNumericField(int64_t(c.records.size()), 12);
            EXPECT_EQ(field(tar, 124, 12), std::string(size.begin(), size.end()));
            EXPECT_EQ(tar.substr(512, c.records.size()), c.records);
            // Both headers carry the same time field, which is clamped in both when the real time
            // doesn't fit.
            EXPECT_EQ(field(tar, 136, 12), field(tar, 512 + ((c.records.size() + 511) / 512) * 512 + 136, 12));
            expectValidChecksum(tar);
            // The entry's header starts after the records, rounded up to whole blocks. The
            // 120-byte path makes a 130-byte record: (130 + 511) / 512 is 1, so the header is at
            // 512 + 512 = 1024.
            header = 512 + ((c.records.size() + 511) / 512) * 512;
        }
        const std::string entry = tar.substr(header, 512);
        // Compared at full width, so stray bytes after a short name would be noticed.
        EXPECT_EQ(field(entry, 0, 100), c.name + std::string(100 - c.name.size(), '\0'));
        EXPECT_EQ(text(entry, 345, 155), c.prefix);
        expectValidChecksum(entry);
    }

    // Field values clamped beside their records.
    const std::string uidTar = write({{bigUid, ""}});
    // These records fit in one block, which puts the real header at 1024. A uid that is too large
    // is held at the field's octal maximum.
    EXPECT_EQ(field(uidTar, 512 + 512 + 108, 8), std::string("7777777\0", 8));
    const std::string timeTar = write({{before1970, ""}});
    // A time before 1970 becomes zero in the entry's field and, below, in the extended header's.
    EXPECT_EQ(field(timeTar, 1024 + 136, 12), std::string("00000000000\0", 12));
    EXPECT_EQ(field(timeTar, 136, 12), std::string("00000000000\0", 12));
    const std::string ownerTar = write({{longOwner, ""}});
    // Owner names that don't fit are left empty in the header rather than shortened.
    EXPECT_EQ(text(ownerTar, 1024 + 265, 32), "");
    EXPECT_EQ(text(ownerTar, 1024 + 297, 32), "");
    const std::string linkTar = write({{longLink, ""}});
    EXPECT_EQ(linkTar[1024 + 156], '2');
    // The link field, unlike the owner names, keeps the first 100 bytes of a target that is too
    // long.
    EXPECT_EQ(field(linkTar, 1024 + 157, 100), std::string(100, 'x'));
}

// Extracts the same entries with bsdtar, plain and compressed, so that a mistake shared by the
// writer and the byte tests would still show.
TEST_F(TarWriter, IndependentToolsReadItBack) {
    std::string big;
    for (int i = 0; i < 60000; ++i) big += "entry " + std::to_string(i) + "\n";
    // 60 + 1 + 60 + 1 + 70 = 192 bytes fit only when split at the last slash, into 121 and 70. The
    // first slash would leave a 131-byte name.
    const std::string deep = std::string(60, 'a') + "/" + std::string(60, 'b') + "/" + std::string(70, 'c');
    ArchiveItem hard;
    hard.path = "hard";
    hard.kind = ArchiveItem::Kind::hardLink;
    hard.link = "docs/readme.txt";
    // Permissions and time match docs/readme.txt because both names share one inode after
    // extraction, and the loop checks them under each name.
    hard.permissions = 0640;
    hard.modified = ArchiveTime{1600000100, 0};
    ArchiveItem owned = fileItem("owned.txt", "owned", 0600);
    owned.uid = 4000000;
    owned.gid = 4000001;
    // Parents come before their contents and the hard link after its target, since extraction goes
    // in order. The loop below reads each item's modified without a test, so an entry added here
    // needs a time.
    const std::vector<std::pair<ArchiveItem, std::string>> entries = {
        {directoryItem("docs", 0750, ArchiveTime{1600000000, 0}), ""},
        {fileItem("docs/readme.txt", "hello\n", 0640, ArchiveTime{1600000100, 0}), "hello\n"},
        {hard, ""},
        {fileItem("empty", "", 0600), ""},
        {fileItem("big.txt", big, 0755, ArchiveTime{1500000000, 0}), big},
        {directoryItem(std::string(60, 'a'), 0755), ""},
        {directoryItem(std::string(60, 'a') + "/" + std::string(60, 'b'), 0755), ""},
        {fileItem(deep, "deep", 0644), "deep"},
        {fileItem(std::string(130, 'n'), "long name", 0644), "long name"},
        {fileItem("caf\xC3\xA9.txt", "utf8", 0644), "utf8"},
        {owned, "owned"},
        {symlinkItem("link", "docs/readme.txt"), ""},
        {symlinkItem("farlink", std::string(120, 'z')), ""},
    };
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "tar.gz" : "tar");
        write(entries, compressed, compressed ? ".tar.gz" : ".tar");
        int status = 0;
        if (compressed) {
            captureShell("gzip -t " + shellQuoted(lastPath_) + " 2>&1", &status);
            EXPECT_EQ(status, 0);
        }
        const auto out = extractWithBsdtar(dir_, lastPath_, "x" + std::to_string(counter_));
        for (const auto& [item, data] : entries) {
            const FileFacts facts = factsOf(out / item.path);
            ASSERT_TRUE(facts.exists) << item.path;
            EXPECT_EQ(facts.mtime, item.modified->seconds) << item.path;
            if (item.kind == ArchiveItem::Kind::symlink) {
                EXPECT_EQ(facts.target, *item.link);
                // The remaining checks would look through the link, and farlink points to nothing.
                continue;
            }
            // The mask drops the file type bits and keeps the permission bits.
            EXPECT_EQ(facts.mode & 07777, item.permissions) << item.path;
            if (item.kind != ArchiveItem::Kind::directory) {
                // The hard link was added without data, yet reads as its target's contents.
                EXPECT_EQ(readFile(out / item.path), item.kind == ArchiveItem::Kind::hardLink ? "hello\n" : data);
            }
        }
        struct stat a {}, b {};
        ASSERT_EQ(lstat((out / "hard").c_str(), &a), 0);
        ASSERT_EQ(lstat((out / "docs/readme.txt").c_str(), &b), 0);
        // Equal inode numbers show a real link; a copy would pass the content check too.
        EXPECT_EQ(a.st_ino, b.st_ino);
        // Owner numbers come back from their records (bsdtar -n lists numbers).
        const std::string listing = captureShell("bsdtar -tvnf " + shellQuoted(lastPath_) + " owned.txt", &status);
        EXPECT_NE(listing.find("4000000"), std::string::npos) << listing;
        EXPECT_NE(listing.find("4000001"), std::string::npos) << listing;
    }
}

// The item announces five bytes and the reader gives one too few, one too many, or is missing.
TEST_F(TarWriter, Failures) {
    const ConversionFailure changed = ConversionFailure::failed(
        "The archive is damaged or incomplete.",
        "Open it with an archive manager to check it, or get a new copy of the file.",
        "An entry changed size while copying.");
    struct Case {
        ArchiveItem item;
        EntryReader reader;
        ConversionFailure expected;
    };
    const Case cases[] = {
        {fileItem("f", "12345"), readerOf("1234"), changed},
        {fileItem("f", "12345"), readerOf("123456"), changed},
        {fileItem("f", "12345"), EntryReader(), ConversionFailure::engine("A file entry has no data.")},
    };
    for (const Case& c : cases) {
        // Every case gets its own writer and file name, and finish isn't called after the failed
        // add.
        PaxTarWriter writer(dir_ / ("failing" + std::to_string(counter_++) + ".tar"), false);
        try {
            writer.add(c.item, c.reader);
            // Reached only when add returns normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure, c.expected);
        }
    }
}

class GzipWriter : public ::testing::Test {
protected:
    void SetUp() override {
        // gzip prints times in the local zone, and the test expects a UTC hour. The shell commands
        // inherit the variable; tzset applies it to this process.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    TempDir dir_;
};

TEST_F(GzipWriter, OneFileWithItsNameAndTime) {
    std::string data;
    for (int i = 0; i < 80000; ++i) data += std::to_string(i * 31) + " ";
    const auto path = dir_ / "report.txt.gz";
    GzipStreamWriter writer(path, 9);
    writer.add(fileItem("report.txt", data, 0644, ArchiveTime{1700000000, 0}), readerOf(data, 70000));
    writer.finish();

    const std::string bytes = readFile(path);
    // Flag 08 says that a name follows. The time is little-endian: 00 F1 53 65 is 0x6553F100, or
    // 1700000000. The 02 after it comes from level 9.
    EXPECT_EQ(hexOf(bytes.substr(0, 10)), "1F 8B 08 08 00 F1 53 65 02 03");
    // The name follows the ten fixed bytes directly and ends with a zero byte.
    EXPECT_EQ(bytes.substr(10, 11), std::string("report.txt\0", 11));
    int status = 0;
    captureShell("gzip -t " + shellQuoted(path), &status);
    EXPECT_EQ(status, 0);
    const std::string listing = captureShell("gzip -lvN " + shellQuoted(path), &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(listing.find("Nov 14 22:13"), std::string::npos) << listing;
    EXPECT_NE(listing.find(std::to_string(data.size())), std::string::npos) << listing;
    EXPECT_NE(listing.find("report.txt"), std::string::npos) << listing;
    EXPECT_EQ(captureShell("gzip -dc " + shellQuoted(path), &status), data);

    // gzip -N restores the stored name and time.
    const auto restored = dir_ / "restored";
    std::filesystem::create_directories(restored);
    // Under a different file name, "report.txt" can only come from the header.
    std::filesystem::copy_file(path, restored / "other.gz");
    ASSERT_EQ(runShell("cd " + shellQuoted(restored) + " && gzip -dN other.gz"), 0);
    EXPECT_EQ(readFile(restored / "report.txt"), data);
    EXPECT_EQ(factsOf(restored / "report.txt").mtime, 1700000000);
}

TEST_F(GzipWriter, ExactlyOneFile) {
    const ConversionFailure notOne = ConversionFailure::engine("A GZIP file holds exactly one file.");
    const auto expectFailure = [&](auto&& action) {
        try {
            action();
            ADD_FAILURE() << "no failure";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure, notOne);
        }
    };
    GzipStreamWriter two(dir_ / "two.gz", 6);
    two.add(fileItem("a", "a"), readerOf("a"));
    // The refused second file leaves the first one intact, so finish still succeeds afterwards.
    expectFailure([&] { two.add(fileItem("b", "b"), readerOf("b")); });
    two.finish();

    GzipStreamWriter directory(dir_ / "directory.gz", 6);
    expectFailure([&] { directory.add(directoryItem("d"), EntryReader()); });
    GzipStreamWriter noReader(dir_ / "noreader.gz", 6);
    // A missing reader gets the same message as a directory, not the tar writer's "no data" one.
    expectFailure([&] { noReader.add(fileItem("a", "a"), EntryReader()); });
    GzipStreamWriter nothing(dir_ / "nothing.gz", 6);
    // An empty gzip file isn't allowed, so finish fails when nothing was added.
    expectFailure([&] { nothing.finish(); });

    GzipStreamWriter shrinking(dir_ / "shrinking.gz", 6);
    try {
        shrinking.add(fileItem("a", "abc"), readerOf("ab"));
        ADD_FAILURE() << "no failure";
    } catch (const ConversionFailure& failure) {
        // Only the details are compared, because this failure isn't notOne.
        EXPECT_EQ(failure.details(), "An entry changed size while copying.");
    }

    // Without a time the header's MTIME is 0; the level sets XFL.
    GzipStreamWriter undated(dir_ / "undated.gz", 1);
    undated.add(fileItem("u", "u", 0644, std::nullopt), readerOf("u"));
    undated.finish();
    const std::string bytes = readFile(dir_ / "undated.gz");
    // The name flag 08 stays set without a time, and level 1 gives 04 where level 9 gave 02.
    EXPECT_EQ(hexOf(bytes.substr(0, 10)), "1F 8B 08 08 00 00 00 00 04 03");
}

}  // namespace
}  // namespace tamarindle

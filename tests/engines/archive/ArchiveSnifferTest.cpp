/*
 * Feeds small archives, most of them built byte by byte, to the static functions of ArchiveSniffer
 * and compares what comes back. Bytes from the zip and gzip helpers below or from the RAR builders
 * are written into a temporary folder, and the path is handed to the sniffer. The split,
 * encryption and verify checks report by throwing, so they run inside failureOf, which turns a
 * throw into a value and a plain return into nothing. The header and checksum readers return
 * optionals instead, where nothing means the file could not be read as that format. Fixture
 * archives and real gzip and bsdtar runs back up the hand-made input.
 */
#include "engines/archive/ArchiveSniffer.h"

#include <blake2.h>

#include <gtest/gtest.h>

#include "engines/archive/ArchiveFailures.h"
#include "tests/engines/archive/ArchiveTestSupport.h"
#include "tests/engines/archive/RarBuilder.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using test::failureOf;
using test::le16;
using test::le32;
using test::rar5Block;
using test::rar5Record;
using test::vint;

// The outcome a row expects: no failure at all, the split failure or the password failure.
enum class Verdict { passes, split, encrypted };

// Builds the 22 fixed bytes that end a zip, followed by the comment. The record claims one entry
// and an empty directory at offset 0, since the disk numbers are what the rows vary. The comment's
// length is stored in 16 bits, so a comment over 65,535 bytes would be given a wrong length.
std::string zipEndRecord(uint16_t thisDisk, uint16_t directoryDisk, const std::string& comment = {}) {
    return "PK\x05\x06" + le16(thisDisk) + le16(directoryDisk) + le16(1) + le16(1) + le32(0) + le32(0) +
           le16(static_cast<uint16_t>(comment.size())) + comment;
}

// The 30 fixed bytes of a local header. The zeros also make the name and extra field lengths 0, so
// whatever is appended follows the header directly.
std::string localHeader() { return std::string("PK\x03\x04", 4) + std::string(26, '\0'); }

TEST(ArchiveSniffer, SplitAndEncryptionTable) {
    using test::Rar5File;
    // The longest comment a 16-bit length can state. It puts the start of the end record 22 +
    // 65,535 = 65,557 bytes before the end of the file, the farthest a search backwards has to
    // reach.
    const std::string longComment(65'535, 'c');
    const std::string encryptionRecord = rar5Record(1, vint(0) + vint(0) + std::string(49, '\0'));
    const std::string plainRar5 = test::rar5Archive({Rar5File("a.txt", "hello")});
    struct Case {
        const char* label;
        // Part of the input, not only a place to write to: "xx" plus an end record on disk 1
        // passes as a.bin but counts as split as a.ZIP, which also shows that the suffix matches
        // in either case.
        const char* name;
        std::string bytes;
        Verdict verdict;
    };
    // A nonzero disk number means split, except 0xFFFF, which only points to the ZIP64 fields. A
    // RAR5 archive encryption header is refused at once, while a file's encryption record is
    // refused only if its checksum or size is missing, and a service record is not counted. Header
    // sizes that make no sense, and the end header, stop the walk quietly, so a volume header
    // behind them goes unseen and the row passes.
    const Case cases[] = {
        {"plain zip", "a.zip", localHeader() + zipEndRecord(0, 0), Verdict::passes},
        {"zip end record on disk 1", "a.zip", localHeader() + zipEndRecord(1, 1), Verdict::split},
        {"zip directory on another disk", "a.zip", localHeader() + zipEndRecord(0, 2), Verdict::split},
        {"zip64 disk fields", "a.zip", localHeader() + zipEndRecord(0xFFFF, 0xFFFF), Verdict::passes},
        {"end record behind the longest comment", "a.zip", localHeader() + zipEndRecord(3, 3, longComment),
         Verdict::split},
        {"no end record in the tail", "a.zip", "PK" + std::string(70'000, 'x'), Verdict::passes},
        {"spanned zip marker", "a.zip", "PK\x07\x08" + localHeader(), Verdict::split},
        {"spanned single-segment marker", "a.bin", "PK00" + localHeader(), Verdict::split},
        {"spanned marker without a local header", "a.zip", "PK\x07\x08xxxxxxxx", Verdict::passes},
        {"end record of a file that is no zip", "a.bin", "xx" + zipEndRecord(1, 1), Verdict::passes},
        {"end record found by the zip name", "a.ZIP", "xx" + zipEndRecord(1, 1), Verdict::split},
        {"rar4 volume", "a.rar", test::rar4Signature() + test::rar4Main(0x0001), Verdict::split},
        {"rar4 first volume flags only", "a.rar", test::rar4Signature() + test::rar4Main(0x0100), Verdict::passes},
        {"rar5 plain", "a.rar", plainRar5, Verdict::passes},
        {"rar5 volume", "a.rar", test::rar5Signature() + test::rar5Main(0x01) + test::rar5End(), Verdict::split},
        {"rar5 archive encryption header", "a.rar",
         test::rar5Signature() + rar5Block(4, vint(0) + vint(0) + std::string(17, '\0')), Verdict::encrypted},
        // Whether data said to be encrypted really are is left to their checksum.
        {"rar5 file encryption record", "a.rar",
         test::rar5Signature() + test::rar5Main() +
             test::rar5FileHeader(Rar5File("a", "x").withExtra(encryptionRecord)) + test::rar5End(),
         Verdict::passes},
        {"rar5 file encryption record without a checksum", "a.rar",
         test::rar5Signature() + test::rar5Main() +
             test::rar5FileHeader(Rar5File("a", "x").withoutCRC().withExtra(encryptionRecord)) + test::rar5End(),
         Verdict::encrypted},
        {"rar5 file encryption record, size unknown", "a.rar",
         test::rar5Signature() + test::rar5Main() +
             test::rar5FileHeader(Rar5File("a", "x").ofUnknownSize().withExtra(encryptionRecord)) + test::rar5End(),
         Verdict::encrypted},
        {"rar5 service encryption record", "a.rar",
         test::rar5Signature() + test::rar5Main() +
             test::rar5FileHeader(Rar5File("CMT", "x").withExtra(encryptionRecord), 3) +
             test::rar5End(),
         Verdict::passes},
        {"rar5 header size 0", "a.rar", test::rar5Signature() + std::string("\0\0\0\0\0\x01\x00\x01\x01", 9),
         Verdict::passes},
        {"rar5 end before a volume header", "a.rar",
         test::rar5Signature() + test::rar5End() + test::rar5Main(0x01), Verdict::passes},
        {"rar5 header size past three bytes", "a.rar",
         test::rar5Signature() + std::string("\0\0\0\0\xFF\xFF\xFF\x01\x01\x01", 10) + test::rar5Main(0x01),
         Verdict::passes},
        {"empty file", "a.zip", "", Verdict::passes},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto path = dir.write(c.name, c.bytes);
        const auto failure = failureOf([&] { ArchiveSniffer::checkSplitOrEncrypted(path); });
        switch (c.verdict) {
        case Verdict::passes:
            // Compares against nothing rather than only ruling out the two failures above, so an
            // unexpected third failure also shows up here.
            EXPECT_EQ(failure, std::nullopt);
            break;
        case Verdict::split:
            EXPECT_EQ(failure, archiveSplitFailure());
            break;
        case Verdict::encrypted:
            EXPECT_EQ(failure, archivePasswordFailure());
            break;
        }
        // Many rows share the names a.zip and a.rar, so each row's file is removed before the next
        // one is written.
        std::filesystem::remove(path);
    }
    // A file that cannot be opened is no sign of a split or encrypted archive, so the check stays
    // silent about it.
    EXPECT_EQ(failureOf([&] { ArchiveSniffer::checkSplitOrEncrypted(dir / "missing.zip"); }), std::nullopt);
}

// Runs the same check on stored archives, so that the table above does not rest on the builders'
// idea of the format alone.
TEST(ArchiveSniffer, FixturesSplitAndEncryption) {
    EXPECT_EQ(failureOf([] { ArchiveSniffer::checkSplitOrEncrypted(test::rarFixture("rar5_multiarchive.part01.rar")); }),
              archiveSplitFailure());
    // Its encrypted file has a checksum: reading it tells.
    for (const char* name :
         {"rar.rar", "rar5_blake2.rar", "rar5_solid.rar", "rar5_unicode.rar", "rar5_encrypted.rar"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureOf([&] { ArchiveSniffer::checkSplitOrEncrypted(test::rarFixture(name)); }), std::nullopt);
    }
}

// The ten fixed bytes of a gzip header: magic and method, flags, time, then two closing bytes. The
// explicit lengths matter for the last literal, which starts with a zero byte and would otherwise
// become an empty string.
std::string gzipHead(uint8_t flags, uint32_t mtime) {
    return std::string("\x1F\x8B\x08", 3) + static_cast<char>(flags) + le32(mtime) + std::string("\x00\x03", 2);
}

TEST(ArchiveSniffer, GzipHeader) {
    using Header = ArchiveSniffer::GzipHeader;
    // Follows the header in most rows so that a name has to end at its zero byte and not at the
    // end of the file. The Latin-1 and NFC rows leave it out.
    const std::string body = "compressed bytes follow";
    struct Case {
        const char* label;
        std::string bytes;
        std::optional<Header> expected;
    };
    // Nothing means no usable gzip header, while an empty Header means gzip without a usable name
    // or time. A time of 0 counts as not stated. Flag 0x08 announces a name and 0x04 an extra
    // field, so 0x0C has the extra field skipped first. A header that ends inside the extra
    // field's length gives nothing, yet an extra field longer than the file only loses the name.
    // Of a path the last piece stays, split at both kinds of slash. A byte E9 that is not valid
    // UTF-8 is read as Latin-1 and becomes C3 A9.
    const Case cases[] = {
        {"name and time", gzipHead(0x08, 1'700'000'000) + std::string("report.pdf\0", 11) + body,
         Header{"report.pdf", ArchiveTime{1'700'000'000, 0}}},
        {"no name, no time", gzipHead(0x00, 0) + body, Header{}},
        {"extra field before the name",
         gzipHead(0x0C, 5) + le16(4) + "abcd" + std::string("x.txt\0", 6) + body, Header{"x.txt", ArchiveTime{5, 0}}},
        {"extra field cut short", std::string("\x1F\x8B\x08\x04\0\0\0\0\0\x03\x10", 11), std::nullopt},
        {"extra field reaching past the bytes", gzipHead(0x0C, 0) + le16(0xFFFF) + "abc", Header{}},
        {"path pieces", gzipHead(0x08, 0) + std::string("a/b\\c.txt\0", 10) + body, Header{"c.txt", std::nullopt}},
        {"trailing separator", gzipHead(0x08, 0) + std::string("dir/\0", 5) + body, Header{"dir", std::nullopt}},
        {"two dots", gzipHead(0x08, 0) + std::string("..\0", 3) + body, Header{}},
        {"empty name", gzipHead(0x08, 0) + std::string("\0", 1) + body, Header{}},
        {"unterminated name", gzipHead(0x08, 0) + "name", Header{}},
        {"latin-1 name", gzipHead(0x08, 0) + std::string("caf\xE9\0", 5), Header{"caf\xC3\xA9", std::nullopt}},
        {"decomposed name becomes NFC", gzipHead(0x08, 0) + std::string("cafe\xCC\x81\0", 7),
         Header{"caf\xC3\xA9", std::nullopt}},
        {"not deflate", std::string("\x1F\x8B\x07", 3) + std::string(20, '\0'), std::nullopt},
        {"not gzip", "plain text that is long enough", std::nullopt},
        {"too short", std::string("\x1F\x8B\x08\0\0", 5), std::nullopt},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ArchiveSniffer::gzipHeader(dir.write("a.gz", c.bytes)), c.expected);
    }
    EXPECT_EQ(ArchiveSniffer::gzipHeader(dir / "missing.gz"), std::nullopt);
}

TEST(ArchiveSniffer, GzipHeaderOfRealGzip) {
    test::TempDir dir;
    dir.write("notes.txt", "some notes\n");
    // The fixed time makes the result predictable, and -N stores both name and time. gzip replaces
    // notes.txt by notes.txt.gz, and its header holds whole seconds, hence the 0 nanoseconds
    // below.
    ASSERT_EQ(test::runShell("cd " + test::quoted(dir.path()) + " && touch -d @1600000000 notes.txt && gzip -N notes.txt"),
              0);
    EXPECT_EQ(ArchiveSniffer::gzipHeader(dir / "notes.txt.gz"),
              (ArchiveSniffer::GzipHeader{"notes.txt", ArchiveTime{1'600'000'000, 0}}));
}

using Table = std::vector<ArchiveSniffer::Checksum>;

TEST(ArchiveSniffer, Rar5ChecksumTable) {
    using test::Rar5File;
    Blake2spDigest digest;
    // The bytes 0 to 31 are no real digest of the data. The table must repeat what the header says
    // without checking it, and distinct bytes would reveal a shifted or reordered copy.
    for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(i);
    const std::string hashRecord = rar5Record(2, vint(0) + std::string(digest.begin(), digest.end()));
    const std::string redirection = rar5Record(5, vint(1) + vint(0) + vint(1) + "f");
    // Seven entries of which three earn a row. The directory, the link, the entry of unknown size
    // and the one with neither CRC nor digest are left out, so a row always has a size and
    // something to compare.
    const std::string archive = test::rar5Archive({
        Rar5File("dir").asDirectory(),
        Rar5File("dir/f", "hello"),
        Rar5File("link").withExtra(redirection),
        Rar5File("unknown", "zz").ofUnknownSize(),
        Rar5File("nocrc", "abc").withoutCRC(),
        Rar5File("hashed", "abcd").withoutCRC().withExtra(hashRecord),
        Rar5File("both", "xy").withExtra(hashRecord),
    });
    // Rows keep the archive's order. "hashed" has only its digest, and "both" shows that a CRC and
    // a digest can stand side by side.
    const Table expected = {
        {5, test::crc32Of("hello"), std::nullopt},
        {4, std::nullopt, digest},
        {2, test::crc32Of("xy"), digest},
    };
    test::TempDir dir;
    EXPECT_EQ(ArchiveSniffer::checksums(dir.write("a.rar", archive)), expected);

    // The walk also ends well at the end of the file without an end header.
    const std::string unterminated = archive.substr(0, archive.size() - test::rar5End().size());
    EXPECT_EQ(ArchiveSniffer::checksums(dir.write("b.rar", unterminated)), expected);

    // A header that does not parse makes the whole table absent.
    const std::string badSize = test::rar5Signature() + test::rar5Main() + std::string("\0\0\0\0\x80\x80\x80", 7);
    EXPECT_EQ(ArchiveSniffer::checksums(dir.write("c.rar", badSize)), std::nullopt);
    // The size byte 0x7F promises 127 bytes of header, but a single one follows.
    const std::string shortHeader = test::rar5Signature() + test::rar5Main() + std::string("\0\0\0\0\x7F\x02", 6);
    EXPECT_EQ(ArchiveSniffer::checksums(dir.write("d.rar", shortHeader)), std::nullopt);
    // The block itself is complete and an end header follows it, but the block's only body byte
    // has its continuation bit set, so the field it starts would run past the header.
    const std::string truncatedFields =
        test::rar5Signature() + test::rar5Main() + rar5Block(2, "\x86") + test::rar5End();
    EXPECT_EQ(ArchiveSniffer::checksums(dir.write("e.rar", truncatedFields)), std::nullopt);
    // A data size whose sum with the position wraps around 64 bits: an
    // unchecked sum would land on the end header hidden in the file's name.
    const std::string name = "n" + test::rar5End();
    const auto wrappingHeader = [&](uint64_t dataSize) {
        // The name comes last in the header, which puts the hidden end header right before the
        // header's own end.
        const std::string body = vint(2) + vint(0x02) + vint(dataSize) + vint(0x04) + vint(1) + vint(0) +
                                 le32(test::crc32Of("x")) + vint(0) + vint(1) + vint(name.size()) + name;
        return le32(0) + vint(body.size()) + body;
    };
    // The length must be known before the real data size can be computed. Any size from 2^63 up
    // takes ten bytes as a vint, so this trial value gives the same length as the final one.
    const uint64_t headerLength = wrappingHeader(uint64_t{1} << 63).size();
    const uint64_t nameOffset = headerLength - test::rar5End().size();
    // The difference is minus the end header's length, modulo 2^64. Added to the position just
    // behind the header, it leads back to the start of the end header inside the name, where a
    // walk would finish as if all were well.
    const std::string wrapping =
        test::rar5Signature() + test::rar5Main() + wrappingHeader(nameOffset - headerLength) + "x";
    EXPECT_EQ(ArchiveSniffer::checksums(dir.write("f.rar", wrapping)), std::nullopt);

    // Neither another format nor a file shorter than the signature has a table; both give nothing,
    // not an empty table.
    EXPECT_EQ(ArchiveSniffer::checksums(dir.write("g.zip", localHeader())), std::nullopt);
    EXPECT_EQ(ArchiveSniffer::checksums(dir.write("h.rar", "Rar!")), std::nullopt);
}

TEST(ArchiveSniffer, Rar4ChecksumTable) {
    using test::Rar4File;
    // The directory and the symlink get no row. The CRC given to "odd" is not that of "x", so the
    // third row shows that the value comes from the header and is not computed.
    const std::string archive = test::rar4Archive({
        Rar4File("dir").asDirectory(),
        Rar4File("dir/f", "hello"),
        Rar4File("link", "f").asSymlink(),
        Rar4File("big", "0123456789").asLargeFile(),
        Rar4File("odd", "x").withCRC(0x12345678),
    });
    const Table expected = {
        {5, test::crc32Of("hello"), std::nullopt},
        {10, test::crc32Of("0123456789"), std::nullopt},
        {1, 0x12345678, std::nullopt},
    };
    test::TempDir dir;
    EXPECT_EQ(ArchiveSniffer::checksums(dir.write("a.rar", archive)), expected);

    // The high words of a large file: the unpacked size's go into the row,
    // the packed size's carry the walk past the end of the file, so the file
    // after it is never reached.
    Rar4File large("large", "0123456789");
    large.asLargeFile();
    // Both low words hold the true 10. A reader that ignored the high words would return a row of
    // size 10 and then find "after", so the single row below proves that both were used.
    large.declaredUnpacked = (uint64_t{5} << 32) + 10;
    large.declaredPacked = (uint64_t{1} << 32) + 10;
    const std::string highWords = test::rar4Archive({large, Rar4File("after", "x")});
    EXPECT_EQ(ArchiveSniffer::checksums(dir.write("high.rar", highWords)),
              (Table{{(uint64_t{5} << 32) + 10, test::crc32Of("0123456789"), std::nullopt}}));

    // A packed size whose sum with the position wraps around 64 bits: an
    // unchecked sum would land on the end block hidden in the file's name.
    Rar4File wrapping("n" + test::rar4End());
    wrapping.asLargeFile();
    // The 7 bytes each block starts with, 25 more fixed bytes of a file header, 8 for the high
    // words of the two sizes, then the name.
    const uint64_t headSize = 7 + 25 + 8 + wrapping.name.size();
    const uint64_t nameOffset = headSize - test::rar4End().size();
    wrapping.declaredPacked = nameOffset - headSize;  // modulo 2^64
    EXPECT_EQ(ArchiveSniffer::checksums(dir.write("wrap.rar", test::rar4Archive({wrapping}))), std::nullopt);

    // States a header size of 3, less than the 7 bytes that carry it. A walk that trusted it would
    // step back into the same block.
    const std::string badBlock = test::rar4Signature() + test::rar4Main() + std::string("\0\0\x74\0\0\x03\0", 7);
    EXPECT_EQ(ArchiveSniffer::checksums(dir.write("b.rar", badBlock)), std::nullopt);
    // States a header of 0x20 = 32 bytes, of which the file holds only 7 + 4 = 11.
    const std::string shortFileHeader =
        test::rar4Signature() + test::rar4Main() + std::string("\0\0\x74\0\x80\x20\0", 7) + "abcd";
    EXPECT_EQ(ArchiveSniffer::checksums(dir.write("c.rar", shortFileHeader)), std::nullopt);
}

Blake2spDigest blake2spOf(const std::string& bytes) {
    Blake2spDigest digest;
    // The unkeyed form: a null key with key length 0. The output length comes before the input
    // length, and swapping the two would still compile.
    blake2sp(digest.data(), bytes.data(), nullptr, digest.size(), bytes.size(), 0);
    return digest;
}

// Every row of the fixtures' tables against the file's data as bsdtar
// extracts it.
TEST(ArchiveSniffer, FixtureChecksumTables) {
    struct Case {
        const char* fixture;
        // In the order of the table's rows. For the link fixtures the single name also states that
        // their links add no row.
        std::vector<std::string> files;
        bool blake2;
    };
    const Case cases[] = {
        {"rar.rar", {"test.txt", "testdir/test.txt"}, false},
        {"rar5_compressed.rar", {"test.bin"}, false},
        {"rar5_blake2.rar", {"cebula.txt"}, true},
        {"rar5_solid.rar", {"test.bin", "test1.bin", "test2.bin", "test3.bin", "test4.bin", "test5.bin", "test6.bin"},
         false},
        {"rar5_hardlink.rar", {"file.txt"}, false},
        {"rar5_symlink.rar", {"file.txt"}, false},
        {"rar5_unicode.rar", {"\xF0\x9F\x91\x8B\xF0\x9F\x8C\x8E.txt"}, false},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto table = ArchiveSniffer::checksums(test::rarFixture(c.fixture));
        ASSERT_TRUE(table.has_value());
        // Stops the test before the loop below could index past the table.
        ASSERT_EQ(table->size(), c.files.size());
        for (size_t i = 0; i < c.files.size(); ++i) {
            SCOPED_TRACE(c.files[i]);
            const auto out = dir / "out";
            ASSERT_EQ(test::runShell("bsdtar -xOf " + test::quoted(test::rarFixture(c.fixture)) + " " +
                                     test::quoted(c.files[i]) + " > " + test::quoted(out)),
                      0);
            const std::string data = test::readFile(out);
            EXPECT_EQ((*table)[i].size, data.size());
            if (c.blake2) {
                EXPECT_EQ((*table)[i].crc, std::nullopt);
                EXPECT_EQ((*table)[i].blake2, blake2spOf(data));
            } else {
                EXPECT_EQ((*table)[i].crc, test::crc32Of(data));
                EXPECT_EQ((*table)[i].blake2, std::nullopt);
            }
        }
    }
}

TEST(ArchiveSniffer, VerifyStoredChecksums) {
    const auto mismatch = archiveDamagedFailure("CRC32 mismatch in a/b.txt.");
    EXPECT_EQ(failureOf([] { ArchiveSniffer::verifyCRC(1, 1, "a/b.txt"); }), std::nullopt);
    EXPECT_EQ(failureOf([] { ArchiveSniffer::verifyCRC(std::nullopt, std::nullopt, "a/b.txt"); }), std::nullopt);
    // The second value is the one to be met. Without it there is nothing to hold the data to, so
    // the check passes; a second value without a first one, as two lines below, is a mismatch.
    EXPECT_EQ(failureOf([] { ArchiveSniffer::verifyCRC(7, std::nullopt, "a/b.txt"); }), std::nullopt);
    EXPECT_EQ(failureOf([] { ArchiveSniffer::verifyCRC(1, 2, "a/b.txt"); }), mismatch);
    EXPECT_EQ(failureOf([] { ArchiveSniffer::verifyCRC(std::nullopt, 2, "a/b.txt"); }), mismatch);

    const Blake2spDigest a = blake2spOf("a"), b = blake2spOf("b");
    EXPECT_EQ(failureOf([&] { ArchiveSniffer::verifyBlake2(a, a, "x"); }), std::nullopt);
    EXPECT_EQ(failureOf([&] { ArchiveSniffer::verifyBlake2(std::nullopt, std::nullopt, "x"); }), std::nullopt);
    EXPECT_EQ(failureOf([&] { ArchiveSniffer::verifyBlake2(a, b, "x"); }),
              archiveDamagedFailure("BLAKE2sp mismatch in x."));
    // Here too a digest that is expected but was not computed fails and does not pass as
    // unchecked.
    EXPECT_EQ(failureOf([&] { ArchiveSniffer::verifyBlake2(std::nullopt, b, "x"); }),
              archiveDamagedFailure("BLAKE2sp mismatch in x."));
}

}  // namespace
}  // namespace tamarindle

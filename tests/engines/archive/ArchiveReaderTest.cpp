#include "engines/archive/ArchiveReader.h"

#include <blake2.h>

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/ArchiveTranscoder.h"
#include "engines/archive/EntryName.h"
#include "engines/archive/EntryStream.h"
#include "tests/engines/archive/ArchiveTestSupport.h"
#include "tests/engines/archive/RarBuilder.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using test::failureOf;
using test::quoted;

struct ReadEntry {
    int type = 0;
    std::string data;
    std::optional<std::string> symlink;
};

// Walks every entry and reads its data through checked entry streams, with
// the RAR checksum table verified when the archive has one.
std::map<std::string, ReadEntry> readAll(const std::filesystem::path& source, bool raw = false) {
    ArchiveReader reader(source, raw);
    ArchiveBudget budget(ArchiveLimits{}, nullptr, ProgressScope(), fileSizeOrZero(source));
    const auto table = ArchiveSniffer::checksums(source);
    size_t row = 0;
    std::map<std::string, ReadEntry> entries;
    while (const auto entry = reader.next()) {
        const std::string name = decodeEntryName(entry->pathname ? entry->pathname : "", entry->pathname_raw,
                                                 reader.isZip());
        ReadEntry& read = entries[name];
        read.type = entry->type;
        if (entry->symlink) read.symlink = entry->symlink;
        // As the copy loop does: only regular files hand on their data.
        if (entry->type != 1 || entry->hardlink) continue;
        std::optional<ArchiveSniffer::Checksum> expected;
        if (table && row < table->size()) expected = (*table)[row++];
        EntryStream stream(reader, entry->size_is_set ? std::optional(entry->size) : std::nullopt, expected);
        std::vector<uint8_t> area(65'536);
        while (const size_t n = stream.read(area, budget)) read.data.append(reinterpret_cast<char*>(area.data()), n);
        stream.verify(expected, name);
    }
    if (!reader.finishGzip()) throw archiveDamagedFailure("gzip trailer");
    return entries;
}

class ArchiveReaderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("tree/a.txt", "hello\n");
        std::string big;
        for (int i = 0; i < 40'000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
        bigData = big;
        dir.write("tree/sub/b.bin", big);
        std::filesystem::create_directory(dir / "tree/empty");
        std::filesystem::create_symlink("a.txt", dir / "tree/link");
    }

    int shell(const std::string& command) { return test::runShell("cd " + quoted(dir.path()) + " && " + command); }

    test::TempDir dir;
    std::string bigData;
};

TEST_F(ArchiveReaderFixture, ReadsEveryFormatMadeByTheTools) {
    struct Case {
        const char* name;
        const char* command;
        bool symlinks;
    };
    const Case cases[] = {
        {"x.tar", "bsdtar -cf x.tar tree", true},
        {"x.tar.gz", "bsdtar -czf x.tar.gz tree", true},
        {"x.tgz", "tar -czf x.tgz tree", true},
        {"x.tar.xz", "bsdtar -cJf x.tar.xz tree", true},
        {"x.tar.bz2", "bsdtar -cjf x.tar.bz2 tree", true},
        {"x.cpio.xz", "bsdtar -cf - --format cpio tree | xz > x.cpio.xz", true},
        {"x.zip", "zip -qry x.zip tree", true},
        {"x.7z", "7z a -bd -snl x.7z tree > /dev/null", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(shell(c.command), 0);
        std::map<std::string, ReadEntry> entries;
        ASSERT_EQ(failureOf([&] { entries = readAll(dir / c.name); }), std::nullopt);
        ASSERT_TRUE(entries.count("tree/a.txt"));
        EXPECT_EQ(entries.at("tree/a.txt").type, 1);
        EXPECT_EQ(entries.at("tree/a.txt").data, "hello\n");
        ASSERT_TRUE(entries.count("tree/sub/b.bin"));
        EXPECT_EQ(entries.at("tree/sub/b.bin").data, bigData);
        const auto folder = entries.count("tree/empty") ? entries.find("tree/empty") : entries.find("tree/empty/");
        ASSERT_NE(folder, entries.end());
        EXPECT_EQ(folder->second.type, 2);
        if (c.symlinks) {
            ASSERT_TRUE(entries.count("tree/link"));
            EXPECT_EQ(entries.at("tree/link").type, 4);
            EXPECT_EQ(entries.at("tree/link").symlink, "a.txt");
        }
    }
}

TEST_F(ArchiveReaderFixture, ReadsSingleCompressedFilesRaw) {
    for (const char* tool : {"gzip", "xz", "bzip2"}) {
        SCOPED_TRACE(tool);
        ASSERT_EQ(shell(std::string(tool) + " -c tree/sub/b.bin > single"), 0);
        const auto entries = readAll(dir / "single", true);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.begin()->second.data, bigData);
    }
}

TEST(ArchiveReader, ReadsTheRarSamplesAndVerifiesTheirChecksums) {
    struct Case {
        const char* fixture;
        const char* file;
        size_t size;
    };
    const Case cases[] = {
        {"rar.rar", "testdir/test.txt", 20},
        {"rar5_compressed.rar", "test.bin", 1200},
        {"rar5_solid.rar", "test6.bin", 4096},
        {"rar5_blake2.rar", "cebula.txt", 814},
        {"rar5_unicode.rar", "\xF0\x9F\x91\x8B\xF0\x9F\x8C\x8E.txt", 13},
        {"rar5_symlink.rar", "file.txt", 5},
        {"rar5_hardlink.rar", "file.txt", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::map<std::string, ReadEntry> entries;
        ASSERT_EQ(failureOf([&] { entries = readAll(test::rarFixture(c.fixture)); }), std::nullopt);
        ASSERT_TRUE(entries.count(c.file));
        EXPECT_EQ(entries.at(c.file).data.size(), c.size);
    }
}

TEST(ArchiveReader, StoredRarArchivesBuiltByteByByte) {
    test::TempDir dir;
    const auto rar5 = dir.write("a.rar", test::rar5Archive({test::Rar5File("d").asDirectory(),
                                                            test::Rar5File("d/f", "hello")}));
    auto entries = readAll(rar5);
    EXPECT_EQ(entries.at("d").type, 2);
    EXPECT_EQ(entries.at("d/f").data, "hello");

    const auto rar4 = dir.write("b.rar", test::rar4Archive({test::Rar4File("f", "hello"),
                                                            test::Rar4File("g", "world")}));
    entries = readAll(rar4);
    EXPECT_EQ(entries.at("f").data, "hello");
    EXPECT_EQ(entries.at("g").data, "world");
}

TEST(ArchiveReader, AlteredRarDataIsRefused) {
    test::TempDir dir;
    std::string bytes = test::rar5Archive({test::Rar5File("f", "hello world")});
    bytes[bytes.find("hello world")] = 'j';
    const auto failure = failureOf([&] { readAll(dir.write("a.rar", bytes)); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->errorDescription(), "The archive is damaged or incomplete.");
}

// The stream checks the table's row itself, whatever libarchive checks: a
// row that does not fit the data fails naming the entry.
TEST(EntryStream, VerifiesTheStoredChecksumRow) {
    test::TempDir dir;
    const auto path = dir.write("a.rar", test::rar5Archive({test::Rar5File("f", "hello world")}));
    Blake2spDigest right;
    blake2sp(right.data(), "hello world", nullptr, right.size(), 11, 0);
    Blake2spDigest wrong = right;
    wrong[0] ^= 1;
    const uint32_t crc = test::crc32Of("hello world");
    struct Case {
        const char* label;
        ArchiveSniffer::Checksum row;
        std::optional<std::string> details;
    };
    const Case cases[] = {
        {"crc", {11, crc, std::nullopt}, std::nullopt},
        {"blake2", {11, std::nullopt, right}, std::nullopt},
        {"both", {11, crc, right}, std::nullopt},
        {"wrong crc", {11, crc ^ 1, std::nullopt}, "CRC32 mismatch in f."},
        {"wrong blake2", {11, std::nullopt, wrong}, "BLAKE2sp mismatch in f."},
        {"right crc, wrong blake2", {11, crc, wrong}, "BLAKE2sp mismatch in f."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ArchiveReader reader(path, false);
        ArchiveBudget budget(ArchiveLimits{}, nullptr, ProgressScope(), 100);
        ASSERT_TRUE(reader.next().has_value());
        EntryStream stream(reader, 11, c.row);
        std::vector<uint8_t> area(4);
        while (stream.read(area, budget) > 0) {
        }
        const auto failure = failureOf([&] { stream.verify(c.row, "f"); });
        EXPECT_EQ(failure, c.details ? std::optional(archiveDamagedFailure(*c.details)) : std::nullopt);
    }
}

TEST_F(ArchiveReaderFixture, EncryptedArchivesGiveThePasswordFailure) {
    ASSERT_EQ(shell("zip -q -P secret enc.zip tree/a.txt"), 0);
    ASSERT_EQ(shell("7z a -bd -psecret enc.7z tree/a.txt > /dev/null"), 0);
    ASSERT_EQ(shell("7z a -bd -psecret -mhe=on encheaders.7z tree/a.txt > /dev/null"), 0);
    const std::filesystem::path sources[] = {
        dir / "enc.zip", dir / "enc.7z", dir / "encheaders.7z", test::rarFixture("rar5_encrypted.rar"),
        test::rarFixture("rar_encryption_data.rar"),
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.filename().string());
        // As every caller does: inspect, then read.
        EXPECT_EQ(failureOf([&] {
                      ArchiveTranscoder{source, dir.path(), nullptr, ProgressScope(), ArchiveLimits{}}.inspect();
                      readAll(source);
                  }),
                  archivePasswordFailure());
    }
}

TEST_F(ArchiveReaderFixture, TruncatedArchivesGiveTheDamagedFailure) {
    ASSERT_EQ(shell("bsdtar -czf x.tar.gz tree && head -c 3000 x.tar.gz > cut.tar.gz"), 0);
    ASSERT_EQ(shell("bsdtar -cjf x.tar.bz2 tree && head -c 3000 x.tar.bz2 > cut.tar.bz2"), 0);
    ASSERT_EQ(shell("bsdtar -cf x.tar tree && head -c 5000 x.tar > cut.tar"), 0);
    ASSERT_EQ(shell("zip -qr x.zip tree && head -c 3000 x.zip > cut.zip"), 0);
    ASSERT_EQ(shell("7z a -bd x.7z tree > /dev/null && head -c 300 x.7z > cut.7z"), 0);
    for (const char* name : {"cut.tar.gz", "cut.tar.bz2", "cut.tar", "cut.zip", "cut.7z"}) {
        SCOPED_TRACE(name);
        const auto failure = failureOf([&] { readAll(dir / name); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->errorDescription(), "The archive is damaged or incomplete.");
        EXPECT_EQ(failure->recoverySuggestion(),
                  "Open it with an archive manager to check it, or get a new copy of the file.");
    }
}

// libarchive stops at the tar's end marker; the rest of the gzip stream,
// with its trailer, is read and checked at the end.
TEST_F(ArchiveReaderFixture, GzipTrailerPastTheTarIsChecked) {
    // Zeros after the tar's end keep the trailer out of libarchive's reach.
    ASSERT_EQ(shell("bsdtar -cf x.tar tree && head -c 2000000 /dev/zero >> x.tar && gzip -nc x.tar > x.tar.gz"), 0);
    std::string bytes = test::readFile(dir / "x.tar.gz");
    bytes[bytes.size() - 8] ^= 0x01;  // the stored CRC-32
    const auto bad = dir.write("bad.tar.gz", bytes);
    EXPECT_EQ(failureOf([&] { readAll(bad); }), archiveDamagedFailure("gzip trailer"));
    EXPECT_EQ(failureOf([&] { readAll(dir / "x.tar.gz"); }), std::nullopt);
}

TEST(ArchiveReader, OpeningFailures) {
    test::TempDir dir;
    const auto missing = failureOf([&] { ArchiveReader reader(dir / "missing.zip", false); });
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->errorDescription(), "The archive is damaged or incomplete.");
    EXPECT_TRUE(missing->details().has_value());

    const auto notArchive =
        failureOf([&] { readAll(dir.write("plain.zip", "just some text, not an archive at all\n")); });
    ASSERT_TRUE(notArchive.has_value());
    EXPECT_EQ(notArchive->errorDescription(), "The archive is damaged or incomplete.");
}

TEST(ArchiveReader, GzipDetectionIsByContentNotName) {
    test::TempDir dir;
    dir.write("data.txt", "hello hello hello\n");
    ASSERT_EQ(test::runShell("gzip -c " + quoted(dir / "data.txt") + " > " + quoted(dir / "named.bin")), 0);
    EXPECT_TRUE(ArchiveReader::isGzipFile(dir / "named.bin"));
    EXPECT_FALSE(ArchiveReader::isGzipFile(dir.write("fake.gz", "\x1F")));
    EXPECT_FALSE(ArchiveReader::isGzipFile(dir / "missing.gz"));
    ArchiveReader gzipped(dir / "named.bin", true);
    EXPECT_TRUE(gzipped.hasGzipContext());
    ASSERT_EQ(test::runShell("xz -c " + quoted(dir / "data.txt") + " > " + quoted(dir / "looks.gz")), 0);
    ArchiveReader xz(dir / "looks.gz", true);
    EXPECT_FALSE(xz.hasGzipContext());
    EXPECT_EQ(readAll(dir / "looks.gz", true).begin()->second.data, "hello hello hello\n");
}

TEST(ArchiveReader, MentionsEncryption) {
    EXPECT_FALSE(ArchiveReader::mentionsEncryption(std::nullopt));
    EXPECT_FALSE(ArchiveReader::mentionsEncryption("Truncated input file"));
    EXPECT_TRUE(ArchiveReader::mentionsEncryption("Encrypted file is unsupported"));
    EXPECT_TRUE(ArchiveReader::mentionsEncryption("PASSPHRASE required"));
    EXPECT_TRUE(ArchiveReader::mentionsEncryption("wrong Password"));
}

TEST(ArchiveReader, NonUTF8ZipNamesDecodeAsCodePage437) {
    test::TempDir dir;
    const std::string rawName = "\x84\x94.txt";
    dir.write(rawName, "x");
    ASSERT_EQ(test::runShell("cd " + quoted(dir.path()) + " && zip -q names.zip " + test::quoted(rawName)), 0);
    const auto entries = readAll(dir / "names.zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, "\xC3\xA4\xC3\xB6.txt");

    ASSERT_EQ(test::runShell("cd " + quoted(dir.path()) + " && bsdtar -cf names.tar " + test::quoted(rawName)), 0);
    EXPECT_EQ(readAll(dir / "names.tar").begin()->first, "\xC2\x84\xC2\x94.txt");
}

// A stored RAR5 file whose header declares another size than its data area
// holds: libarchive delivers the data area, the stream holds it to the
// declared size.
TEST(EntryStream, HoldsEntriesToTheirDeclaredSize) {
    test::TempDir dir;
    struct Case {
        const char* label;
        std::string data;
        uint64_t declared;
        std::optional<std::string> details;
    };
    const Case cases[] = {
        {"longer", "0123456789AB", 10, "An entry is longer than its declared size."},
        {"truncated", "01234567", 10, "An entry is truncated."},
        {"exact", "0123456789", 10, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::Rar5File file("f", c.data);
        file.declaredSize = c.declared;
        const auto path = dir.write("a.rar", test::rar5Archive({file}));
        ArchiveReader reader(path, false);
        ArchiveBudget budget(ArchiveLimits{}, nullptr, ProgressScope(), 100);
        const auto entry = reader.next();
        ASSERT_TRUE(entry.has_value());
        ASSERT_TRUE(entry->size_is_set);
        EntryStream stream(reader, entry->size, std::nullopt);
        std::vector<uint8_t> area(4);
        const auto failure = failureOf([&] {
            while (stream.read(area, budget) > 0) {
            }
        });
        EXPECT_EQ(failure, c.details ? std::optional(archiveDamagedFailure(*c.details)) : std::nullopt);

        // Without a declared size the same data is neither long nor short.
        ArchiveReader again(path, false);
        ASSERT_TRUE(again.next().has_value());
        EntryStream undeclared(again, std::nullopt);
        std::string data;
        EXPECT_EQ(failureOf([&] {
                      while (const size_t n = undeclared.read(area, budget))
                          data.append(reinterpret_cast<const char*>(area.data()), n);
                  }),
                  std::nullopt);
        EXPECT_EQ(data, c.data);
    }
}

// Writers without ZIP64 stored the low 32 bits of an entry of 4 GiB or more:
// such a size matches only a ZIP stream's length, and only when the rest is
// whole multiples of 4 GiB.
TEST(EntryStream, AZipSizeFieldMayHaveWrappedPast4GiB) {
    constexpr int64_t wrap = int64_t{1} << 32;
    struct Case {
        int64_t declared;
        int64_t delivered;
        bool wraps;
        bool matches;
    };
    const Case cases[] = {
        {10, 10, false, true},           {10, 10, true, true},
        {10, wrap + 10, true, true},     {10, 2 * wrap + 10, true, true},
        {10, wrap + 10, false, false},   {10, wrap + 11, true, false},
        {10, 9, true, false},            {wrap + 10, 10, true, false},
        {0, wrap, true, true},           {wrap - 1, 2 * wrap - 1, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EntryStream::hasDeclaredLength(c.declared, c.delivered, c.wraps), c.matches)
            << c.declared << " " << c.delivered << " " << c.wraps;
}

TEST(EntryStream, PrefetchAndBufferedReads) {
    test::TempDir dir;
    const auto path =
        dir.write("a.rar", test::rar5Archive({test::Rar5File("empty"), test::Rar5File("full", "abcdefgh")}));
    ArchiveReader reader(path, false);
    ArchiveBudget budget(ArchiveLimits{}, nullptr, ProgressScope(), 100);

    ASSERT_TRUE(reader.next().has_value());
    EntryStream empty(reader, 0);
    EXPECT_TRUE(empty.prefetch(budget).empty());
    std::vector<uint8_t> area(3);
    EXPECT_EQ(empty.readBuffered(area, budget), 0u);

    ASSERT_TRUE(reader.next().has_value());
    EntryStream full(reader, 8, ArchiveSniffer::Checksum{8, test::crc32Of("abcdefgh"), std::nullopt});
    const auto ahead = full.prefetch(budget);
    EXPECT_EQ(std::string(ahead.begin(), ahead.end()), "abcdefgh");
    EXPECT_EQ(full.readBuffered(area, budget), 3u);
    EXPECT_EQ(std::string(area.begin(), area.end()), "abc");
    EXPECT_EQ(failureOf([&] { full.verifyConsumed(budget); }),
              archiveDamagedFailure("An entry was not fully copied."));
    EXPECT_EQ(full.readBuffered(area, budget), 3u);
    EXPECT_EQ(full.readBuffered(area, budget), 2u);
    EXPECT_EQ(full.readBuffered(area, budget), 0u);
    EXPECT_EQ(failureOf([&] { full.verifyConsumed(budget); }), std::nullopt);
    EXPECT_EQ(full.checksum(), test::crc32Of("abcdefgh"));
    EXPECT_EQ(budget.bytes(), 8);
}

}  // namespace
// Whatever follows a tar's end marker inside its gzip stream is read to check
// the trailer; a little compressed data can expand to a lot, so the read asks
// between blocks whether to stop.
TEST(ArchiveReader, FinishingAGzipStreamCanBeStoppedBetweenBlocks) {
    test::TempDir dir;
    dir.write("a.txt", "hello\n");
    const auto path = dir / "padded.tar.gz";
    ASSERT_EQ(test::runShell("cd " + quoted(dir.path()) + " && { bsdtar -cf - a.txt; head -c 8388608 /dev/zero; } | "
                             "gzip -1 > padded.tar.gz"),
              0);

    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        ArchiveReader reader(path, false);
        while (reader.next()) {
        }
        int blocks = 0;
        const auto failure = failureOf([&] {
            EXPECT_TRUE(reader.finishGzip([&] {
                if (++blocks == 3 && stop) throw ConversionFailure::cancelled();
            }));
        });
        if (stop) {
            EXPECT_EQ(failure, ConversionFailure::cancelled());
            EXPECT_EQ(blocks, 3);
        } else {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_GT(blocks, 3);  // the padding spans many 64 KiB blocks
        }
    }
}

}  // namespace tamarindle

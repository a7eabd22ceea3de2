/*
 * Runs a C-style layer over libarchive against real archives, which bsdtar, gzip and zip build in
 * a temporary directory. The usual path is to open a handle, step through the entries, read each
 * one's data before moving on, and free the handle. The gzip tests also get a separate context,
 * which is asked about the compressed stream while the archive is open and is freed after it.
 * Damage is made by cutting or altering a good file, so that only the intended fault is present.
 */
#include "core/sys/ArchiveReading.h"

#include <archive.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using test::runShell;
using test::TempDir;

// An owned copy of one record and its data. The strings are copied because readAll fills the same
// record again for the next entry.
struct Entry {
    std::string path;
    bool pathRaw = false;
    int type = 0;
    int64_t size = 0;
    bool sizeSet = false;
    int perm = 0;
    bool mtimeSet = false;
    int64_t mtime = 0;
    int64_t nsec = 0;
    std::string symlink;
    int64_t uid = 0;
    int64_t gid = 0;
    std::string uname;
    std::string data;
};

// Drains the archive into a map keyed by path. A repeated path replaces the earlier entry, so the
// map's size counts distinct names. Read errors are recorded as test failures and do not stop the
// function from returning what it has gathered. The caller still has to free the handle.
std::map<std::string, Entry> readAll(struct archive* handle) {
    std::map<std::string, Entry> entries;
    cc_archive_entry record{};
    int status;
    // A status of 1 means an entry was delivered and 0 the end of the archive; anything else also
    // leaves the loop and fails the check after it.
    while ((status = cc_archive_next_entry(handle, &record)) == 1) {
        Entry e;
        e.path = record.pathname != nullptr ? record.pathname : "";
        if (e.path.rfind("./", 0) == 0) e.path.erase(0, 2);  // mtree names start with "./"
        e.pathRaw = record.pathname_raw != 0;
        e.type = record.type;
        e.size = record.size;
        e.sizeSet = record.size_is_set != 0;
        e.perm = record.perm;
        e.mtimeSet = record.mtime_is_set != 0;
        e.mtime = record.mtime;
        e.nsec = record.mtime_nsec;
        e.symlink = record.symlink != nullptr ? record.symlink : "";
        e.uid = record.uid;
        e.gid = record.gid;
        e.uname = record.uname != nullptr ? record.uname : "";
        // Deliberately tiny, so that data must be joined from several reads: the 11 bytes of "some
        // notes\n" need at least two, the 1 MB file at least 149,797.
        char buffer[7];
        int64_t n;
        while ((n = cc_archive_read_data(handle, buffer, sizeof buffer)) > 0) e.data.append(buffer, size_t(n));
        // The loop stops both at the end of the data, 0, and on an error, below 0; this tells them
        // apart.
        EXPECT_EQ(n, 0) << e.path;
        entries[e.path] = e;
    }
    EXPECT_EQ(status, 0) << cc_archive_error_string(handle);
    return entries;
}

// Archives are made from an mtree description so that names, kinds and times
// are exactly what the test asks for.
std::string makeArchive(const TempDir& dir, const std::string& format, const std::string& mtree,
                        const std::string& name) {
    // The specs name this file through contents=data.txt. That path is relative, which is why the
    // command first changes into the directory.
    dir.write("data.txt", "hello");
    dir.write("spec.mtree", "#mtree\n" + mtree);
    // The @ makes bsdtar take its entries from spec.mtree instead of archiving that file itself.
    // The format goes into the command unquoted, so it must be a single shell word.
    const std::string command = "cd '" + dir.path().string() + "' && bsdtar --format " + format + " -cf '" + name +
                                "' @spec.mtree 2>/dev/null";
    EXPECT_EQ(runShell(command), 0) << command;
    return (dir / name).string();
}

TEST(ArchiveReading, TarEntriesKindsNamesAndOwners) {
    TempDir dir;
    // The doubled backslash leaves \351 in the spec, an octal escape for one byte: 3*64 + 5*8 + 1
    // = 233, or 0xE9, the byte used for the lookup below.
    const auto path = makeArchive(dir, "ustar",
                                  "./dir type=dir mode=0755 time=1700000000.0\n"
                                  "./fifo type=fifo mode=0644 time=1700000000.0\n"
                                  "./caf\\351 type=file mode=0640 time=1700000001.0 contents=data.txt uid=1234 "
                                  "gid=99 uname=alice gname=staff\n"
                                  "./link type=link link=dir/target time=1700000000.0\n",
                                  "a.tar");
    char error[512] = "unchanged";
    struct archive* handle = cc_archive_open_file(path.c_str(), 0, error, sizeof error);
    ASSERT_NE(handle, nullptr) << error;
    auto entries = readAll(handle);
    // The low 16 bits tell variants of a format apart, and the mask drops them: ustar's 0x30001
    // becomes 0x30000, the tar family.
    EXPECT_EQ(cc_archive_format(handle) & 0xFF0000, 0x30000);
    EXPECT_EQ(cc_archive_filter_code(handle), 0);
    // Format, filter and byte count are asked for before the free, which ends the handle's life.
    EXPECT_GT(cc_archive_bytes_read(handle), 0);
    EXPECT_EQ(cc_archive_free(handle), ARCHIVE_OK);

    ASSERT_EQ(entries.size(), 4u);
    // Directories come back with a trailing slash although the spec has none, so the key must
    // carry it. The type numbers checked here are 1 for a file, 2 for a directory, 3 for the fifo
    // and 4 for a symbolic link.
    EXPECT_EQ(entries["dir/"].type, 2);
    EXPECT_EQ(entries["dir/"].perm, 0755);
    EXPECT_EQ(entries["fifo"].type, 3);
    EXPECT_EQ(entries["link"].type, 4);
    EXPECT_EQ(entries["link"].symlink, "dir/target");

    // Latin-1 "café": not UTF-8, so the stored bytes come back, flagged raw.
    const Entry& raw = entries["caf\xe9"];
    EXPECT_TRUE(raw.pathRaw);
    EXPECT_EQ(raw.type, 1);
    EXPECT_EQ(raw.size, 5);
    EXPECT_TRUE(raw.sizeSet);
    EXPECT_EQ(raw.data, "hello");
    EXPECT_EQ(raw.perm, 0640);
    EXPECT_TRUE(raw.mtimeSet);
    EXPECT_EQ(raw.mtime, 1700000001);
    EXPECT_EQ(raw.uid, 1234);
    EXPECT_EQ(raw.gid, 99);
    EXPECT_EQ(raw.uname, "alice");
    EXPECT_FALSE(entries["dir/"].pathRaw);
}

TEST(ArchiveReading, EntryWithoutModificationTime) {
    TempDir dir;
    // A ustar header always has a time field, while 7-Zip can leave the time out, so this format
    // can show an entry whose time is unset and not merely zero.
    const auto path = makeArchive(dir, "7zip", "./undated type=dir mode=0755\n", "b.7z");
    struct archive* handle = cc_archive_open_file(path.c_str(), 0, nullptr, 0);
    ASSERT_NE(handle, nullptr);
    auto entries = readAll(handle);
    cc_archive_free(handle);
    ASSERT_EQ(entries.count("undated/"), 1u);
    EXPECT_FALSE(entries["undated/"].mtimeSet);
    EXPECT_EQ(entries["undated/"].nsec, 0);
    EXPECT_EQ(entries["undated/"].type, 2);
}

TEST(ArchiveReading, OpenFailuresLeaveATextAndNoHandle) {
    TempDir dir;
    const auto notArchive = dir.write("plain.txt", std::string(2000, 'x'));
    // The marker text shows whether a failed open really wrote to the buffer; an empty result is
    // ruled out separately.
    char error[512] = "unchanged";
    EXPECT_EQ(cc_archive_open_file(notArchive.c_str(), 0, error, sizeof error), nullptr);
    EXPECT_STRNE(error, "unchanged");
    EXPECT_STRNE(error, "");

    cc_gzip_reader* context = nullptr;
    // The earlier failure left its own text here, so the marker is put back before the next open.
    std::snprintf(error, sizeof error, "unchanged");
    EXPECT_EQ(cc_archive_open_gzip((dir / "missing.gz").c_str(), 0, &context, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "The file can’t be opened.");
    EXPECT_EQ(context, nullptr);

    // A text cut to a small buffer stays terminated.
    char small[5];
    EXPECT_EQ(cc_archive_open_gzip((dir / "missing.gz").c_str(), 0, &context, small, sizeof small), nullptr);
    // Five bytes hold four characters and the terminator, so the cut falls just after the space.
    EXPECT_STREQ(small, "The ");
}

TEST(ArchiveReading, RawModeReadsOneCompressedFile) {
    TempDir dir;
    dir.write("notes.txt", "some notes\n");
    // gzip replaces notes.txt with notes.txt.gz, and -n keeps the original name and time out of
    // its header.
    ASSERT_EQ(runShell("gzip -n '" + (dir / "notes.txt").string() + "'"), 0);
    const auto path = (dir / "notes.txt.gz").string();
    // The second argument, 1, selects raw mode, in which the decompressed contents become a single
    // entry although there is no archive inside.
    struct archive* handle = cc_archive_open_file(path.c_str(), 1, nullptr, 0);
    ASSERT_NE(handle, nullptr);
    auto entries = readAll(handle);
    EXPECT_EQ(cc_archive_filter_code(handle), ARCHIVE_FILTER_GZIP);
    cc_archive_free(handle);
    ASSERT_EQ(entries.size(), 1u);
    // The entry is taken by position because the compressed file stores no name to look it up by.
    EXPECT_EQ(entries.begin()->second.data, "some notes\n");
}

TEST(ArchiveReading, EncryptedEntriesAreFlagged) {
    TempDir dir;
    dir.write("secret.txt", "secret");
    ASSERT_EQ(runShell("cd '" + dir.path().string() + "' && zip -q -P pass e.zip secret.txt"), 0);
    struct archive* handle = cc_archive_open_file((dir / "e.zip").c_str(), 0, nullptr, 0);
    ASSERT_NE(handle, nullptr);
    cc_archive_entry record{};
    ASSERT_EQ(cc_archive_next_entry(handle, &record), 1);
    // Zip encrypts an entry's data but not its header, so the entry can be listed and flagged
    // without a password.
    EXPECT_NE(record.is_encrypted, 0);
    // Asked only after a header has been read, since libarchive can't know the answer earlier.
    EXPECT_EQ(cc_archive_has_encrypted_entries(handle), 1);
    char buffer[64];
    // No password was given, so reading must fail with a negative count and not return scrambled
    // bytes or an empty file.
    EXPECT_LT(cc_archive_read_data(handle, buffer, sizeof buffer), 0);
    EXPECT_NE(cc_archive_error_string(handle), nullptr);
    cc_archive_free(handle);
}

// AppleDouble data stays an entry of its own: the reader never merges it
// into the file it belongs to.
TEST(ArchiveReading, AppleDoubleEntriesAreNotMerged) {
    TempDir dir;
    dir.write("file.txt", "content");
    // An AppleDouble header (magic, version 2) with no entries.
    dir.write("__MACOSX/._file.txt", std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(18, '\0'));
    ASSERT_EQ(runShell("cd '" + dir.path().string() + "' && zip -q -X m.zip file.txt __MACOSX/._file.txt"), 0);
    struct archive* handle = cc_archive_open_file((dir / "m.zip").c_str(), 0, nullptr, 0);
    ASSERT_NE(handle, nullptr);
    cc_archive_entry record{};
    std::vector<std::string> names;
    // This loop also ends on an error, but a name missing from the list then fails the comparison
    // below. That comparison depends on order: zip stores the files as the command lists them.
    while (cc_archive_next_entry(handle, &record) == 1) {
        names.push_back(record.pathname);
        EXPECT_EQ(record.apple_double, nullptr);
        EXPECT_EQ(record.apple_double_size, 0u);
    }
    cc_archive_free(handle);
    EXPECT_EQ(names, (std::vector<std::string>{"file.txt", "__MACOSX/._file.txt"}));
}

// Gives each test its own directory and keeps the uncompressed contents, so that what comes out of
// the archive can be compared byte for byte.
class GzipContext : public ::testing::Test {
protected:
    // A .tar.gz of one hardly compressible 1 MB file, so the stream spans
    // many reads.
    std::string makeTarGz() {
        std::string content(1 << 20, '\0');
        // The fixed seed gives the same bytes in every run.
        uint32_t state = 12345;
        for (char& c : content) {
            // Unsigned arithmetic wraps modulo 2^32, as this generator needs. The top byte is used
            // because the low bits repeat after short cycles; the first step gives 3554416254,
            // whose top byte is 211.
            state = state * 1103515245u + 12345u;
            c = static_cast<char>(state >> 24);
        }
        content_ = content;
        dir_.write("big.txt", content);
        const std::string command = "cd '" + dir_.path().string() + "' && bsdtar -czf a.tar.gz big.txt";
        EXPECT_EQ(runShell(command), 0);
        return (dir_ / "a.tar.gz").string();
    }

    TempDir dir_;
    std::string content_;
};

TEST_F(GzipContext, IntactStreamFinishesCleanly) {
    const auto path = makeTarGz();
    cc_gzip_reader* context = nullptr;
    struct archive* handle = cc_archive_open_gzip(path.c_str(), 0, &context, nullptr, 0);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(context, nullptr);
    auto entries = readAll(handle);
    ASSERT_EQ(entries.count("big.txt"), 1u);
    EXPECT_EQ(entries["big.txt"].data, content_);
    // libarchive sees the tar, not the gzip stream.
    EXPECT_EQ(cc_archive_filter_code(handle), 0);
    // Called once the entries are drained and while the file is still open; 0 means the rest of
    // the stream, its trailer included, was in order.
    EXPECT_EQ(cc_gzip_finish(context, nullptr, nullptr), 0);
    // An offset equal to the file's size shows that no compressed byte was left unread.
    EXPECT_EQ(cc_gzip_offset(context), static_cast<int64_t>(std::filesystem::file_size(path)));
    cc_archive_free(handle);
    EXPECT_EQ(cc_gzip_offset(context), 0);  // the close callback closed the file
    EXPECT_EQ(cc_gzip_finish(context, nullptr, nullptr), -1);
    // Freed after the archive, whose close callback still works on this context.
    cc_gzip_free(context);
    cc_gzip_free(nullptr);
}

TEST_F(GzipContext, TruncatedStreamIsReportedAsDamaged) {
    const auto path = makeTarGz();
    // The contents hardly compress, so half the file still holds the tar header and part of the
    // data: the entry is found, and only reading it fails.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    cc_gzip_reader* context = nullptr;
    struct archive* handle = cc_archive_open_gzip(path.c_str(), 0, &context, nullptr, 0);
    ASSERT_NE(handle, nullptr);
    cc_archive_entry record{};
    ASSERT_EQ(cc_archive_next_entry(handle, &record), 1);
    char buffer[65536];
    int64_t n;
    while ((n = cc_archive_read_data(handle, buffer, sizeof buffer)) > 0) {
    }
    EXPECT_LT(n, 0);
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(std::string(cc_archive_error_string(handle)).rfind("gzip data is damaged: ", 0), 0u)
        << cc_archive_error_string(handle);
    // Taken before finishing, so that the comparison below can show whether finishing moved it.
    const int64_t offset = cc_gzip_offset(context);
    EXPECT_EQ(cc_gzip_finish(context, nullptr, nullptr), -1);
    EXPECT_EQ(cc_gzip_offset(context), offset);  // it did not read on
    cc_archive_free(handle);
    cc_gzip_free(context);
}

TEST_F(GzipContext, BadTrailerFailsAtTheEnd) {
    const auto path = makeTarGz();
    std::string bytes = test::readFile(path);
    // A gzip file ends in eight bytes, the CRC-32 and then the length, so this is the checksum's
    // first byte. XOR with a nonzero value is sure to change it, while the compressed data stays
    // intact.
    bytes[bytes.size() - 8] ^= 0x55;  // the stored CRC-32
    dir_.write("a.tar.gz", bytes);
    cc_gzip_reader* context = nullptr;
    struct archive* handle = cc_archive_open_gzip(path.c_str(), 0, &context, nullptr, 0);
    ASSERT_NE(handle, nullptr);
    cc_archive_entry record{};
    ASSERT_EQ(cc_archive_next_entry(handle, &record), 1);
    char buffer[4096];
    int64_t n;
    while ((n = cc_archive_read_data(handle, buffer, sizeof buffer)) > 0) {
    }
    // Either libarchive's read-ahead meets the trailer, or finishing does.
    if (n < 0) {
        EXPECT_EQ(std::string(cc_archive_error_string(handle)).rfind("gzip data is damaged: ", 0), 0u);
    }
    // Required on both paths: finishing must report the damage whether or not a read has already
    // met it.
    EXPECT_EQ(cc_gzip_finish(context, nullptr, nullptr), -1);
    cc_archive_free(handle);
    cc_gzip_free(context);
}

}  // namespace
}  // namespace tamarindle

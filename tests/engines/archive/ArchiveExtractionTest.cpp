/*
 * Unpacks real archives into temporary folders and checks what ends up on disk, or which failure
 * comes back and that nothing stays behind. The fixture's tests build an archive in src(), run
 * ArchiveEngine::extract() into dest() and get an optional failure, where std::nullopt means
 * success. They then inspect the result through lstat, directory listings and file contents. Since
 * extraction refuses an existing destination, a test that extracts again after a success first
 * removes dest(). The FolderArchiveSink tests at the end skip the engine and feed items to the
 * sink directly.
 */
#include "engines/archive/ArchiveEngine.h"

#include <blake2.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/ArchiveSniffer.h"
#include "engines/archive/FolderArchiveSink.h"
#include "tests/engines/archive/ArchiveBuilder.h"
#include "tests/engines/archive/ArchiveTestSupport.h"
#include "tests/engines/archive/RarBuilder.h"
#include "tests/engines/archive/WriterTestSupport.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using test::ArchiveBuilder;
using test::failureOf;
using test::quoted;

// Uses lstat so that a symbolic link is reported itself, not its target; the link mode and link
// time checks depend on that. A failed call is recorded as a test failure and returns a zeroed
// status, so the test runs on.
struct stat lstatOf(const std::filesystem::path& path) {
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// Lists one level only and returns a set, so comparisons don't depend on the order in which the
// file system yields names. A missing folder makes directory_iterator throw, which fails the test.
std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Keeps archives and output apart: src() holds inputs and helper files, out() holds nothing but
// what extraction makes. Any working folder or stray entry in out() therefore shows up as an extra
// name.
class ArchiveExtractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(src());
        std::filesystem::create_directory(out());
    }

    std::filesystem::path src() const { return dir / "src"; }
    std::filesystem::path out() const { return dir / "out"; }
    // SetUp() leaves this path uncreated on purpose, because an existing destination is itself a
    // failure (EEXIST).
    std::filesystem::path dest() const { return out() / "dest"; }

    std::optional<ConversionFailure> extract(const std::filesystem::path& archive, ArchiveLimits limits = {},
                                             std::shared_ptr<ProcessCancellation> cancellation = nullptr,
                                             ProgressScope progress = {}) {
        // The cancellation pointer is moved on, but the caller's own shared_ptr is a separate
        // copy, so a progress callback can still cancel through it while the extraction runs.
        return failureOf([&] { ArchiveEngine::extract(archive, dest(), std::move(cancellation), progress, limits); });
    }

    // Runs in src(), so commands can use bare file names. Returns the exit status, which callers
    // compare with 0 because a missing tool or failed step would otherwise surface as a puzzling
    // extraction failure.
    int shell(const std::string& command) { return test::runShell("cd " + quoted(src()) + " && " + command); }

    // Neither the destination nor a working folder is left, and nothing
    // appeared beside the two folders of the test.
    void expectNothingLeft() {
        // The streamed message is evaluated only when the check fails, and then out() has at least
        // one name, so dereferencing begin() is valid.
        EXPECT_TRUE(std::filesystem::is_empty(out())) << *namesIn(out()).begin();
        // The comparison is exact, so a test that makes another folder directly under dir has to
        // delete it before calling this.
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"src", "out"}));
    }

    test::TempDir dir;
};

TEST_F(ArchiveExtractionTest, HostileArchivesFailAndLeaveNothing) {
    const auto outside = dir / "outside";
    // Twice the 10,000,000 byte limit the bomb cases set, and made of zeros so that it compresses
    // to very little.
    const std::string bomb(20'000'000, '\0');
    std::string flood;
    // One row of the table. The archive is built by a function rather than up front, because rows
    // reuse names such as a.tar and src() is emptied between them. Rows that give no limits run
    // with the defaults.
    struct Case {
        const char* name;
        std::function<std::filesystem::path()> make;
        ConversionFailure failure;
        ArchiveLimits limits = {};
    };
    // Puts a good entry in front of the bad one, so a case also shows that content which came
    // before the refusal is gone afterwards. The builder is destroyed on return, before the
    // extraction opens the file.
    const auto tar = [&](const char* name, const std::function<void(ArchiveBuilder&)>& add) {
        const auto path = src() / name;
        ArchiveBuilder builder(path);
        builder.file("first.txt", "written before the bad entry\n");
        add(builder);
        return path;
    };
    // The expected text quotes the path exactly as the archive spells it: "sub/../../outside" is
    // reported in that form, not shortened to "../outside".
    const auto unsafe = [](const std::string& text) {
        return ConversionFailure::invalid("The archive contains an unsafe path that points outside its folder: " +
                                          text);
    };
    const auto samePath = [](const std::string& path) {
        return ConversionFailure::invalid("The archive contains the same path more than once: " + path);
    };
    const auto linkOutside = [](const std::string& name) {
        return ConversionFailure::invalid("The archive contains a link that points outside its folder: " + name);
    };
    const auto device = [](const std::string& name) {
        return ConversionFailure::invalid(
            "The archive contains a device, FIFO or socket, which can’t be converted: " + name);
    };

    // Taken relative to dest(), "../outside" and "sub/../../outside" both resolve to a name in
    // out(), while the absolute path names a file beside src() and out(). The loop below checks
    // both places.
    const Case cases[] = {
        {"climbing path", [&] { return tar("a.tar", [](auto& b) { b.file("../outside", "x"); }); },
         unsafe("../outside")},
        {"climbing inside", [&] { return tar("a.tar", [](auto& b) { b.file("sub/../../outside", "x"); }); },
         unsafe("sub/../../outside")},
        {"absolute path", [&] { return tar("a.tar", [&](auto& b) { b.file(outside.string(), "x"); }); },
         unsafe(outside.string())},
        {"backslash climb", [&] { return tar("a.tar", [](auto& b) { b.file("a\\..\\..\\outside", "x"); }); },
         unsafe("a\\..\\..\\outside")},
        {"drive letter", [&] { return tar("a.tar", [](auto& b) { b.file("C:/outside", "x"); }); },
         unsafe("C:/outside")},
        {"link to /etc", [&] { return tar("a.tar", [](auto& b) { b.symlink("a", "/etc"); }); }, linkOutside("a")},
        {"link up", [&] { return tar("a.tar", [](auto& b) { b.symlink("a", "../.."); }); }, linkOutside("a")},
        {"file through a linked folder",
         [&] {
             // The link d points to a folder inside the archive, so the link alone is acceptable.
             // What is refused is writing d/x through it: a link counts as a file, never as a
             // folder to descend into.
             return tar("a.tar", [](auto& b) { b.directory("sub").symlink("d", "sub").file("d/x", "through"); });
         },
         ConversionFailure::invalid("The archive uses a file as a folder: d/x")},
        {"link replaced by a file",
         [&] { return tar("a.tar", [](auto& b) { b.symlink("a", "first.txt").file("a", "over"); }); },
         samePath("a")},
        {"hard link outside", [&] { return tar("a.tar", [](auto& b) { b.hardLink("h", "../outside"); }); },
         unsafe("../outside")},
        {"hard link to /etc/passwd", [&] { return tar("a.tar", [](auto& b) { b.hardLink("h", "/etc/passwd"); }); },
         unsafe("/etc/passwd")},
        {"hard link to a later entry",
         [&] { return tar("a.tar", [](auto& b) { b.hardLink("h", "later").file("later", "x"); }); },
         ConversionFailure::invalid("The archive contains a hard link to a file that isn’t in it: h")},
        {"duplicate name", [&] { return tar("a.tar", [](auto& b) { b.file("first.txt", "again"); }); },
         samePath("first.txt")},
        {"file over a folder", [&] { return tar("a.tar", [](auto& b) { b.directory("d").file("d", "x"); }); },
         samePath("d")},
        {"file named like a parent", [&] { return tar("a.tar", [](auto& b) { b.file("d/x", "x").file("d", "x"); }); },
         ConversionFailure::invalid("The archive uses a folder name for a file: d")},
        {"character device", [&] { return tar("a.tar", [](auto& b) { b.special("dev/tty9", AE_IFCHR); }); },
         device("dev/tty9")},
        {"fifo", [&] { return tar("a.tar", [](auto& b) { b.special("pipe", AE_IFIFO); }); }, device("pipe")},
        // Names that are not UTF-8 show their bytes as U+FFFD in failures.
        {"fifo named in another encoding",
         [&] { return tar("a.tar", [](auto& b) { b.special("caf\xE9", AE_IFIFO); }); }, device("caf\uFFFD")},
        {"entry of no type",
         [&] {
             // A mode of 0644 has permission bits but no file type bits, so the entry is neither a
             // file, a folder nor a link. The name also carries a byte that is not UTF-8, to check
             // how it appears in the message.
             test::Rar5File typeless("caf\xE9.txt", "data");
             typeless.attributes = 0644;
             return dir.write("src/t.rar", test::rar5Archive({test::Rar5File("a.txt", "a"), typeless}));
         },
         archiveDamagedFailure("An entry has no file type: caf\uFFFD.txt")},
        {"compression method libarchive lacks",
         [&] {
             // Chains an ARM64 filter in front of LZMA2. The failure has to be the one for an
             // unsupported method, so that an intact archive is not reported as damaged.
             EXPECT_EQ(shell("echo data > a && 7z a -m0=ARM64 -m1=LZMA2 m.7z a > /dev/null"), 0);
             return src() / "m.7z";
         },
         archiveUnsupportedMethodFailure("Unexpected codec ID: a")},
        {"encrypted entry midway",
         [&] {
             // Three separate zip calls, because -P applies to what its own call adds: a and c
             // stay readable and only b needs a password. The failure thus arrives after a
             // readable entry.
             EXPECT_EQ(shell("echo a > a && echo b > b && echo c > c && zip -q m.zip a && zip -q -P secret m.zip b "
                             "&& zip -q m.zip c"),
                       0);
             return src() / "m.zip";
         },
         archivePasswordFailure()},
        {"corrupted stored RAR5",
         [&] {
             std::string bytes = test::rar5Archive({test::Rar5File("a.txt", "first file\n"),
                                                    test::Rar5File("b.txt", "second file\n")});
             // The data is stored uncompressed, so its text can be found in the archive bytes.
             // Flipping 0x20 turns the "s" (0x73) into "S" (0x53): every length stays right and
             // only the checksum can notice.
             bytes[bytes.rfind("second file")] ^= 0x20;
             return dir.write("src/c.rar", bytes);
         },
         archiveDamagedFailure("CRC32 mismatch in b.txt.")},
        {"listing of local files",
         [&] {
             // An mtree file is plain text that can name a local file as an entry's contents. The
             // named file really exists, so a reader that accepted the format would copy it into
             // the output instead of failing.
             const auto secret = dir.write("src/secret", "a file of the user’s\n");
             return dir.write("src/m.tar", "#mtree\nsecret type=file contents=" + secret.string() + "\n");
         },
         archiveDamagedFailure("Unrecognized archive format")},
        {"bzip2 bomb",
         [&] {
             // A bare compressed stream without a tar around it. The uncompressed file is removed
             // again once bzip2 has read it.
             dir.write("src/zero", bomb);
             EXPECT_EQ(shell("bzip2 -c zero > bomb.bz2 && rm zero"), 0);
             return src() / "bomb.bz2";
         },
         archiveLimitsFailure(), ArchiveLimits{10'000'000, 100}},
        {"bzip2 tar bomb",
         [&] {
             // The same content as a tar entry, so the limit is also tested where an archive
             // format lies inside the compression. The temporary builder ends with the statement,
             // before the path is returned.
             ArchiveBuilder(src() / "bomb.tar.bz2", "pax", "bzip2").file("zero", bomb);
             return src() / "bomb.tar.bz2";
         },
         archiveLimitsFailure(), ArchiveLimits{10'000'000, 100}},
        {"entry flood",
         [&] {
             ArchiveBuilder builder(src() / "flood.tar");
             // 101 empty files against a limit of 100 entries. They hold no data at all, so the
             // byte limit cannot be what stops them.
             for (int i = 0; i < 101; ++i) builder.file("f" + std::to_string(i), "");
             return src() / "flood.tar";
         },
         archiveLimitsFailure(), ArchiveLimits{10'000'000, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto archive = c.make();
        EXPECT_EQ(extract(archive, c.limits), c.failure);
        expectNothingLeft();
        // Uses symlink_status because plain exists() follows links and would report a dangling
        // link at this path as absent.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside)));
        // Clears the archive and helper files such as a, b and c, so the next case doesn't add to
        // or read leftovers.
        std::filesystem::remove_all(src());
        std::filesystem::create_directory(src());
    }
}

TEST_F(ArchiveExtractionTest, WritesTheTreeWithMaskedModesLinksAndTimes) {
    {
        ArchiveBuilder builder(src() / "tree.tar");
        // The order is deliberate: the link comes before its target, and top/early before the
        // entry for top itself. The folder then already exists as a parent when its own mode and
        // time arrive, and these must still be applied.
        builder.symlink("top/early", "sub/later.txt")
            .directory("top", 0777, 1'500'000'000)
            .directory("top/private", 0700, 1'500'000'100)
            .file("top/open.sh", "#!/bin/sh\n", 0777, 1'400'000'000)
            .file("top/writeonly", "w", 0200)
            .file("top/setuid", "s", 04755)
            .file("top/sub/later.txt", "the link’s target\n", 0644, 1'300'000'000)
            .hardLink("top/again.txt", "top/sub/later.txt");
    }
    ASSERT_EQ(extract(src() / "tree.tar"), std::nullopt);
    EXPECT_EQ(namesIn(out()), std::set<std::string>{"dest"});
    const auto top = dest() / "top";
    EXPECT_EQ(lstatOf(dest()).st_mode & 07777, 0755u);
    // The archive says 0777; write permission for group and others is masked away, which leaves
    // 0755.
    EXPECT_EQ(lstatOf(top).st_mode & 07777, 0755u);
    // Adding a name to a folder updates its modification time, so this holds only if folder times
    // are set after the contents are in place.
    EXPECT_EQ(lstatOf(top).st_mtim.tv_sec, 1'500'000'000);
    EXPECT_EQ(lstatOf(top / "private").st_mode & 07777, 0700u);
    EXPECT_EQ(lstatOf(top / "sub").st_mode & 07777, 0700u);  // made only as a parent
    EXPECT_EQ(lstatOf(top / "open.sh").st_mode & 07777, 0755u);
    EXPECT_EQ(lstatOf(top / "open.sh").st_mtim.tv_sec, 1'400'000'000);
    // The archive says 0200. The owner's read and write bits are added, giving 0600, so the user
    // can open what was extracted.
    EXPECT_EQ(lstatOf(top / "writeonly").st_mode & 07777, 0600u);
    // The setuid bit is dropped: 04755 becomes 0755.
    EXPECT_EQ(lstatOf(top / "setuid").st_mode & 07777, 0755u);
    EXPECT_TRUE(S_ISLNK(lstatOf(top / "early").st_mode));
    EXPECT_EQ(std::filesystem::read_symlink(top / "early"), "sub/later.txt");
    EXPECT_EQ(test::readFile(top / "early"), "the link’s target\n");
    // This is the link's own time. Following the link would give 1,300,000,000, the time of its
    // target.
    EXPECT_EQ(lstatOf(top / "early").st_mtim.tv_sec, 1'600'000'000);
    // Equal inode numbers show that the hard link is a second name for the same file and not a
    // copy.
    EXPECT_EQ(lstatOf(top / "again.txt").st_ino, lstatOf(top / "sub/later.txt").st_ino);
    EXPECT_EQ(lstatOf(top / "sub/later.txt").st_mtim.tv_sec, 1'300'000'000);
}

TEST_F(ArchiveExtractionTest, MacMetadataIsDroppedLikeTheWritersDropIt) {
    // The length is passed because the data starts with a zero byte; built from the pointer alone,
    // the string would be empty. It is 4 leading bytes plus the 9 of " metadata", so 13.
    const std::string appleDouble("\x00\x05\x16\x07 metadata", 13);
    {
        ArchiveBuilder builder(src() / "mac.zip", "zip");
        builder.file("Folder/docs/a", "the file\n")
            .file("Folder/docs/._a", appleDouble)
            .file("Folder/docs/._b", "no magic here\n")
            .file("Folder/.DS_Store", "finder litter")
            .file("__MACOSX/Folder/docs/._a", appleDouble)
            .file("__MACOSX/Folder/docs/readme", "dropped\n");
    }
    ASSERT_EQ(extract(src() / "mac.zip"), std::nullopt);
    // One top-level folder, so the extract tool unwraps it.
    EXPECT_EQ(namesIn(dest()), std::set<std::string>{"Folder"});
    EXPECT_EQ(namesIn(dest() / "Folder"), std::set<std::string>{"docs"});
    // The name alone doesn't decide: ._a has the metadata bytes and is dropped, ._b has ordinary
    // text and is kept. Under __MACOSX, even the plain readme goes.
    EXPECT_EQ(namesIn(dest() / "Folder/docs"), (std::set<std::string>{"a", "._b"}));
    EXPECT_EQ(test::readFile(dest() / "Folder/docs/._b"), "no magic here\n");
}

TEST_F(ArchiveExtractionTest, SingleCompressedFile) {
    dir.write("src/report.txt", "a report\n");
    // gzip -n stores neither name nor time in the stream, so both must come from the .gz file
    // itself. The two touch calls set different times to tell them apart: the result has to show
    // 1,400,000,000, not the original's 1,500,000,000.
    ASSERT_EQ(shell("touch -d @1500000000 report.txt && gzip -n report.txt && touch -d @1400000000 report.txt.gz"),
              0);
    ASSERT_EQ(extract(src() / "report.txt.gz"), std::nullopt);
    EXPECT_EQ(namesIn(dest()), std::set<std::string>{"report.txt"});
    EXPECT_EQ(test::readFile(dest() / "report.txt"), "a report\n");
    EXPECT_EQ(lstatOf(dest() / "report.txt").st_mode & 07777, 0644u);
    EXPECT_EQ(lstatOf(dest() / "report.txt").st_mtim.tv_sec, 1'400'000'000);
}

TEST_F(ArchiveExtractionTest, Blake2HashedRar5FilesAreVerified) {
    // Stores data but records the digest of hashedData, so passing two different strings makes a
    // file that fails its hash. The CRC is left out, which makes the digest the only check that
    // can catch this.
    const auto hashed = [](const std::string& data, const std::string& hashedData) {
        Blake2spDigest digest;
        // A null key with length 0 selects the plain, unkeyed hash.
        blake2sp(digest.data(), hashedData.data(), nullptr, digest.size(), hashedData.size(), 0);
        test::Rar5File file("h.txt", data);
        file.withoutCRC().withExtra(test::rar5Record(2, test::vint(0) + std::string(digest.begin(), digest.end())));
        return file;
    };
    dir.write("src/good.rar", test::rar5Archive({hashed("hashed data\n", "hashed data\n"), test::Rar5File("z", "z")}));
    ASSERT_EQ(extract(src() / "good.rar"), std::nullopt);
    EXPECT_EQ(test::readFile(dest() / "h.txt"), "hashed data\n");
    std::filesystem::remove_all(dest());

    // Differs from the hashed text in one letter and has the same length, so no size check can
    // reject it first.
    dir.write("src/bad.rar", test::rar5Archive({hashed("hashed dats\n", "hashed data\n")}));
    EXPECT_EQ(extract(src() / "bad.rar"), archiveDamagedFailure("BLAKE2sp mismatch in h.txt."));
    expectNothingLeft();

    ASSERT_EQ(extract(test::rarFixture("rar5_blake2.rar")), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(dest() / "cebula.txt"));
}

// A RAR5 file header may carry an encryption record while its data are
// stored in the clear; libarchive reads them as stored, and bsdtar extracts
// them. They extract here too, once they match their checksum; data that do
// not are the encrypted data the record announced.
TEST_F(ArchiveExtractionTest, Rar5FilesWithAnEncryptionRecordAreDecidedByTheirData) {
    // Version 0, flags 0 (no password check), the key's strength, salt, IV.
    const std::string encryption = test::rar5Record(1, test::vint(0) + test::vint(0) + std::string(1, '\x0F') +
                                                           std::string(32, '\x5A'));
    // Adds only the record; the data stays readable in the archive. This is what lets the
    // corrupted case below find its text.
    const auto announced = [&](const std::string& name, const std::string& data) {
        return test::Rar5File(name, data).withExtra(encryption);
    };
    const auto clear =
        dir.write("src/clear.rar", test::rar5Archive({announced("a.txt", "first file\n"),
                                                      announced("b.txt", "second file\n"),
                                                      test::Rar5File("c.txt", "third file\n")}));
    // bsdtar unpacks the same archive as a reference, and the results are compared file by file.
    ASSERT_EQ(test::runShell("mkdir " + quoted(dir / "bsdtar") + " && bsdtar -xf " + quoted(clear) + " -C " +
                             quoted(dir / "bsdtar")),
              0);
    ASSERT_EQ(extract(clear), std::nullopt);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(test::readFile(dest() / name), test::readFile(dir / "bsdtar" / name)) << name;
    std::filesystem::remove_all(dest());
    // expectNothingLeft() accepts only src and out beside each other, so the reference folder has
    // to go first.
    std::filesystem::remove_all(dir / "bsdtar");

    std::string bytes = test::rar5Archive({test::Rar5File("a.txt", "first file\n"),
                                           announced("b.txt", "second file\n")});
    // The same bit flip as in the corrupted RAR5 case above, which gives a CRC32 failure. Here the
    // entry has an encryption record, so the mismatch is reported as a missing password instead.
    bytes[bytes.rfind("second file")] ^= 0x20;
    EXPECT_EQ(extract(dir.write("src/encrypted.rar", bytes)), archivePasswordFailure());
    expectNothingLeft();
}

TEST_F(ArchiveExtractionTest, CancellingMidwayLeavesNothing) {
    std::string big;
    // Varying digits keep gzip from shrinking the text to almost nothing, so there is a real
    // stream left to read when the cancellation comes.
    for (long long i = 0; big.size() < 6'000'000; ++i) big += std::to_string(i * 7919) + "\n";
    ArchiveBuilder(src() / "big.tar.gz", "pax", "gzip").file("a.txt", "small\n").file("big.txt", big);
    const auto cancellation = ProcessCancellation::create();
    std::vector<double> values;
    // Cancels from inside the first progress report, so the request arrives while extraction is
    // under way. The check that values is not empty proves this path was taken.
    const ProgressScope progress([&](double value) {
        values.push_back(value);
        cancellation->cancel();
    });
    EXPECT_EQ(extract(src() / "big.tar.gz", {}, cancellation, progress), ConversionFailure::cancelled());
    EXPECT_FALSE(values.empty());
    expectNothingLeft();
}

TEST_F(ArchiveExtractionTest, ProgressEndsAtOneAndAnExistingDestinationIsKept) {
    ArchiveBuilder(src() / "small.tar").file("a", "a");
    std::vector<double> values;
    const ProgressScope progress([&](double value) { values.push_back(value); });
    ASSERT_EQ(extract(src() / "small.tar", {}, nullptr, progress), std::nullopt);
    // An archive this small reports once, at completion. Comparing the whole vector also rules out
    // a repeated 1.0.
    EXPECT_EQ(values, std::vector<double>{1.0});

    // The destination exists now: a second extraction refuses to touch it.
    const auto failure = extract(src() / "small.tar");
    ASSERT_TRUE(failure.has_value());
    // The failure names the destination, and the checks after it show that the earlier content
    // survived and no working folder was left beside it.
    EXPECT_EQ(*failure, posixFailure(EEXIST, dest().string()));
    EXPECT_EQ(test::readFile(dest() / "a"), "a");
    EXPECT_EQ(namesIn(out()), std::set<std::string>{"dest"});
}

TEST_F(ArchiveExtractionTest, DamagedArchiveAfterWrittenEntriesLeavesNothing) {
    std::string data(300'000, 'x');
    // Puts a letter at every seventh position and leaves x elsewhere: index 0 gets a, index 7 gets
    // h, and index 28 gets c because 28 % 26 is 2.
    for (size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 26);
    ArchiveBuilder(src() / "t.tar.gz", "pax", "gzip").file("one", data).file("two", data).file("three", data);
    ASSERT_EQ(shell("head -c $(( $(stat -c %s t.tar.gz) - 4000 )) t.tar.gz > cut.tar.gz"), 0);
    const auto failure = extract(src() / "cut.tar.gz");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->errorDescription(), "The archive is damaged or incomplete.");
    expectNothingLeft();
}

// A stored ZIP of one entry whose size fields say `declared`, whatever the
// data holds.
std::string storedZip(const std::string& name, const std::string& data, uint32_t declared) {
    std::string bytes;
    // ZIP numbers are little-endian, so the low byte goes first. The shift binds tighter than the
    // mask: v >> 8 & 0xFF is the second byte.
    const auto u16 = [&](uint32_t v) { bytes += {char(v & 0xFF), char(v >> 8 & 0xFF)}; };
    // Low half first, for the same reason: 0x04034B50 becomes the bytes 50 4B 03 04.
    const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const uint32_t crc = test::crc32Of(data);
    // The run of fields that the local and the central header share, from checksum to extra-field
    // length. Checksum and compressed size are true; only the uncompressed size is `declared`, and
    // both headers give the same value, so they never contradict each other.
    const auto sizes = [&] {
        u32(crc);
        u32(static_cast<uint32_t>(data.size()));
        u32(declared);
        u16(static_cast<uint32_t>(name.size()));
        u16(0);
    };
    // The local header. Method 0 means stored, and the date 0x21 is 1 January 1980, since month
    // and day count from 1 and a zero date would not be valid.
    u32(0x04034B50), u16(20), u16(0), u16(0), u16(0), u16(0x21), sizes();
    bytes += name + data;
    // The central directory's offset, which the end record needs. For "a.txt" with 29 bytes of
    // data it is 30 + 5 + 29 = 64.
    const auto central = static_cast<uint32_t>(bytes.size());
    u32(0x02014B50), u16(20), u16(20), u16(0), u16(0), u16(0), u16(0x21), sizes();
    // The last field is the local header's offset, 0 because the entry starts the file.
    u16(0), u16(0), u16(0), u32(0), u32(0);
    bytes += name;
    // Must be taken before the end record is appended. With a five-letter name it is 46 + 5 = 51.
    const auto centralSize = static_cast<uint32_t>(bytes.size()) - central;
    u32(0x06054B50), u16(0), u16(0), u16(1), u16(1), u32(centralSize), u32(central), u16(0);
    return bytes;
}

// Only a size field that is whole multiples of 4 GiB short is taken as an old
// writer's wrapped size; any other mismatch is still damage.
TEST_F(ArchiveExtractionTest, AZipEntrySizeThatIsOffOtherwiseIsRefused) {
    const std::string data = "stored data of twenty-nine b.";
    const auto size = static_cast<uint32_t>(data.size());
    // The control case: with the true size the hand-made ZIP extracts, so the refusals below come
    // from the size field and not from a flaw in the headers.
    ASSERT_EQ(extract(dir.write("src/exact.zip", storedZip("a.txt", data, size))), std::nullopt);
    EXPECT_EQ(test::readFile(dest() / "a.txt"), data);
    std::filesystem::remove_all(dest());
    // For 29 bytes of data these declare 27, 31 and 0: too small, too large, and an entry that
    // claims to be empty.
    for (const uint32_t declared : {size - 2, size + 2, 0u}) {
        SCOPED_TRACE(declared);
        const auto failure = extract(dir.write("src/off.zip", storedZip("a.txt", data, declared)));
        ASSERT_TRUE(failure.has_value());
        // Compares only the kind, which leaves the wording free to differ between the three sizes.
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::failed) << failure->errorDescription();
        expectNothingLeft();
    }
}

// A few hundred KiB that expand to 64 MiB meet a disk of 16 MiB: a gzip,
// whose trailer states its length, is refused before anything is written;
// a bzip2 stream, which states none, stops while the disk still keeps its
// margin. Both with the no-space failure, and both leave nothing.
TEST_F(ArchiveExtractionTest, ExpansionBeyondTheDestinationsRoomStopsEarly) {
    // Builds both archives under src(), outside the small disk, so only extracted output takes up
    // its 16 MiB.
    ASSERT_EQ(shell("head -c 67108864 /dev/zero > zeros && gzip -c zeros > zeros.gz && bzip2 -c zeros > zeros.bz2 "
                    "&& rm zeros"),
              0);
    const test::TempDir mountPoint;
    const auto disk = mountPoint / "disk";
    std::filesystem::create_directory(disk);
    const std::string noSpace = ConversionFailure::posixMessage(ENOSPC)->message;
    for (const char* name : {"zeros.gz", "zeros.bz2"}) {
        SCOPED_TRACE(name);
        const auto result = test::full_disk::runOnSmallDisk(disk, 16u << 20, [&] {
            // The maximum value stands for "no reading yet". If it is still there at the end, no
            // progress report came, which the verdict words as nothing written.
            uint64_t leastFree = UINT64_MAX;
            // Samples the free space at every progress report and keeps the lowest reading, since
            // the space is free again once the failed extraction has cleaned up.
            const auto watch = ProgressScope([&](double) {
                struct statfs status {};
                if (::statfs(disk.c_str(), &status) == 0)
                    leastFree = std::min<uint64_t>(leastFree, status.f_bfree * status.f_bsize);
            });
            const auto failure = failureOf(
                [&] { ArchiveEngine::extract(src() / name, disk / "zeros", nullptr, watch, ArchiveLimits{}); });
            // Looked up here, inside the callback, because the small disk is only there while it
            // runs.
            const bool empty = std::filesystem::is_empty(disk);
            // Packs failure, leftovers and lowest free space into one string, so a single
            // comparison covers them all. The margin counts as kept when at least 512 KiB, 524,288
            // bytes, stayed free.
            return (failure ? failure->errorDescription() : std::string("extracted")) + (empty ? "" : ", left over") +
                   (leastFree == UINT64_MAX ? ", nothing written"
                                            : leastFree >= (512u << 10) ? ", margin kept" : ", disk filled");
        });
        if (!result) GTEST_SKIP() << "this system refuses a mount namespace";
        EXPECT_EQ(*result, noSpace + (std::string(name) == "zeros.gz" ? ", nothing written" : ", margin kept"));
    }
}

TEST(FolderArchiveSink, CaseInsensitiveVolumesRefuseCaseOnlyDuplicates) {
    test::TempDir dir;
    EXPECT_FALSE(FolderArchiveSink::isCaseInsensitive(dir.path()));
    // For a folder that can't be examined the answer is the cautious one, true, which refuses
    // clashing names rather than letting one overwrite the other.
    EXPECT_TRUE(FolderArchiveSink::isCaseInsensitive(dir / "missing"));
    // Whatever the check does to find out, it must leave no file behind in the user's folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // Passing true turns on the case-insensitive rules although this disk tells case apart, so the
    // test needs no special volume.
    FolderArchiveSink sink(dir / "root", true);
    sink.add(test::fileItem("a/x", "x"), test::readerOf("x"));
    sink.add(test::fileItem("a/y", "y"), test::readerOf("y"));
    sink.add(test::fileItem("a/B.txt", "b"), test::readerOf("b"));
    // Both parts of the path clash, A with a and b.txt with B.txt. The first differing folder is
    // the one reported.
    EXPECT_EQ(failureOf([&] { sink.add(test::fileItem("A/b.txt", "b"), test::readerOf("b")); }),
              ConversionFailure::failed(
                  "The archive contains duplicate names that differ only in letter case: a and A.",
                  "This disk doesn’t tell upper and lower case apart, so both can’t be extracted here. Extract it "
                  "to a case-sensitive disk, or convert it to another archive format instead."));
}

// ext4 gives a file at most 65,000 names; a folder that refuses a link (FAT
// refuses them all) gets a copy in its place.
TEST(FolderArchiveSink, NamesTheFolderCannotLinkBecomeCopies) {
    test::TempDir dir;
    FolderArchiveSink sink(dir / "root", false);
    auto file = test::fileItem("f", "the data\n");
    file.permissions = 0640;
    file.modified = ArchiveTime{1'500'000'000, 0};
    sink.add(file, test::readerOf("the data\n"));
    ArchiveItem link;
    link.kind = ArchiveItem::Kind::hardLink;
    link.link = "f";
    constexpr int names = 65'010;
    for (int i = 0; i < names; ++i) {
        // The same item is reused with a new path each time, always linking to f. It comes with an
        // empty reader, since a hard link has no data of its own.
        link.path = "l" + std::to_string(i);
        sink.add(link, {});
    }
    sink.finish();

    const ino_t original = lstatOf(dir / "root/f").st_ino;
    int copies = 0;
    for (int i = 0; i < names; ++i) {
        const auto path = dir / ("root/l" + std::to_string(i));
        ASSERT_EQ(test::readFile(path), "the data\n");
        const struct stat status = lstatOf(path);
        // The original's inode means a true hard link. Any other inode is a copy, which must carry
        // the original's mode and time as well as its data.
        if (status.st_ino == original) continue;
        ++copies;
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        EXPECT_EQ(status.st_mtim.tv_sec, 1'500'000'000);
    }
    struct statfs volume {};
    ASSERT_EQ(::statfs(dir.path().c_str(), &volume), 0);
    if (volume.f_type == 0xEF53) {
        // With f itself there are 65,011 names for a file that may have 65,000, so 11 become
        // copies. On other kinds of volume the number is left open and only the contents and
        // attributes are checked.
        EXPECT_EQ(copies, names + 1 - 65'000);
    }
}

TEST(FolderArchiveSink, RefusesWhatItCannotWrite) {
    test::TempDir dir;
    FolderArchiveSink sink(dir / "root", false);
    sink.add(test::fileItem("a", "a"), test::readerOf("a"));
    ArchiveItem hardLink;
    hardLink.path = "a";
    hardLink.kind = ArchiveItem::Kind::hardLink;
    hardLink.link = "a";
    // The link has two faults, a path already in use and itself as target. The repeated path is
    // the one reported.
    EXPECT_EQ(failureOf([&] { sink.add(hardLink, {}); }),
              ConversionFailure::invalid("The archive contains the same path more than once: a"));
    hardLink.link.reset();
    // A fresh path, so that the missing target is the only fault left.
    hardLink.path = "h";
    EXPECT_EQ(failureOf([&] { sink.add(hardLink, {}); }), archiveDamagedFailure("A hard link has no target."));
    EXPECT_EQ(failureOf([&] { sink.add(test::fileItem("b", "b"), {}); }),
              archiveDamagedFailure("An entry has no data: b"));
    // The item is described with six bytes but its reader gives only five, so the shortfall must
    // be noticed instead of leaving a short file.
    EXPECT_EQ(failureOf([&] { sink.add(test::fileItem("c", "longer"), test::readerOf("short")); }),
              archiveDamagedFailure("An entry is truncated."));
    // a is already a file, so it can't become the parent of a/x. The message names the clashing
    // parent, not the new entry.
    EXPECT_EQ(failureOf([&] { sink.add(test::fileItem("a/x", "x"), test::readerOf("x")); }),
              ConversionFailure::invalid("The archive contains the same path more than once: a"));
}

}  // namespace
}  // namespace tamarindle

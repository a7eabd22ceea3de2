/*
 * Runs the archive transcoder on archives made by command line tools, by the RAR builders and by
 * the byte writers below, and checks layouts, limits, cancellation, progress and damage reports.
 * The usual path is inspect, which picks a layout or throws, and then transcodeSingleFile or
 * transcodeArchive, which hands entries to a MemorySink whose records are compared. The fixture
 * gives each test a temporary folder with a workspace inside it, and several tests require that
 * workspace to be empty afterwards. Input that might exhaust memory or time runs in a bounded
 * child process. SevenZipHeader::read and readSpoolFile are also tested directly.
 */
#include "engines/archive/ArchiveTranscoder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "engines/archive/ArchiveEngine.h"
#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/ByteAppenders.h"
#include "engines/archive/Crc32.h"
#include "engines/archive/SevenZipHeader.h"
#include "tests/engines/archive/ArchiveTestSupport.h"
#include "tests/engines/archive/MemorySink.h"
#include "tests/engines/archive/RarBuilder.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using Layout = ArchiveTranscoder::Layout;
using test::failureOf;
using test::quoted;

// A ZIP64 archive whose one stored entry declares `size` bytes of zeros that
// are a hole in the file: it claims that much data and takes no room on disk.
void writeSparseZip(const std::filesystem::path& path, uint64_t size) {
    const std::string name = "zeros";
    // What the local header and the central record share: from the version
    // needed to the extra field's length, and the name with the ZIP64 extra.
    Bytes shared;
    appendUInt16(shared, 45);
    appendUInt32(shared, 0);                    // flags, method
    appendUInt32(shared, 0);                    // time, date
    appendUInt32(shared, 0);                    // CRC-32 (never read)
    // Fills two 32-bit size fields at once. All ones in them tell a reader to take the sizes from
    // the ZIP64 extra field.
    appendUInt64(shared, 0xFFFFFFFFFFFFFFFF);  // both sizes: in the extra
    appendUInt16(shared, static_cast<uint32_t>(name.size()));
    // The extra field's whole length: 2 bytes of id, 2 of length and two 8-byte sizes.
    appendUInt16(shared, 20);
    Bytes nameAndExtra(name.begin(), name.end());
    appendUInt16(nameAndExtra, 1);
    appendUInt16(nameAndExtra, 16);
    appendUInt64(nameAndExtra, size);
    appendUInt64(nameAndExtra, size);

    Bytes local;
    appendUInt32(local, 0x04034B50);
    local.insert(local.end(), shared.begin(), shared.end());
    local.insert(local.end(), nameAndExtra.begin(), nameAndExtra.end());

    Bytes tail;
    // The directory starts where the data would end, though no data are written. The local header
    // takes 55 bytes, so with 21 GiB declared this is 55 + 22,548,578,304 = 22,548,578,359.
    const uint64_t directoryOffset = local.size() + size;
    appendUInt32(tail, 0x02014B50);
    appendUInt16(tail, 0x031E);
    tail.insert(tail.end(), shared.begin(), shared.end());
    // Four fields of 16 bits, after which the next line fills the upper half of the external
    // attributes with the Unix mode of a regular file.
    for (int i = 0; i < 4; ++i) appendUInt16(tail, 0);  // comment, disk, internal attributes, external (low)
    appendUInt16(tail, 0100644);
    appendUInt32(tail, 0);  // local header offset
    tail.insert(tail.end(), nameAndExtra.begin(), nameAndExtra.end());
    // Taken here because the tail so far holds just the one central record; the end records
    // appended next must not count.
    const uint64_t directorySize = tail.size();
    const uint64_t endOffset = directoryOffset + directorySize;
    appendUInt32(tail, 0x06064B50);
    // The bytes of this record that follow the length itself: two 16-bit versions and five 64-bit
    // values, 4 + 40 = 44.
    appendUInt64(tail, 44);
    appendUInt16(tail, 0x031E);
    appendUInt16(tail, 45);
    appendUInt64(tail, 0);  // this disk, directory disk
    appendUInt64(tail, 1);
    appendUInt64(tail, 1);
    appendUInt64(tail, directorySize);
    appendUInt64(tail, directoryOffset);
    appendUInt32(tail, 0x07064B50);
    appendUInt32(tail, 0);
    // The locator points at the ZIP64 end record, which starts right behind the directory.
    appendUInt64(tail, endOffset);
    appendUInt32(tail, 1);
    appendUInt32(tail, 0x06054B50);
    appendUInt64(tail, 0x0001000100000000ull);  // disks 0, one entry here and in all
    appendUInt32(tail, static_cast<uint32_t>(directorySize));
    // All ones again: the true directory offset does not fit in 32 bits for a large entry and is
    // found in the ZIP64 record.
    appendUInt32(tail, 0xFFFFFFFF);
    appendUInt16(tail, 0);

    // O_EXCL makes an existing file an error, so no old content can fill the hole. A failing
    // ASSERT leaves only this function, and the calling test goes on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, local.data(), local.size(), 0), static_cast<ssize_t>(local.size()));
    // Writing far past the end of the file leaves a hole in between, which reads as zeros.
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(directoryOffset)),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
}

// A 7z number: as many leading one bits in the first byte as bytes follow.
void appendSevenZipNumber(Bytes& bytes, uint64_t value) {
    // Finds the fewest extra bytes that can hold the value. For 300, no extra byte allows only
    // values below 128, and one allows values below 16,384. The first byte is then 0x80 with 300
    // >> 8 = 1 in its low bits, and the low byte 0x2C follows, giving 81 2C.
    for (int extra = 0; extra < 8; ++extra) {
        if (value < (uint64_t{1} << (7 * (extra + 1)))) {
            const auto first = static_cast<uint8_t>((0xFF00u >> extra) & 0xFF);
            bytes.push_back(static_cast<uint8_t>(first | (value >> (8 * extra))));
            for (int i = 0; i < extra; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
            return;
        }
    }
    // Values of 2^56 and more leave no room in the first byte, so it only says that all eight
    // bytes follow.
    bytes.push_back(0xFF);
    appendUInt64(bytes, value);
}

// A 7z of one stored byte whose plain header says what `header` says, with
// both CRCs right, so that only its counts are wrong.
Bytes sevenZipWithHeader(const Bytes& header, uint64_t headerOffset = 1) {
    // The offset counts from the end of the 32 bytes at the start of the file (8 + 4 + 20), so the
    // default of 1 skips exactly the stored byte 'x'.
    Bytes start;
    appendUInt64(start, headerOffset);
    appendUInt64(start, header.size());
    appendUInt32(start, updateCrc32(0, header));
    Bytes file = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    // Covers the offset, size and CRC of the header, so it can be computed only once all three are
    // in place.
    appendUInt32(file, updateCrc32(0, start));
    file.insert(file.end(), start.begin(), start.end());
    file.push_back('x');
    file.insert(file.end(), header.begin(), header.end());
    return file;
}

// The header of a 7z whose one stored folder of one byte is split into
// `substreams` streams (no sizes stated), followed by `files` file records,
// and which declares `folders` folders of which it describes one.
Bytes sevenZipHeader(uint64_t folders, uint64_t substreams, uint64_t files) {
    // The fixed pieces add up to 24 bytes around three numbers of variable length. With small
    // counts the header takes 27 bytes, and with two counts of 90,000,000 it takes 33.
    Bytes h = {0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0x01, 0x00, 0x07, 0x0B};
    appendSevenZipNumber(h, folders);
    h.insert(h.end(), {0x00, 0x01, 0x01, 0x00, 0x0C, 0x01, 0x00, 0x08, 0x0D});
    appendSevenZipNumber(h, substreams);
    h.insert(h.end(), {0x00, 0x00, 0x05});
    appendSevenZipNumber(h, files);
    h.insert(h.end(), {0x00, 0x00});
    return h;
}

// What the parent learns about the child: the text it sent, the wall time from before the fork to
// its end, and its peak memory.
struct ChildRun {
    std::string outcome;
    double seconds = 0;
    long maximumKilobytes = 0;
};

// Runs `body` in a child process whose address space is bounded (where the
// sanitizers leave room for that) and reports what it returned, how long it
// took and its peak resident memory.
ChildRun runBounded(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {"no pipe"};
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
#if !defined(__SANITIZE_ADDRESS__)
        // Soft and hard limit are both 4 GiB, so an oversized allocation fails inside the child
        // and does not strain the machine.
        const rlimit bound{4ull << 30, 4ull << 30};
        ::setrlimit(RLIMIT_AS, &bound);
#endif
        // Bounds processor time, so an endless loop gets the child killed and the parent's read
        // comes to an end.
        const rlimit seconds{20, 20};
        ::setrlimit(RLIMIT_CPU, &seconds);
        std::string outcome;
        // An exception must not leave the child's branch, or a second copy of the test program
        // would run on. It becomes text for the parent, and _exit then skips the exit handlers
        // inherited from the parent.
        try {
            outcome = body();
        } catch (const std::exception& error) {
            outcome = std::string("thrown: ") + error.what();
        }
        (void)!::write(fds[1], outcome.data(), outcome.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its own write end, so read returns 0 once the child is gone. Reading
    // comes before waiting: a child blocked on a full pipe would never exit.
    std::string outcome;
    char piece[512];
    for (ssize_t n; (n = ::read(fds[0], piece, sizeof(piece))) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        outcome.append(piece, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    // wait4 gives the figures of this one child, so earlier children do not blur the peak. Linux
    // counts ru_maxrss in kilobytes.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ChildRun run{outcome, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                 usage.ru_maxrss};
    // A child ended by a signal, for example over its CPU limit, may have sent nothing or only a
    // part, so its text is replaced.
    if (!WIFEXITED(status)) run.outcome = "child died";
    return run;
}

// Keeps the sources and the workspace apart, so that whatever is found in the workspace was left
// there by the code under test.
class ArchiveTranscoderTest : public ::testing::Test {
protected:
    // The transcoder is given a workspace that already exists.
    void SetUp() override { std::filesystem::create_directory(workspace()); }

    std::filesystem::path workspace() const { return dir / "workspace"; }

    ArchiveTranscoder transcoder(const std::filesystem::path& source, ArchiveLimits limits = {},
                                 std::shared_ptr<ProcessCancellation> cancellation = nullptr,
                                 ProgressScope progress = {}) const {
        // Each call makes a new transcoder, so no state carries over from one check to the next.
        // The defaults mean default limits, no cancellation and no progress reports.
        return ArchiveTranscoder{source, workspace(), std::move(cancellation), std::move(progress), limits};
    }

    // Commands run inside the temporary folder and can use bare file names.
    int shell(const std::string& command) { return test::runShell("cd " + quoted(dir.path()) + " && " + command); }

    // Includes the nanoseconds, because a layout that takes its time from the file is compared
    // exactly.
    std::optional<ArchiveTime> mtimeOf(const std::string& name) const {
        struct stat status;
        if (::stat((dir / name).c_str(), &status) != 0) return std::nullopt;
        return ArchiveTime{status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    }

    bool workspaceIsEmpty() const { return std::filesystem::is_empty(workspace()); }

    test::TempDir dir;
};

TEST_F(ArchiveTranscoderTest, DeclaredTotalsBeyondTheLimitsAreRefusedBeforeAnyOutput) {
    // 21 GiB are 22,548,578,304 bytes, the number the bsdtar listing below must show. That proves
    // the handmade zip is well formed, so the refusal comes from the limit and not from damage.
    writeSparseZip(dir / "bomb.zip", 21ull << 30);
    ASSERT_EQ(shell("bsdtar -tvf bomb.zip | grep -q ' 22548578304 '"), 0);
    EXPECT_EQ(failureOf([&] { transcoder(dir / "bomb.zip").inspect(); }), archiveLimitsFailure());
    EXPECT_EQ(failureOf([&] {
                  // The same refusal must pass through the engine's whole conversion and leave
                  // neither an output file nor anything in the workspace.
                  ArchiveEngine::convert(dir / "bomb.zip", FileFormat::tar, dir / "out.tar", ConversionSettings{},
                                         EngineRunner(), workspace());
              }),
              archiveLimitsFailure());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.tar"));
    EXPECT_TRUE(workspaceIsEmpty());

    // Two entries of 600 bytes count; names the copy drops do not.
    const std::string a(600, 'a');
    const std::string b(600, 'b');
    for (const char* name : {"a", "b", "__MACOSX/._a", ".DS_Store"}) dir.write(std::string("t/") + name, a);
    ASSERT_EQ(shell("cd t && bsdtar --format zip -cf ../t.zip a b __MACOSX/._a .DS_Store && "
                    "7z a -bd ../t.7z a b __MACOSX/._a .DS_Store > /dev/null && "
                    "bsdtar --format pax -cf ../t.tar a b __MACOSX/._a .DS_Store"),
              0);
    dir.write("t5.rar", test::rar5Archive({test::Rar5File("a", a), test::Rar5File("b", b),
                                           test::Rar5File("__MACOSX/._a", a), test::Rar5File(".DS_Store", a)}));
    dir.write("t4.rar", test::rar4Archive({test::Rar4File("a", a), test::Rar4File("b", b),
                                           test::Rar4File("__MACOSX/._a", a), test::Rar4File(".DS_Store", a)}));
    for (const char* name : {"t.zip", "t.7z", "t5.rar", "t4.rar"}) {
        SCOPED_TRACE(name);
        // The limits are bytes, then entries. Exactly 2 × 600 = 1,200 bytes in 2 entries is still
        // allowed, and one byte or one entry less is refused. If the dropped names counted, it
        // would be 2,400 bytes in 4 entries.
        EXPECT_EQ(transcoder(dir / name, {1'200, 2}).inspect(), Layout::archive());
        EXPECT_EQ(failureOf([&] { transcoder(dir / name, {1'199, 2}).inspect(); }), archiveLimitsFailure());
        EXPECT_EQ(failureOf([&] { transcoder(dir / name, {1'200, 1}).inspect(); }), archiveLimitsFailure());
    }
    // A tar declares nothing ahead: its data is counted as it arrives.
    EXPECT_EQ(transcoder(dir / "t.tar", {1'199, 1}).inspect(), Layout::archive());
}

// A 7z header of a few dozen bytes may declare a hundred million folders,
// streams or files; libarchive would size and fill its tables by them in one
// call. Such a header is refused before libarchive sees it, at once and in
// little memory.
TEST_F(ArchiveTranscoderTest, SevenZipCountsTheHeaderCannotHoldAreRefusedAtOnce) {
    // As a 7z number this takes four bytes, E5 80 4A 5D, so each file below stays tiny.
    const uint64_t absurd = 90'000'000;
    struct Case {
        const char* name;
        Bytes file;
    };
    // The first three rows have counts too large for so short a header. The first one raises
    // streams and files together, so the two agree with each other and only their size gives them
    // away. The last row has honest counts but a header offset of 4,096, far behind the end of the
    // file.
    const Case cases[] = {
        {"substreams.7z", sevenZipWithHeader(sevenZipHeader(1, absurd, absurd))},
        {"folders.7z", sevenZipWithHeader(sevenZipHeader(absurd, 1, 1))},
        {"files.7z", sevenZipWithHeader(sevenZipHeader(1, 1, absurd))},
        {"outside.7z", sevenZipWithHeader(sevenZipHeader(1, 1, 1), 4096)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), 200u);
        const auto source = dir.write(c.name, std::string(c.file.begin(), c.file.end()));
        // failureOf runs within the child, since only text can cross the pipe. The outcome is the
        // failure's description or "accepted".
        const ChildRun run = runBounded([&] {
            const auto failure = failureOf([&] { transcoder(source).inspect(); });
            return failure ? failure->errorDescription() : std::string("accepted");
        });
        EXPECT_EQ(run.outcome, "The archive is damaged or incomplete.");
        EXPECT_LT(run.seconds, 20.0);
        // Even 8 bytes for each of 90,000,000 items would take about 703,000 kilobytes, so a table
        // sized by the declared count would break this bound.
        EXPECT_LT(run.maximumKilobytes, 400'000);
    }

    // The same header with counts it can hold passes on to libarchive.
    const auto sound = dir.write("sound.7z", [] {
        const Bytes file = sevenZipWithHeader(sevenZipHeader(1, 1, 1));
        return std::string(file.begin(), file.end());
    }());
    EXPECT_EQ(SevenZipHeader::read(sound).value().declaredBytes, 1u);
}

TEST_F(ArchiveTranscoderTest, SevenZipHeadersAreReadAsWrittenAndTheWalkIsCancellable) {
    const std::string a(600, 'a');
    // The number added to each file makes the contents differ and the lengths uneven: 601 bytes
    // for f0 to f9 and 602 for f10 to f39.
    for (int i = 0; i < 40; ++i) dir.write("t/f" + std::to_string(i), a + std::to_string(i));
    dir.write("t/empty", "");
    // Four shapes of header: uncompressed, one folder per file, one folder for many files, and a
    // filter that splits its data into several streams.
    ASSERT_EQ(shell("cd t && 7z a -bd ../plain.7z -mhc=off . > /dev/null && 7z a -bd ../each.7z -ms=off . > /dev/null "
                    "&& 7z a -bd ../solid.7z -ms=on . > /dev/null && 7z a -bd ../exe.7z -mf=BCJ2 . > /dev/null"),
              0);
    // Forty files of at least 601 bytes, and one byte more for the thirty with two digits: 24,070.
    // The empty file adds no bytes but is the 41st entry.
    const int64_t total = 40 * 601 + 30;
    EXPECT_EQ(SevenZipHeader::read(dir / "plain.7z").value().declaredBytes, static_cast<uint64_t>(total));
    for (const char* name : {"plain.7z", "each.7z", "solid.7z", "exe.7z"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureOf([&] { transcoder(dir / name, {total, 41}).inspect(); }), std::nullopt);
        EXPECT_EQ(failureOf([&] { transcoder(dir / name, {total - 1, 41}).inspect(); }), archiveLimitsFailure());
        EXPECT_EQ(failureOf([&] { transcoder(dir / name, {total, 40}).inspect(); }), archiveLimitsFailure());
        // Cancelled before the start, so inspect has to notice it by itself while it works on the
        // header.
        const auto cancellation = ProcessCancellation::create();
        cancellation->cancel();
        EXPECT_EQ(failureOf([&] { transcoder(dir / name, {}, cancellation).inspect(); }),
                  ConversionFailure::cancelled());
    }
    // A file that is no 7z gives nothing and does not throw.
    EXPECT_EQ(SevenZipHeader::read(dir / "t" / "f1"), std::nullopt);
}

TEST_F(ArchiveTranscoderTest, InspectionDecidesTheLayout) {
    dir.write("text.txt", "not an archive, only text\n");
    dir.write("report.pdf", "%PDF-1.4 pretend\n");
    ASSERT_EQ(shell("mkdir t && echo hi > t/f && bsdtar -cf plain.tar t"), 0);
    // The same compressed TAR under two names: what is inside decides, even where the name does
    // not mention a TAR.
    ASSERT_EQ(shell("gzip -c plain.tar > notes.gz && cp notes.gz backup.tgz"), 0);
    ASSERT_EQ(shell("bsdtar -cf - --format cpio t | xz > list.xz"), 0);
    // With -n the header carries neither name nor time, so the entry is named after the file
    // without its suffix and takes the file's own time.
    ASSERT_EQ(shell("gzip -nc text.txt > report.txt.gz"), 0);
    // With -N both are stored, and the stored name wins over "other".
    ASSERT_EQ(shell("touch -d @1500000000 report.pdf && gzip -Nc report.pdf > other.gz"), 0);
    // Plain text under both names: x.gz is a single file, but x.tar.gz promises a TAR and must
    // fail.
    ASSERT_EQ(shell("gzip -nc text.txt > x.gz && cp x.gz x.tar.gz"), 0);
    // The first file has nothing before its suffix, so the entry is called "data". The second is
    // not compressed at all, which inspection does not yet object to.
    ASSERT_EQ(shell("bzip2 -c text.txt > .bz2 && cp text.txt plain.gz"), 0);
    // Names the archive reader would refuse as unsafe are not given to an entry.
    ASSERT_EQ(shell("bzip2 -c text.txt > ...bz2 && bzip2 -c text.txt > '..\\up.bz2' && bzip2 -c text.txt > C:.bz2 && "
                    "cp text.txt C: && gzip -c C: > drive.gz"),
              0);

    struct Case {
        const char* name;
        std::optional<Layout> layout;  // nothing: the TAR payload failure
    };
    // drive.gz stores the name "C:", which is refused in favour of the file's own stem, while the
    // stored time is kept in whole seconds. text.txt has no compression suffix and is passed on as
    // an archive.
    const Case cases[] = {
        {"plain.tar", Layout::archive()},
        {"notes.gz", Layout::archive()},
        {"backup.tgz", Layout::archive()},
        {"list.xz", Layout::archive()},
        {"report.txt.gz", Layout::singleFile("report.txt", mtimeOf("report.txt.gz"))},
        {"other.gz", Layout::singleFile("report.pdf", ArchiveTime{1'500'000'000, 0})},
        {"x.gz", Layout::singleFile("x", mtimeOf("x.gz"))},
        {"x.tar.gz", std::nullopt},
        {".bz2", Layout::singleFile("data", mtimeOf(".bz2"))},
        {"...bz2", Layout::singleFile("data", mtimeOf("...bz2"))},
        {"..\\up.bz2", Layout::singleFile("data", mtimeOf("..\\up.bz2"))},
        {"C:.bz2", Layout::singleFile("data", mtimeOf("C:.bz2"))},
        {"drive.gz", Layout::singleFile("drive", ArchiveTime{mtimeOf("C:")->seconds, 0})},
        {"plain.gz", Layout::singleFile("plain", mtimeOf("plain.gz"))},
        {"text.txt", Layout::archive()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Layout> layout;
        // Assigned inside the call, so the layout stays unset when inspect throws.
        const auto failure = failureOf([&] { layout = transcoder(dir / c.name).inspect(); });
        if (c.layout) {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_EQ(layout, c.layout);
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->errorDescription(), "The TAR payload is damaged or unsupported.");
        }
    }

    EXPECT_EQ(failureOf([&] { transcoder(dir.write("empty.zip", "")).inspect(); }),
              archiveDamagedFailure("The file is empty."));
    // Its files carry checksums, so their data decide, once they are read.
    const ArchiveTranscoder encrypted = transcoder(test::rarFixture("rar5_encrypted.rar"));
    // The inner check sees the layout and the outer one sees a throw. The password failure appears
    // only when the entries are read, below.
    EXPECT_EQ(failureOf([&] { EXPECT_EQ(encrypted.inspect(), Layout::archive()); }), std::nullopt);
    test::MemorySink sink;
    EXPECT_EQ(failureOf([&] { encrypted.transcodeArchive(sink); }), archivePasswordFailure());
}

TEST_F(ArchiveTranscoderTest, SingleFileStreamsOrSpools) {
    std::string content;
    // Comes to 288,890 bytes, more than a single read delivers, so the order of the pieces is
    // tested too.
    for (int i = 0; i < 50'000; ++i) content += std::to_string(i) + "\n";
    dir.write("log.txt", content);
    ASSERT_EQ(shell("xz -c log.txt > log.txt.xz"), 0);
    const ArchiveTime time{1'234, 5};

    // A streaming sink gets the entry before its data are counted, so the size is -1 for unknown.
    test::MemorySink streaming(true);
    transcoder(dir / "log.txt.xz").transcodeSingleFile(streaming, "log.txt", time);
    ASSERT_EQ(streaming.entries.size(), 1u);
    ArchiveItem expected;
    expected.path = "log.txt";
    expected.size = -1;
    expected.permissions = 0644;
    expected.modified = time;
    EXPECT_EQ(streaming.entries[0].item, expected);
    EXPECT_EQ(streaming.entries[0].data, content);

    // This sink needs the size up front, so the data go through a file in the workspace first.
    // That file must be gone afterwards.
    test::MemorySink spooled(false);
    transcoder(dir / "log.txt.xz").transcodeSingleFile(spooled, "log.txt", std::nullopt);
    ASSERT_EQ(spooled.entries.size(), 1u);
    EXPECT_EQ(spooled.entries[0].item.size, static_cast<int64_t>(content.size()));
    EXPECT_EQ(spooled.entries[0].item.modified, std::nullopt);
    EXPECT_EQ(spooled.entries[0].data, content);
    EXPECT_TRUE(workspaceIsEmpty());

    // Compressed data of length zero still make one entry, with a known size of 0.
    ASSERT_EQ(shell("printf '' | gzip -c > empty.gz"), 0);
    test::MemorySink empty(false);
    transcoder(dir / "empty.gz").transcodeSingleFile(empty, "empty", std::nullopt);
    ASSERT_EQ(empty.entries.size(), 1u);
    EXPECT_EQ(empty.entries[0].item.size, 0);
    EXPECT_EQ(empty.entries[0].data, "");
}

TEST_F(ArchiveTranscoderTest, UncompressedDataIsRefused) {
    dir.write("notes.gz", "plain text that only looks compressed by its name\n");
    const auto source = dir / "notes.gz";
    // Inspection goes by the name here and succeeds; that the bytes are not compressed comes out
    // only when they are read.
    const auto layout = transcoder(source).inspect();
    EXPECT_EQ(layout.kind, Layout::Kind::singleFile);
    test::MemorySink sink;
    EXPECT_EQ(failureOf([&] { transcoder(source).transcodeSingleFile(sink, layout.name, layout.modified); }),
              ConversionFailure::invalid("This file isn’t compressed data that Tamarindle can read."));
}

// zlib checks a member's trailer as it inflates the last bytes, so a wrong
// CRC-32 or length fails the last read, after every earlier byte was handed
// over; the single entry never completes.
TEST_F(ArchiveTranscoderTest, GzipTrailerIsChecked) {
    std::string content(300'000, 'z');
    dir.write("data.txt", content);
    ASSERT_EQ(shell("gzip -nc data.txt > good.gz"), 0);
    const std::string good = test::readFile(dir / "good.gz");
    struct Case {
        size_t fromEnd;
        const char* zlibText;
    };
    // The trailer is 4 bytes of CRC-32 and then 4 of length, lowest byte first. Counting 8 from
    // the end hits the CRC's first byte and 4 the length's. Flipping the lowest bit there turns
    // the length 300,000 into 300,001.
    for (const Case c : {Case{8, "incorrect data check"}, Case{4, "incorrect length check"}}) {
        std::string bytes = good;
        bytes[bytes.size() - c.fromEnd] ^= 0x01;
        const auto bad = dir.write("bad.gz", bytes);
        for (bool streams : {true, false}) {
            SCOPED_TRACE(std::string(c.zlibText) + (streams ? ", streamed" : ", spooled"));
            test::MemorySink sink(streams);
            const auto failure =
                failureOf([&] { transcoder(bad).transcodeSingleFile(sink, "data.txt", std::nullopt); });
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->errorDescription(), "The archive is damaged or incomplete.");
            EXPECT_NE(failure->details().value_or("").find(c.zlibText), std::string::npos);
            // A streaming sink has received part of the data by then, and what it has must be a
            // true beginning of the content. A spooling run fails before the entry is offered, so
            // its sink stays empty.
            if (streams) {
                ASSERT_EQ(sink.entries.size(), 1u);
                EXPECT_GT(sink.entries[0].data.size(), 0u);
                EXPECT_EQ(content.compare(0, sink.entries[0].data.size(), sink.entries[0].data), 0);
            } else {
                EXPECT_TRUE(sink.entries.empty());
            }
            EXPECT_TRUE(workspaceIsEmpty());
        }
    }
}

TEST_F(ArchiveTranscoderTest, LimitsAndCancellationStopWithinOneRead) {
    dir.write("zeros", std::string(4'000'000, '\0'));
    ASSERT_EQ(shell("gzip -nc zeros > zeros.gz"), 0);
    const auto source = dir / "zeros.gz";

    for (bool streams : {true, false}) {
        SCOPED_TRACE(streams);
        test::MemorySink sink(streams);
        ArchiveLimits limits;
        // Far below the 4,000,000 bytes in the file. A gzip header declares no size to refuse in
        // advance, so the excess must be noticed while reading, before the sink receives it.
        limits.maximumBytes = 100'000;
        EXPECT_EQ(failureOf([&] { transcoder(source, limits).transcodeSingleFile(sink, "zeros", std::nullopt); }),
                  archiveLimitsFailure());
        if (streams) {
            EXPECT_LE(sink.entries.at(0).data.size(), 100'000u);
        }
        EXPECT_TRUE(workspaceIsEmpty());
    }

    test::MemorySink sink;
    ArchiveLimits noEntries;
    // The single file counts as an entry too, so a limit of 0 refuses it before the sink sees
    // anything.
    noEntries.maximumEntries = 0;
    EXPECT_EQ(failureOf([&] { transcoder(source, noEntries).transcodeSingleFile(sink, "zeros", std::nullopt); }),
              archiveLimitsFailure());
    EXPECT_TRUE(sink.entries.empty());

    const auto cancellation = ProcessCancellation::create();
    test::MemorySink cancelling;
    // Cancels as soon as the first piece has arrived, so the bound below of 65,536 bytes leaves
    // room for one read of that size and not for the rest of the 4,000,000.
    cancelling.afterRead = [&](size_t) { cancellation->cancel(); };
    EXPECT_EQ(failureOf([&] {
                  transcoder(source, {}, cancellation).transcodeSingleFile(cancelling, "zeros", std::nullopt);
              }),
              ConversionFailure::cancelled());
    EXPECT_LE(cancelling.entries.at(0).data.size(), 65'536u);
}

TEST_F(ArchiveTranscoderTest, ProgressRisesByConsumedBytes) {
    std::string content;
    // Digits of changing numbers, about 1.7 million bytes in all, so that the data neither shrink
    // to almost nothing nor arrive in a single step.
    for (int i = 0; i < 600'000; ++i) content += std::to_string(i * 31 % 977);
    dir.write("numbers", content);
    ASSERT_EQ(shell("bzip2 -c numbers > numbers.bz2"), 0);
    std::vector<double> values;
    test::MemorySink sink;
    transcoder(dir / "numbers.bz2", {}, nullptr, ProgressScope([&](double v) { values.push_back(v); }))
        .transcodeSingleFile(sink, "numbers", std::nullopt);
    // Must hold before front and back are used, which need at least one value.
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // The transcoder stops short of 1 and does not itself report the work as complete.
    EXPECT_LE(values.back(), 0.99);
    EXPECT_GT(values.front(), 0.0);
}

TEST_F(ArchiveTranscoderTest, SpoolReadsHoldTheItemSize) {
    const auto spool = dir.write("spool", "0123456789");
    struct Case {
        int64_t size;
        std::optional<ConversionFailure> failure;
    };
    // The spool file holds 10 bytes. A stated size of 5 is exceeded while reading, and one of 20
    // is still unmet when the file ends. Both count as damage, since the size was already given
    // out with the entry.
    const Case cases[] = {
        {10, std::nullopt},
        {5, archiveDamagedFailure("A spooled entry grew.")},
        {20, archiveDamagedFailure("A spooled entry shrank.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const int fd = ::open(spool.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ArchiveItem item;
        item.size = c.size;
        int64_t running = 0;
        // Smaller than the file, so the sound row reads 4, 4 and 2 bytes and ends on 0. The
        // running total passed to each call carries the count between them.
        std::vector<uint8_t> area(4);
        std::string read;
        const auto failure = failureOf([&] {
            while (const size_t n = readSpoolFile(area, nullptr, fd, spool, running, item))
                read.append(reinterpret_cast<char*>(area.data()), n);
        });
        ::close(fd);
        EXPECT_EQ(failure, c.failure);
        if (!c.failure) {
            EXPECT_EQ(read, "0123456789");
        }
    }

    const auto cancellation = ProcessCancellation::create();
    cancellation->cancel();
    ArchiveItem item;
    int64_t running = 0;
    std::vector<uint8_t> area(4);
    // With -1 as the descriptor a read would fail with another error, so this result shows that
    // cancellation is checked first.
    EXPECT_EQ(failureOf([&] { readSpoolFile(area, cancellation, -1, spool, running, item); }),
              ConversionFailure::cancelled());
}

}  // namespace
}  // namespace tamarindle

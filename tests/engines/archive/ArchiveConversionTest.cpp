/*
 * Runs whole conversions between archive formats and compares the results with what independent
 * tools such as bsdtar, unar, gzip and unzip read from them. Sources come from those tools, from
 * ArchiveBuilder or from RAR fixtures; treeOf turns an extracted folder into a map, so that source
 * and result can be compared as values. Tests that need to see single entries or spooling drive
 * ArchiveTranscoder with a MemorySink instead. Many tests also check that the workspace is empty
 * afterwards, or that a failed conversion left no output.
 */
#include "engines/archive/ArchiveEngine.h"

#include <sys/stat.h>

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/ArchiveTranscoder.h"
#include "tests/engines/archive/ArchiveBuilder.h"
#include "tests/engines/archive/ArchiveTestSupport.h"
#include "tests/engines/archive/MemorySink.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using test::ArchiveBuilder;
using test::failureOf;
using test::quoted;

// What a folder tree holds, entry by entry, as bsdtar extracted it: the type,
// the content or link target, the modification second, and which entries
// share one file.
struct TreeEntry {
    char type;  // 'f', 'd', 'l'
    std::string content;
    int64_t mtime;
    friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

// Walks the tree with lstat, so a symbolic link is recorded as itself rather than as its target.
// Names are relative to root, which makes trees from different folders comparable. Files are
// grouped by inode, and groups of two or more names are added to `links` when it is given. Nothing
// is cleared first, so a caller reusing a set must empty it.
std::map<std::string, TreeEntry> treeOf(const std::filesystem::path& root, std::set<std::set<std::string>>* links) {
    std::map<std::string, TreeEntry> tree;
    std::map<ino_t, std::set<std::string>> inodes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat status;
        ::lstat(entry.path().c_str(), &status);
        const std::string name = entry.path().lexically_relative(root);
        // Whole seconds only: the fraction is dropped because formats differ in how finely they
        // store times.
        TreeEntry item{'f', {}, status.st_mtim.tv_sec};
        if (S_ISDIR(status.st_mode)) {
            item.type = 'd';
            item.mtime = 0;  // bsdtar gives folders made as parents the time of extraction
        } else if (S_ISLNK(status.st_mode)) {
            item.type = 'l';
            item.content = std::filesystem::read_symlink(entry.path());
        } else {
            item.content = test::readFile(entry.path());
            // Inode numbers identify a file only within one file system, which holds here because
            // the tree lies in a single test folder.
            inodes[status.st_ino].insert(name);
        }
        tree[name] = item;
    }
    if (links)
        for (const auto& [inode, names] : inodes)
            if (names.size() > 1) links->insert(names);
    return tree;
}

// GoogleTest makes a new fixture object for each test, so the folder and the workspace inside it
// are not shared between tests.
class ArchiveConversionTest : public ::testing::Test {
protected:
    // Commands run inside the test folder, so relative names in them match paths built with `dir
    // /`. The result is the exit status, and a failed cd counts as a failure too.
    int shell(const std::string& command) { return test::runShell("cd " + quoted(dir.path()) + " && " + command); }

    // Returns nullopt on success and the failure otherwise, so tests can compare either. The
    // workspace is made on demand, and calling this repeatedly in one test is fine because
    // create_directories accepts an existing folder.
    std::optional<ConversionFailure> convert(const std::filesystem::path& source, FileFormat target,
                                             const std::filesystem::path& output, int64_t level = 6,
                                             std::shared_ptr<ProcessCancellation> cancellation = nullptr) {
        ConversionSettings settings;
        settings.compression = level;
        std::filesystem::create_directories(dir / "workspace");
        return failureOf([&] {
            ArchiveEngine::convert(source, target, output, settings, EngineRunner(std::nullopt, cancellation),
                                   dir / "workspace");
        });
    }

    test::TempDir dir;
};

TEST_F(ArchiveConversionTest, EveryPairOfTheTable) {
    const std::string binary = test::noise(300'000);
    dir.write("tree/docs/readme.txt", "read me\n");
    dir.write("tree/docs/data.bin", binary);
    dir.write("tree/docs/empty", "");
    dir.write("tree/\xC3\x9Cn\xC3\xAF code.txt", "unicode name\n");
    // Makes one symbolic link and one hard link, then sets times in whole seconds. The -h matters:
    // without it touch would follow the link and leave the link's own time at the moment of
    // creation.
    ASSERT_EQ(shell("cd tree && ln -s docs/readme.txt link && ln docs/readme.txt hard && chmod 750 docs && "
                    "touch -h -d @1500000000 * docs/* && touch -d @1400000000 docs"),
              0);
    // Passing * instead of . keeps names free of a leading "./", and leaves the root folder itself
    // out of the archives.
    ASSERT_EQ(shell("cd tree && bsdtar -cf ../tree.tar --format pax * && bsdtar -czf ../tree.tar.gz * && "
                    "bsdtar -cjf ../tree.tar.bz2 * && bsdtar -cJf ../tree.tar.xz * && "
                    "bsdtar -cf ../tree.7z --format 7zip * && bsdtar -cf ../tree.zip --format zip *"),
              0);
    dir.write("notes.txt", "notes, compressed alone\n");
    ASSERT_EQ(shell("gzip -kn notes.txt && xz -k notes.txt && bzip2 -k notes.txt"), 0);

    struct Source {
        std::filesystem::path path;
        FileFormat format;
        // True for one file compressed alone, with no tar inside. Its entry name then has to come
        // from the source's file name: notes.txt.gz gives notes.txt.
        bool single = false;
    };
    const Source sources[] = {
        {dir / "tree.zip", FileFormat::zip},
        {dir / "tree.tar", FileFormat::tar},
        {dir / "tree.tar.gz", FileFormat::gzip},
        {dir / "tree.7z", FileFormat::sevenZip},
        {dir / "tree.tar.xz", FileFormat::xz},
        {dir / "tree.tar.bz2", FileFormat::bzip2},
        {test::rarFixture("rar.rar"), FileFormat::rar},
        {test::rarFixture("rar5_unicode.rar"), FileFormat::rar},
        {test::rarFixture("rar5_solid.rar"), FileFormat::rar},
        {dir / "notes.txt.gz", FileFormat::gzip, true},
        {dir / "notes.txt.xz", FileFormat::xz, true},
        {dir / "notes.txt.bz2", FileFormat::bzip2, true},
    };
    int count = 0;
    for (const auto& source : sources) {
        // One counter numbers references and results alike. The ZIP source uses ref-0 and result-1
        // to result-3, the tar source then ref-3 and result-4 onwards. Names stay unique because
        // each source has at least one target of another format.
        const auto reference = dir / ("ref-" + std::to_string(count));
        std::filesystem::create_directory(reference);
        std::set<std::set<std::string>> referenceLinks;
        if (source.single) {
            // bsdtar has no archive to extract here, so the reference is written by hand.
            dir.write(reference.filename().string() + "/notes.txt", "notes, compressed alone\n");
        } else {
            ASSERT_EQ(shell("bsdtar -xf " + quoted(source.path) + " -C " + quoted(reference)), 0);
        }
        const auto expected = treeOf(reference, &referenceLinks);
        ASSERT_FALSE(expected.empty());
        for (FileFormat target : {FileFormat::zip, FileFormat::tar, FileFormat::gzip, FileFormat::rar}) {
            if (target == source.format) continue;
            SCOPED_TRACE(source.path.filename().string() + " to " + std::string(target.rawValue()));
            const auto output = dir / ("result-" + std::to_string(++count));
            ASSERT_EQ(convert(source.path, target, output), std::nullopt);
            const auto got = dir / ("got-" + std::to_string(count));
            std::filesystem::create_directory(got);
            // A lone file converted to gzip becomes a plain .gz rather than a compressed tar, so
            // gzip has to read it and there is no entry name to check.
            if (source.single && target == FileFormat::gzip) {
                ASSERT_EQ(shell("gzip -dc < " + quoted(output) + " > " + quoted(got / "notes.txt")), 0);
                EXPECT_EQ(test::readFile(got / "notes.txt"), "notes, compressed alone\n");
                continue;
            }
            ASSERT_EQ(shell("bsdtar -xf " + quoted(output) + " -C " + quoted(got)), 0);
            std::set<std::set<std::string>> links;
            auto tree = treeOf(got, &links);
            if (source.single) {
                // The single file's time is the compressed file's.
                ASSERT_EQ(tree.size(), 1u);
                EXPECT_EQ(tree.begin()->first, "notes.txt");
                EXPECT_EQ(tree.begin()->second.content, "notes, compressed alone\n");
                continue;
            }
            // Names, types, contents or link targets, and times of files and links must match
            // together. For a whole tree the gzip target is a compressed tar, which is why it is
            // held to the reference's hard links just like tar.
            EXPECT_EQ(tree, expected);
            // Only tar keeps hard links; the other targets hold copies.
            EXPECT_EQ(links, target == FileFormat::rar || target == FileFormat::zip
                                 ? std::set<std::set<std::string>>{}
                                 : referenceLinks);
        }
    }
}

// l2 names l1, which is itself a link to f, so the data has to be found through a chain. In the
// ZIP, z moves ahead of both links although it came last in the tar.
TEST_F(ArchiveConversionTest, HardLinksBecomeCopiesAfterEverythingElse) {
    ArchiveBuilder(dir / "links.tar")
        .file("f", "target data\n")
        .hardLink("l1", "f")
        .hardLink("l2", "l1")
        .file("z", "z");
    ASSERT_EQ(convert(dir / "links.tar", FileFormat::zip, dir / "links.zip"), std::nullopt);
    ASSERT_EQ(shell("bsdtar -tf links.zip > names && mkdir x && bsdtar -xf links.zip -C x"), 0);
    EXPECT_EQ(test::readFile(dir / "names"), "f\nz\nl1\nl2\n");
    EXPECT_EQ(test::readFile(dir / "x/l2"), "target data\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "workspace"));

    // The links must survive as links when the target can hold them. grep fails when it counts
    // nothing, so lost links already show in the shell's status.
    ASSERT_EQ(convert(dir / "links.tar", FileFormat::tar, dir / "links-again.tar"), std::nullopt);
    ASSERT_EQ(shell("bsdtar -tvf links-again.tar | grep -c ' link to ' > count"), 0);
    EXPECT_EQ(test::readFile(dir / "count"), "2\n");
}

// A "newc" cpio stores a file's data only with the last of its names.
TEST_F(ArchiveConversionTest, EveryNameOfACpioHardLinkSetGetsTheData) {
    const std::string data = test::noise(200'000, 7);
    dir.write("src/one", data);
    dir.write("src/other", "a file of one name\n");
    dir.write("src/empty", "");
    // ls sorts the names, so "one" and "three" reach the reader without data before "two" brings
    // it, and the unrelated "other" lies in between. The empty pair covers a set for which no data
    // ever arrives.
    ASSERT_EQ(shell("cd src && ln one two && ln one three && ln empty empty2 && touch -d @1500000000 * && "
                    "ls | cpio -o -H newc > ../links.cpio 2>/dev/null"),
              0);
    ASSERT_EQ(shell("mkdir ref && bsdtar -xf links.cpio -C ref"), 0);
    std::set<std::set<std::string>> referenceLinks;
    const auto expected = treeOf(dir / "ref", &referenceLinks);
    // These two checks guard the reference itself: a bsdtar that read the set differently would
    // otherwise make the comparisons below meaningless.
    ASSERT_EQ(expected.at("two").content, data);
    ASSERT_EQ(referenceLinks, (std::set<std::set<std::string>>{{"one", "three", "two"}, {"empty", "empty2"}}));

    ArchiveEngine::extract(dir / "links.cpio", dir / "extracted");
    std::set<std::set<std::string>> links;
    EXPECT_EQ(treeOf(dir / "extracted", &links), expected);
    EXPECT_EQ(links, referenceLinks);

    struct Target {
        FileFormat format;
        const char* extractor;
    };
    // RAR appears twice so that two independent extractors read it. The second round finds the
    // output already there and reuses it.
    for (const Target target : {Target{FileFormat::tar, "bsdtar -xf"}, Target{FileFormat::zip, "bsdtar -xf"},
                                Target{FileFormat::rar, "bsdtar -xf"}, Target{FileFormat::rar, "unar -q -o . -D"}}) {
        SCOPED_TRACE(std::string(target.format.rawValue()) + " read by " + target.extractor);
        const auto output = dir / ("links." + std::string(target.format.rawValue()));
        if (!std::filesystem::exists(output)) {
            ASSERT_EQ(convert(dir / "links.cpio", target.format, output), std::nullopt);
        }
        const auto got = dir / "got";
        // Files left by the previous extractor would hide names that this one failed to write.
        std::filesystem::remove_all(got);
        std::filesystem::create_directory(got);
        ASSERT_EQ(test::runShell("cd " + quoted(got) + " && " + target.extractor + " " + quoted(output)), 0);
        // treeOf only adds to the set, so the links of the previous round have to go first.
        links.clear();
        EXPECT_EQ(treeOf(got, &links), expected);
        // Only tar keeps the names as links; ZIP and RAR5 hold full copies.
        EXPECT_EQ(links, target.format == FileFormat::tar ? referenceLinks : std::set<std::set<std::string>>{});
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "workspace"));
}

// Only a ZIP entry whose data takes room enough to expand past 4 GiB may
// hold more than its 32-bit size field says; only such an entry is spooled
// to learn its length when the destination needs it ahead.
TEST_F(ArchiveConversionTest, OnlyZipEntriesThatCouldPassFourGiBAreSpooled) {
    // Deflate expands by at most about 1032 to 1, so 4 GiB needs some 4.2 MB of packed data. "big"
    // holds 4.6 million random bytes as base64 and cannot pack below that, which puts it over the
    // line. "stored" does not expand at all, while the bzip2 entry is expected to be spooled
    // although its file has just 8,893 bytes.
    ASSERT_EQ(shell("mkdir z && cd z && echo small > small && head -c 4600000 /dev/urandom | base64 > big && "
                    "head -c 300000 /dev/urandom > stored && seq 1 2000 > packed && "
                    "zip -q ../x.zip small big && zip -q -0 ../x.zip stored && zip -q -Z bzip2 ../x.zip packed"),
              0);
    // Confirms that zip really used the requested methods, on which the expectations below depend.
    ASSERT_EQ(shell("unzip -v x.zip | grep -q ' Stored .* stored$' && unzip -v x.zip | grep -q ' BZip2 .* packed$'"), 0);
    std::filesystem::create_directories(dir / "workspace");
    ArchiveTranscoder transcoder{dir / "x.zip", dir / "workspace", nullptr, {}, {}};
    // With false the sink wants lengths ahead, which is what makes spooling necessary.
    test::MemorySink sink(false);
    std::map<std::string, bool> spooled;
    // Runs while an entry is being read, when a spool file would still be in the workspace. It
    // also shows that the file is removed in time: one left over from "big" would make "stored"
    // look spooled.
    sink.afterRead = [&](size_t) {
        spooled[sink.entries.back().item.path] = !std::filesystem::is_empty(dir / "workspace");
    };
    transcoder.transcodeArchive(sink);
    EXPECT_EQ(spooled, (std::map<std::string, bool>{{"small", false}, {"big", true}, {"stored", false},
                                                    {"packed", true}}));
    for (const auto& entry : sink.entries)
        EXPECT_EQ(entry.data, test::readFile(dir / "z" / entry.item.path)) << entry.item.path;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "workspace"));
}

TEST_F(ArchiveConversionTest, EntriesOfUnknownSizeStreamOrSpool) {
    // A ZIP entry written without a size has none in its local header;
    // wrapped in gzip, libarchive reads it as a stream and cannot look the
    // size up in the central directory.
    ArchiveBuilder(dir / "s.zip", "zip").fileOfUnknownSize("s", "streamed bytes");
    ASSERT_EQ(shell("gzip -c s.zip > wrapped.zip"), 0);

    ArchiveTranscoder transcoder{dir / "wrapped.zip", dir / "workspace", nullptr, {}, {}};
    std::filesystem::create_directories(dir / "workspace");
    test::MemorySink streaming(true), spooling(false);
    // One transcoder serves both passes, so a second call has to read the source again from its
    // start. The workspace only needs to exist by now, not when the transcoder is constructed.
    transcoder.transcodeArchive(streaming);
    transcoder.transcodeArchive(spooling);
    ASSERT_EQ(streaming.entries.size(), 1u);
    // -1 means the length is unknown. The sink that cannot accept this gets 14, the length of
    // "streamed bytes", learned by spooling the entry first.
    EXPECT_EQ(streaming.entries[0].item.size, -1);
    EXPECT_EQ(streaming.entries[0].data, "streamed bytes");
    ASSERT_EQ(spooling.entries.size(), 1u);
    EXPECT_EQ(spooling.entries[0].item.size, 14);
    EXPECT_EQ(spooling.entries[0].data, "streamed bytes");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "workspace"));

    // A tar header states the size before the data, so this conversion meets the same need through
    // the engine.
    ASSERT_EQ(convert(dir / "wrapped.zip", FileFormat::tar, dir / "s.tar"), std::nullopt);
    ASSERT_EQ(shell("bsdtar -xOf s.tar > content"), 0);
    EXPECT_EQ(test::readFile(dir / "content"), "streamed bytes");
}

TEST_F(ArchiveConversionTest, OnlyKeptEntriesCountAgainstTheLimit) {
    // Seven entries, of which three are expected to be kept: d, d/a and b. The repeated folder,
    // also when spelled "d/", and the macOS side files are left out, so a limit of 3 entries
    // passes and 2 fails.
    ArchiveBuilder(dir / "t.tar")
        .directory("d")
        .file("d/a", "a")
        .directory("d")
        .file("d/.DS_Store", "x")
        .file("__MACOSX/d/._a", "x")
        .file("b", "b")
        .directory("d/");
    std::filesystem::create_directories(dir / "workspace");
    test::MemorySink sink;
    ArchiveTranscoder{dir / "t.tar", dir / "workspace", nullptr, {}, {1000, 3}}.transcodeArchive(sink);
    EXPECT_EQ(sink.entries.size(), 3u);
    test::MemorySink tooSmall;
    EXPECT_EQ(failureOf([&] {
                  ArchiveTranscoder{dir / "t.tar", dir / "workspace", nullptr, {}, {1000, 2}}.transcodeArchive(
                      tooSmall);
              }),
              archiveLimitsFailure());
}

TEST_F(ArchiveConversionTest, LevelsTargetsAndFailuresLeaveNoOutput) {
    dir.write("a.txt", std::string(10'000, 'a'));
    ASSERT_EQ(shell("bsdtar -cf a.tar a.txt"), 0);
    // Levels outside 0 to 9 are accepted and act as the nearest end: -3 stores the data, and 12
    // gives what unzip lists as Defl:X, maximum compression.
    ASSERT_EQ(convert(dir / "a.tar", FileFormat::zip, dir / "stored.zip", -3), std::nullopt);
    ASSERT_EQ(convert(dir / "a.tar", FileFormat::zip, dir / "best.zip", 12), std::nullopt);
    ASSERT_EQ(shell("unzip -v stored.zip | grep -q ' Stored ' && unzip -v best.zip | grep -q ' Defl:X '"), 0);

    EXPECT_EQ(convert(dir / "a.tar", FileFormat::png, dir / "a.png"),
              ConversionFailure::invalid("Unsupported archive output."));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));

    // 2000 letters form no archive. The exact failure is left open; what counts is that no output
    // remains.
    dir.write("bad.tar", std::string(2000, 'x'));
    EXPECT_TRUE(convert(dir / "bad.tar", FileFormat::rar, dir / "bad.rar").has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.rar"));

    const auto cancellation = ProcessCancellation::create();
    // Cancelled before the start, so the conversion has to notice it without any outside event
    // during the work.
    cancellation->cancel();
    EXPECT_EQ(convert(dir / "a.tar", FileFormat::tar, dir / "c.tar", 6, cancellation), ConversionFailure::cancelled());
    EXPECT_FALSE(std::filesystem::exists(dir / "c.tar"));
}

TEST_F(ArchiveConversionTest, FolderAsRar) {
    dir.write("folder/sub/f.txt", "in the folder\n");
    // One link stays within the folder, one climbs out of it, and the pipe is neither file, folder
    // nor link. The last two must be missing from the archive without making it fail; opening the
    // pipe for reading would block, as nothing writes to it.
    ASSERT_EQ(shell("cd folder && ln -s sub/f.txt inside && ln -s ../.. outside && mkfifo pipe"), 0);
    ArchiveEngine::archiveFolderAsRAR(dir / "folder", dir / "folder.rar");
    ASSERT_EQ(shell("bsdtar -tf folder.rar > names && mkdir x && bsdtar -xf folder.rar -C x"), 0);
    EXPECT_EQ(test::readFile(dir / "names"), "inside\nsub\nsub/f.txt\n");
    // readFile follows the link, so this also shows that its relative target still resolves after
    // extraction.
    EXPECT_EQ(test::readFile(dir / "x/inside"), "in the folder\n");

    // An empty folder is no failure: it still gives a file, whose size is fixed because no entry
    // adds to it.
    std::filesystem::create_directory(dir / "empty");
    ArchiveEngine::archiveFolderAsRAR(dir / "empty", dir / "empty.rar");
    EXPECT_EQ(std::filesystem::file_size(dir / "empty.rar"), 24u);
}

}  // namespace
}  // namespace tamarindle

/*
 * Checks how the input of a request becomes a file on disk: an existing path is used in place,
 * while bytes are copied into a new private folder below the given cache folder. The tests follow
 * a copy through its life, from resolveIntentFile() through removeIntentCopy() to the sweep that
 * clears up after requests that never ended. They also try bad names, linked or widely accessible
 * folders and a failing read, and look for leftovers after each. Every test works inside its own
 * TempDir.
 */
#include "app/shell/IntentFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Uses lstat, so a link reports its own mode and not that of its target. The mask drops the file
// type bits and keeps the permissions with setuid, setgid and sticky, so a folder can be compared
// with plain 0700.
mode_t modeOf(const fs::path& path) {
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Does not throw for a missing or unreadable folder: the iterator made with an error code then
// equals the end iterator, and the count is 0. A result of 0 therefore does not prove that the
// folder exists.
std::size_t entriesIn(const fs::path& folder) {
    std::error_code error;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder, error), fs::directory_iterator()));
}

TEST(IntentFile, AnExistingFileIsUsedWhereItIs) {
    TempDir dir;
    const auto file = dir.write("a.png", "png");
    const auto resolved = resolveIntentFile(IntentFile::atPath(file), dir / "cache");
    EXPECT_EQ(resolved.path, file);
    EXPECT_FALSE(resolved.isCopy);
    // Using a file in place must not even create the cache folder.
    EXPECT_FALSE(fs::exists(dir / "cache"));
}

TEST(IntentFile, DataIsCopiedIntoAPrivateFolderOfItsOwnUnderItsLastName) {
    TempDir dir;
    // A path that no longer exists counts as data.
    IntentFile gone = IntentFile::fromBytes("reports/2024/Report.pdf/", "%PDF");
    // The name comes from the given file name, not from this path: the copy is called Report.pdf,
    // not deleted.pdf. The folders in front and the trailing slash are dropped.
    gone.path = dir / "deleted.pdf";
    const auto first = resolveIntentFile(gone, dir / "cache");
    const auto second = resolveIntentFile(IntentFile::fromBytes("Report.pdf", "%PDF-2"), dir / "cache");

    const fs::path intents = dir / "cache/com.tamarindle.Tamarindle/Tamarindle-Intents";
    EXPECT_TRUE(first.isCopy);
    EXPECT_EQ(first.path.filename(), "Report.pdf");
    EXPECT_EQ(first.path.parent_path().parent_path(), intents);
    EXPECT_EQ(first.path.parent_path().filename().native().size(), 36u);
    // Both requests use the name Report.pdf, so separate folders are what keeps one from
    // overwriting the other.
    EXPECT_NE(first.path.parent_path(), second.path.parent_path());
    EXPECT_EQ(test::readFile(first.path), "%PDF");
    EXPECT_EQ(test::readFile(second.path), "%PDF-2");
    // Every level that had to be created is closed to others, from the cache folder down to the
    // request's own.
    for (const auto& folder : {dir / "cache", intents.parent_path(), intents, first.path.parent_path()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_EQ(modeOf(first.path), 0600u);

    // The copy goes, and its folder when that is left empty.
    removeIntentCopy(first.path);
    EXPECT_FALSE(fs::exists(first.path.parent_path()));
    // A second file stands in for a finished result. Removing the copy must then leave the folder,
    // or the result would go with it.
    std::ofstream(second.path.parent_path() / "Report 2.pdf") << "result";
    removeIntentCopy(second.path);
    EXPECT_FALSE(fs::exists(second.path));
    EXPECT_TRUE(fs::exists(second.path.parent_path() / "Report 2.pdf"));
}

TEST(IntentFile, NamesThatNameNoFileAreRefusedBeforeAnythingIsMade) {
    TempDir dir;
    // Each of these has no usable last part: "a/.." ends in a parent reference, and "///" is
    // nothing but separators.
    for (const char* name : {"", ".", "..", "/", "a/..", "///"}) {
        EXPECT_THROW(resolveIntentFile(IntentFile::fromBytes(name, "x"), dir / "cache"), IntentNameUnsupported)
            << name;
    }
    EXPECT_FALSE(fs::exists(dir / "cache"));
}

TEST(IntentFile, ForeignOrLinkedFoldersAreRefused) {
    TempDir dir;
    const fs::path program = dir / "cache/com.tamarindle.Tamarindle";
    fs::create_directories(program);
    fs::create_directories(dir / "elsewhere");
    // The link sits exactly where the private folder belongs. Following it would put the copy into
    // elsewhere, which is why that folder is counted afterwards.
    fs::create_directory_symlink(dir / "elsewhere", program / "Tamarindle-Intents");
    EXPECT_THROW(resolveIntentFile(IntentFile::fromBytes("a.png", "x"), dir / "cache"), std::system_error);
    EXPECT_EQ(entriesIn(dir / "elsewhere"), 0u);

    fs::remove(program / "Tamarindle-Intents");
    // The link case above runs for every user; the skip leaves out just the ownership case below,
    // since chown to another user needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
    EXPECT_THROW(resolveIntentFile(IntentFile::fromBytes("a.png", "x"), dir / "cache"), std::system_error);
    EXPECT_EQ(entriesIn(program), 0u);
}

TEST(IntentFile, FoldersOthersCanReachAreRefused) {
    // The two folders follow different rules. The outer one may be readable by others (0755) but
    // not writable by group or others (0770, 0757). The inner one is refused even when others can
    // merely read and enter it (0705).
    struct Case {
        mode_t program;
        mode_t intents;
        bool accepted;
    } cases[] = {
        {0700, 0700, true},  {0755, 0700, true},  {0700, 0777, false},
        {0700, 0705, false}, {0770, 0700, false}, {0757, 0700, false},
    };
    for (const Case& c : cases) {
        // The modes appear in decimal in a failure message: 0755 reads as 493.
        SCOPED_TRACE(std::to_string(c.program) + " " + std::to_string(c.intents));
        TempDir dir;
        const fs::path program = dir / "cache/com.tamarindle.Tamarindle";
        const fs::path intents = program / "Tamarindle-Intents";
        fs::create_directories(intents);
        // Set explicitly, because the umask limits the modes of newly created folders and would
        // turn a case such as 0777 into a different one.
        fs::permissions(program, static_cast<fs::perms>(c.program));
        fs::permissions(intents, static_cast<fs::perms>(c.intents));
        if (c.accepted) {
            EXPECT_TRUE(resolveIntentFile(IntentFile::fromBytes("a.png", "x"), dir / "cache").isCopy);
        } else {
            EXPECT_THROW(resolveIntentFile(IntentFile::fromBytes("a.png", "x"), dir / "cache"), std::system_error);
            EXPECT_EQ(entriesIn(intents), 0u);
        }
    }
}

TEST(IntentFile, TheSweepRemovesOnlyTheCopiesOfRequestsThatAreGone) {
    TempDir dir;
    const fs::path cache = dir / "cache";
    // Alive: its request holds the mark.
    const auto alive = resolveIntentFile(IntentFile::fromBytes("a.png", "a"), cache);
    // Gone without ending: the mark is left, and nobody holds it.
    const fs::path gone = resolveIntentFile(IntentFile::fromBytes("b.png", "b"), cache).path;
    std::ofstream(gone.parent_path() / "b.jpg") << "half a result";
    // Ended: the copy went, its result stays.
    const fs::path ended = resolveIntentFile(IntentFile::fromBytes("c.png", "c"), cache).path;
    std::ofstream(ended.parent_path() / "c.jpg") << "result";
    removeIntentCopy(ended);

    removeAbandonedIntentCopies(cache);
    EXPECT_TRUE(fs::exists(alive.path));
    EXPECT_TRUE(fs::exists(requestMarkOf(alive.path)));
    EXPECT_FALSE(fs::exists(gone.parent_path()));
    EXPECT_FALSE(fs::exists(requestMarkOf(gone)));
    EXPECT_TRUE(fs::exists(ended.parent_path() / "c.jpg"));
    // The request folders of alive and ended are two of the three entries; the third fits the mark
    // of alive lying beside its folder.
    EXPECT_EQ(entriesIn(intentsFolder(cache)), 3u);

    // Nothing is swept from a folder that others can reach.
    const fs::path exposed = resolveIntentFile(IntentFile::fromBytes("d.png", "d"), dir / "other").path;
    fs::permissions(intentsFolder(dir / "other"), fs::perms::all);
    removeAbandonedIntentCopies(dir / "other");
    EXPECT_TRUE(fs::exists(exposed));
    // A cache folder that was never made is no error for the sweep.
    removeAbandonedIntentCopies(dir / "nothing");
}

TEST(IntentFile, AFailedReadLeavesNothingBehind) {
    TempDir dir;
    IntentFile broken = IntentFile::fromBytes("a.png", "");
    // Replaces the reader made by fromBytes(), so the failure comes while the content is being
    // read, after the name has been accepted.
    broken.read = [](char*, std::size_t) -> std::size_t {
        throw std::system_error(EIO, std::generic_category(), "read");
    };
    EXPECT_THROW(resolveIntentFile(broken, dir / "cache"), std::system_error);
    // The request's folder has to go as well as the half-made file, or each failed read would
    // leave an empty folder.
    EXPECT_EQ(entriesIn(dir / "cache/com.tamarindle.Tamarindle/Tamarindle-Intents"), 0u);
}

}  // namespace
}  // namespace tamarindle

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

mode_t modeOf(const fs::path& path) {
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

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
    EXPECT_FALSE(fs::exists(dir / "cache"));
}

TEST(IntentFile, DataIsCopiedIntoAPrivateFolderOfItsOwnUnderItsLastName) {
    TempDir dir;
    // A path that no longer exists counts as data.
    IntentFile gone = IntentFile::fromBytes("reports/2024/Report.pdf/", "%PDF");
    gone.path = dir / "deleted.pdf";
    const auto first = resolveIntentFile(gone, dir / "cache");
    const auto second = resolveIntentFile(IntentFile::fromBytes("Report.pdf", "%PDF-2"), dir / "cache");

    const fs::path intents = dir / "cache/com.tamarindle.Tamarindle/Tamarindle-Intents";
    EXPECT_TRUE(first.isCopy);
    EXPECT_EQ(first.path.filename(), "Report.pdf");
    EXPECT_EQ(first.path.parent_path().parent_path(), intents);
    EXPECT_EQ(first.path.parent_path().filename().native().size(), 36u);
    EXPECT_NE(first.path.parent_path(), second.path.parent_path());
    EXPECT_EQ(test::readFile(first.path), "%PDF");
    EXPECT_EQ(test::readFile(second.path), "%PDF-2");
    for (const auto& folder : {dir / "cache", intents.parent_path(), intents, first.path.parent_path()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_EQ(modeOf(first.path), 0600u);

    // The copy goes, and its folder when that is left empty.
    removeIntentCopy(first.path);
    EXPECT_FALSE(fs::exists(first.path.parent_path()));
    std::ofstream(second.path.parent_path() / "Report 2.pdf") << "result";
    removeIntentCopy(second.path);
    EXPECT_FALSE(fs::exists(second.path));
    EXPECT_TRUE(fs::exists(second.path.parent_path() / "Report 2.pdf"));
}

TEST(IntentFile, NamesThatNameNoFileAreRefusedBeforeAnythingIsMade) {
    TempDir dir;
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
    fs::create_directory_symlink(dir / "elsewhere", program / "Tamarindle-Intents");
    EXPECT_THROW(resolveIntentFile(IntentFile::fromBytes("a.png", "x"), dir / "cache"), std::system_error);
    EXPECT_EQ(entriesIn(dir / "elsewhere"), 0u);

    fs::remove(program / "Tamarindle-Intents");
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
    EXPECT_THROW(resolveIntentFile(IntentFile::fromBytes("a.png", "x"), dir / "cache"), std::system_error);
    EXPECT_EQ(entriesIn(program), 0u);
}

TEST(IntentFile, AFailedReadLeavesNothingBehind) {
    TempDir dir;
    IntentFile broken = IntentFile::fromBytes("a.png", "");
    broken.read = [](char*, std::size_t) -> std::size_t {
        throw std::system_error(EIO, std::generic_category(), "read");
    };
    EXPECT_THROW(resolveIntentFile(broken, dir / "cache"), std::system_error);
    EXPECT_EQ(entriesIn(dir / "cache/com.tamarindle.Tamarindle/Tamarindle-Intents"), 0u);
}

}  // namespace
}  // namespace tamarindle

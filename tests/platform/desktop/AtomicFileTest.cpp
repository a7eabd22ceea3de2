/*
 * Checks the atomic file writer against real folders: each test makes a temporary folder, writes
 * through the functions under test, then compares contents and the full list of names left behind.
 * The list matters as much as the contents, because a stray temporary file would show up only
 * there. Failures must surface as std::system_error and leave what was there before untouched.
 */
#include "platform/desktop/AtomicFile.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no set order, so they are sorted by byte value before
    // comparing: "." comes before capitals, and capitals before small letters.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNothingElse) {
    test::TempDir folder;
    const auto file = folder.write("History.json", "old content that is longer than the new");
    writeFileAtomically(file, "new");
    EXPECT_EQ(test::readFile(file), "new");
    writeFileAtomically(folder / "fresh.json", "");
    EXPECT_TRUE(fs::exists(folder / "fresh.json"));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"History.json", "fresh.json"}));
    struct stat status{};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so the replaced file
    // must be readable and writable by its owner and nothing more.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(AtomicFile, FailsNamingTheFileAndKeepsTheOldContent) {
    test::TempDir folder;
    try {
        writeFileAtomically(folder / "missing" / "History.json", "x");
        FAIL() << "no failure";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(error.what()).find("History.json"), std::string::npos) << error.what();
    }
    // A folder in the file's place cannot be replaced by a file.
    fs::create_directory(folder / "taken");
    folder.write("taken/inside", "kept");
    EXPECT_THROW(writeFileAtomically(folder / "taken", "x"), std::system_error);
    EXPECT_EQ(test::readFile(folder / "taken" / "inside"), "kept");
    // The failed replacement must also clear away its own temporary file, so the folder is the
    // only name left.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"taken"});
}

TEST(AtomicFile, UnreadableCopiesNeverReplaceEachOther) {
    test::TempDir folder;
    const auto file = folder / "History.json";
    // 2024-03-15T10:15:00Z
    const std::chrono::system_clock::time_point now{std::chrono::seconds(1710497700)};
    EXPECT_EQ(writeUnreadableCopy(file, "first", now), folder / "History.json.unreadable-20240315T101500Z");
    // The time is the same to the second, so the name is already taken and a counter starting at 2
    // is appended.
    EXPECT_EQ(writeUnreadableCopy(file, "second", now), folder / "History.json.unreadable-20240315T101500Z-2");
    EXPECT_EQ(writeUnreadableCopy(file, "third", now), folder / "History.json.unreadable-20240315T101500Z-3");
    EXPECT_EQ(test::readFile(folder / "History.json.unreadable-20240315T101500Z"), "first");
    EXPECT_EQ(test::readFile(folder / "History.json.unreadable-20240315T101500Z-2"), "second");
}

TEST(AtomicFile, LeftoversOfKilledWritesAreRemovedAndNothingElse) {
    test::TempDir folder;
    const auto file = folder.write("History.json", "{}");
    folder.write(".History.json.E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "{\"version\":");
    folder.write(".History.json.draft", "x");
    folder.write(".Other.json.E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "x");
    folder.write("History.json.unreadable-20240315T101500Z", "x");
    // A link under such a name is not a temporary file of ours.
    fs::create_symlink(file, folder / ".History.json.0C247A3E-C36C-495A-93FC-E621E1F86E5F");

    // Only the first name goes: it has the dot, this file's name and a UUID. "draft" is no UUID,
    // and the other UUID belongs to Other.json.
    removeAtomicWriteLeftovers(file);
    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string>{".History.json.0C247A3E-C36C-495A-93FC-E621E1F86E5F", ".History.json.draft",
                                        ".Other.json.E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "History.json",
                                        "History.json.unreadable-20240315T101500Z"}));
    // A folder that does not exist is no error: the call must return without throwing.
    removeAtomicWriteLeftovers(folder / "missing" / "History.json");
}

}  // namespace
}  // namespace tamarindle

/*
 * Points TMPDIR at a scratch folder, passes input paths through InputAliases::alias() and inspects
 * the links it leaves there. Ordinary inputs must come back unchanged, while an absolute path with
 * a percent sign in its file name must come back as a symbolic link with a neutral name. The links
 * of one object share one private folder, which does not exist until a link is needed and goes
 * away with cleanup() or the destructor. The remaining cases cover a relative TMPDIR and one that
 * cannot hold a folder.
 */
#include "core/InputAliases.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;

// Accepts the 36-character form with hyphens at 8, 13, 18 and 23 and upper-case hex digits
// elsewhere. Version and variant digits are not examined.
bool isUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // The || belongs to the non-hyphen branch, so a lower-case digit such as 'a' is refused
        // too. The cast matters because isxdigit is undefined for negative char values.
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])) || std::islower(text[i]))
            return false;
    }
    return true;
}

TEST(InputAliases, PathsThatNeedNoAliasPassUnchanged) {
    test::TempDir temporary;
    test::ScopedEnvironment scope("TMPDIR", temporary.path().string());
    InputAliases aliases;
    // A percent sign alone does not call for a link: the relative path and the bare "%d" contain
    // one and still pass through.
    for (std::string path : {"/videos/holiday.mov", "relative/100% done.mov", "testsrc=size=160x120:rate=10", "%d",
                             "", "-vf"}) {
        EXPECT_EQ(aliases.alias(path), path);
    }
    // With no link needed, no folder may appear, and cleanup() has to cope with that.
    EXPECT_FALSE(aliases.folder());
    EXPECT_TRUE(fs::is_empty(temporary.path()));
    aliases.cleanup();
}

TEST(InputAliases, PercentPathsBecomeLinksWithNeutralNames) {
    test::TempDir temporary;
    test::TempDir media;
    test::ScopedEnvironment scope("TMPDIR", temporary.path().string());
    struct Case {
        std::string file;
        // The extension expected on the link, with percent signs dropped: ".m%4a" becomes ".m4a",
        // and ".%%" leaves a bare dot, which counts as no extension.
        std::string extension;
    } cases[] = {
        {"100% done.mov", ".mov"},
        {"take%.m%4a", ".m4a"},
        {"50%", ""},
        {"clip%d.mp4", ".mp4"},
        {"odd.%%", ""},
    };
    InputAliases aliases;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto input = media.write(c.file, "contents of " + c.file);
        fs::path link = aliases.alias(input.string());

        // Stops the test here on failure, because the next line dereferences the optional.
        ASSERT_TRUE(aliases.folder());
        EXPECT_EQ(link.parent_path(), *aliases.folder());
        EXPECT_EQ(link.extension().string(), c.extension);
        std::string stem = link.filename().string().substr(0, link.filename().string().size() - c.extension.size());
        ASSERT_EQ(stem.rfind("input-", 0), 0u);
        EXPECT_TRUE(isUuid(stem.substr(6))) << stem;
        EXPECT_EQ(fs::read_symlink(link), input);
        EXPECT_EQ(test::readFile(link), "contents of " + c.file);
    }

    fs::path folder = *aliases.folder();
    EXPECT_EQ(folder.parent_path(), temporary.path());
    std::string name = folder.filename().string();
    ASSERT_EQ(name.rfind("tamarindle-inputs-", 0), 0u);
    EXPECT_TRUE(isUuid(name.substr(18))) << name;
    struct stat info {};
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    // The mask keeps the set-id and sticky bits in the comparison, so exactly owner-only access
    // passes.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // Every link of one object lives in the one folder, under its own name.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), std::size(cases));

    aliases.cleanup();
    EXPECT_FALSE(aliases.folder());
    EXPECT_TRUE(fs::is_empty(temporary.path()));
    // The inputs themselves are untouched.
    EXPECT_EQ(test::readFile(media / "50%"), "contents of 50%");
}

TEST(InputAliases, SeparateObjectsUseSeparateFoldersAndTheDestructorCleansUp) {
    test::TempDir temporary;
    test::TempDir media;
    test::ScopedEnvironment scope("TMPDIR", temporary.path().string());
    auto input = media.write("a%b.png", "x");
    {
        // Both objects are alive at once, so neither can reuse the other's folder. They are
        // destroyed at the closing brace, before the emptiness check.
        InputAliases first, second;
        fs::path one = first.alias(input.string());
        fs::path two = second.alias(input.string());
        EXPECT_NE(one.parent_path(), two.parent_path());
    }
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

TEST(InputAliases, LinksAreAbsoluteUnderARelativeTemporaryDirectory) {
    test::TempDir temporary;
    test::ScopedEnvironment scope("TMPDIR", fs::relative(temporary.path()).string());
    InputAliases aliases;
    // The input does not exist; a link is made for it all the same.
    fs::path link = aliases.alias("/media/50%.mov");
    EXPECT_TRUE(link.is_absolute());
    // Two steps up from the link, past the private folder, lies the temporary directory.
    // canonical() evens out ".." parts and symbolic links before comparing.
    EXPECT_EQ(fs::canonical(link.parent_path().parent_path()), fs::canonical(temporary.path()));
}

TEST(InputAliases, UnusableTemporaryDirectoryFailsWithAFileError) {
    test::TempDir temporary;
    auto plain = temporary.write("not-a-folder", "");
    // One candidate is a regular file and the other does not exist, so no folder can be created
    // inside either.
    for (fs::path directory : {plain, temporary / "missing"}) {
        test::ScopedEnvironment scope("TMPDIR", fs::path(directory).string());
        InputAliases aliases;
        EXPECT_THROW(aliases.alias("/media/50%.mov"), fs::filesystem_error);
        EXPECT_FALSE(aliases.folder());
    }
}

}  // namespace
}  // namespace tamarindle

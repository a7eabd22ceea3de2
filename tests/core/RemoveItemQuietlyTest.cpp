/*
 * Exercises quiet removal against real entries in a temporary directory: plain files, a folder
 * tree, symbolic links and a name that does not exist, then a tree whose removal is refused. The
 * success test removes the links before the tree they point into, so it can check that a link goes
 * without its target. The failure test runs the removal in a forked child and passes the result
 * back through the exit code.
 */
#include "core/RemoveItemQuietly.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(RemoveItemQuietly, RemovesFilesFoldersAndLinks) {
    TempDir dir;
    auto file = dir.write("file.txt", "x");
    dir.write("tree/a/b/c.txt", "c");
    auto target = dir.write("target.txt", "t");
    fs::create_symlink(target, dir / "link");
    fs::create_directory_symlink(dir / "tree", dir / "tree-link");

    EXPECT_TRUE(removeItemQuietly(file));
    EXPECT_TRUE(removeItemQuietly(dir / "link"));
    EXPECT_TRUE(removeItemQuietly(dir / "tree-link"));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::exists(dir / "tree" / "a" / "b" / "c.txt"));
    EXPECT_TRUE(removeItemQuietly(dir / "tree"));
    EXPECT_TRUE(removeItemQuietly(dir / "missing"));
    // Five top-level entries were made: file.txt, tree, target.txt, link and tree-link. Four are
    // gone by now, so the one left is target.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A folder whose subfolder refuses writes cannot be removed. The refusal only
// holds for an unprivileged user, so as root the check runs in a child that
// drops to one.
TEST(RemoveItemQuietly, IgnoresAFailure) {
    TempDir dir;
    auto tree = dir / "tree";
    dir.write("tree/locked/file.txt", "x");
    ::chmod((tree / "locked").c_str(), 0500);
    const uid_t nobody = 65534;
    if (::geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown(dir.path().c_str(), nobody, nobody), 0);
    }
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(3);
        ::_exit(removeItemQuietly(tree) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported as removed, 3: could not drop privileges";
    EXPECT_TRUE(fs::exists(tree / "locked" / "file.txt"));
}

}  // namespace
}  // namespace tamarindle

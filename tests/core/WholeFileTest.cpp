/*
 * Writes files into a temporary directory and reads them back to pin down what the open flags, the
 * creation mode and the failures do. The first test round-trips contents, and the second compares
 * thrown failures with ones that posixFailure builds from an errno and a path. The reporting
 * variant is expected to return the errno itself.
 */
#include "core/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "tests/support/FailureOf.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using test::failureOf;

constexpr int replace = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
constexpr int createOnly = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;

TEST(WholeFile, WritesWithTheFlagsAndModeAndReadsBack) {
    test::TempDir dir;
    const std::string big(200000, 'x');
    const auto file = dir.write("a.bin", "an older and longer text");
    writeWholeFile(file, big, replace, 0666);
    EXPECT_EQ(readWholeFile(file), big);

    const auto fresh = dir / "fresh.bin";
    // The kernel takes the umask's bits off a new file's mode, so under 077 the 0640 would come
    // out as 0600. The mask is process-wide, hence put back right after the write.
    const mode_t mask = ::umask(0);
    writeWholeFile(fresh, std::string("a\0b", 3), createOnly, 0640);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readWholeFile(fresh), std::string("a\0b", 3));
}

TEST(WholeFile, FailuresNameTheFileAndItsError) {
    test::TempDir dir;
    const auto existing = dir.write("there.txt", "kept");
    const auto missing = dir / "gone" / "x.txt";
    EXPECT_EQ(failureOf([&] { writeWholeFile(existing, "new", createOnly, 0644); }),
              posixFailure(EEXIST, existing.string()));
    EXPECT_EQ(test::readFile(existing), "kept");
    EXPECT_EQ(writeWholeFileReportingError(missing, "new", replace, 0666), ENOENT);
    EXPECT_EQ(failureOf([&] { writeWholeFile(missing, "new", replace, 0666); }),
              posixFailure(ENOENT, missing.string()));
    EXPECT_EQ(failureOf([&] { readWholeFile(missing); }), posixFailure(ENOENT, missing.string()));
    // Linux lets a directory be opened for reading; it is the read that meets EISDIR.
    EXPECT_EQ(failureOf([&] { readWholeFile(dir.path()); }), posixFailure(EISDIR, dir.path().string()));
}

}  // namespace
}  // namespace tamarindle

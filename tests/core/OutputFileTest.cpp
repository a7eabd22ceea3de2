#include "core/OutputFile.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "tests/support/FailureOf.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using test::failureOf;

const std::string kNoSpace = "There isn’t enough free space on the disk.";

TEST(OutputFile, WritesAndSeeksThroughItsBuffer) {
    test::TempDir dir;
    const std::string big(OutputFile::bufferCapacity + 10, 'x');
    OutputFile file(dir / "out.bin", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
    EXPECT_TRUE(file.write("head", 4));
    EXPECT_TRUE(file.write(big.data(), big.size()));
    EXPECT_EQ(file.size(), static_cast<off_t>(4 + big.size()));
    EXPECT_EQ(file.seek(0, SEEK_SET), 0);
    EXPECT_TRUE(file.write("HEAD", 4));
    file.finish(true);
    EXPECT_EQ(test::readFile(dir / "out.bin"), "HEAD" + big);
}

// /dev/full takes nothing: every write fails with ENOSPC, as on a full disk.
TEST(OutputFile, AFailedLastFlushIsTheFailureOfTheFile) {
    // Everything fits the buffer: only the flush at the end can fail.
    OutputFile small("/dev/full");
    EXPECT_TRUE(small.write("bytes", 5));
    EXPECT_EQ(failureOf([&] { small.finish(); }).message(), kNoSpace);

    // A write past the buffer fails at once; later steps keep its errno.
    OutputFile large("/dev/full");
    const std::string big(OutputFile::bufferCapacity, 'x');
    EXPECT_FALSE(large.write(big.data(), big.size()));
    EXPECT_EQ(large.error(), ENOSPC);
    EXPECT_FALSE(large.write("more", 4));
    EXPECT_FALSE(large.seek(0, SEEK_SET));
    EXPECT_EQ(large.finishReportingError(), ENOSPC);
}

TEST(OutputFile, AFileThatCannotBeMadeFailsWithItsCause) {
    test::TempDir dir;
    EXPECT_EQ(failureOf([&] { OutputFile(dir / "missing" / "out.bin"); }).details(),
              "No such file or directory (POSIX 2)");
}

}  // namespace
}  // namespace tamarindle

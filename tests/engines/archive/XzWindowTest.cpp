#include "engines/archive/XzWindow.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

// Files made by xz itself: the largest dictionary any block of any stream
// declares, whether the blocks state their sizes (several threads) or not.
TEST(XzWindowTest, TheLargestDictionaryOfAnyBlock) {
    test::TempDir dir;
    const std::string folder = "'" + dir.path().native() + "'";
    ASSERT_EQ(test::runShell("cd " + folder +
                             " && head -c 100000 /dev/urandom > data"
                             " && printf 'small' | xz -c --lzma2=dict=1536MiB > big.xz"
                             " && xz -c -T2 --block-size=30000 --lzma2=dict=64KiB data > blocks.xz"
                             " && xz -c --lzma2=dict=3MiB data > three.xz && cat blocks.xz three.xz > joined.xz"
                             " && printf '\\0\\0\\0\\0' >> joined.xz && gzip -c data > data.gz"),
              0);
    const struct {
        const char* name;
        std::uint64_t window;
    } cases[] = {
        {"big.xz", std::uint64_t{1536} << 20},
        {"blocks.xz", std::uint64_t{64} << 10},
        {"joined.xz", std::uint64_t{3} << 20},
        {"data.gz", 0},
        {"data", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(xzDeclaredWindow(dir / c.name), c.window) << c.name;
    // Cut short, the file's index is gone: nothing is declared.
    ASSERT_EQ(test::runShell("cd " + folder + " && head -c 40 big.xz > cut.xz"), 0);
    EXPECT_EQ(xzDeclaredWindow(dir / "cut.xz"), 0u);
}

}  // namespace
}  // namespace tamarindle

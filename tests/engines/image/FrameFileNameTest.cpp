/*
 * Checks that frameFileName turns a zero-based index into a one-based page number, padded with
 * zeros to three digits or to the digits of the count where that is more. So index 11 of 1000
 * gives 0012, and index 9 of 10000 gives 00010.
 */
#include "engines/image/ImageEngine.h"

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(FrameFileName, PadsToThreeDigitsOrTheCountsWidth) {
    struct Case {
        long long index, count;
        const char* extension;
        const char* name;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0, 1, "png", "Page 001.png"},
             {0, 5, "jpg", "Page 001.jpg"},
             {6, 12, "png", "Page 007.png"},
             {41, 42, "png", "Page 042.png"},
             {998, 999, "pdf", "Page 999.pdf"},
             {11, 1000, "jpg", "Page 0012.jpg"},
             {9, 10000, "tiff", "Page 00010.tiff"},
             // A number longer than the width is not cut.
             {1000, 5, "png", "Page 1001.png"},
         }) {
        EXPECT_EQ(ImageEngine::frameFileName(c.index, c.count, c.extension), c.name) << c.index << " of " << c.count;
    }
}

}  // namespace
}  // namespace tamarindle

#include "core/sys/FreedMemory.h"

#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Frees `total` bytes of touched heap between blocks that stay in use, so
// that the allocator cannot give any of it back by itself.
class FreedBetweenKept {
public:
    explicit FreedBetweenKept(std::size_t total) {
        constexpr std::size_t kBlock = 16 << 10;
        std::vector<std::unique_ptr<char[]>> freed;
        for (std::size_t made = 0; made < total; made += kBlock) {
            freed.emplace_back(new char[kBlock]);
            kept_.emplace_back(new char[64]);
            for (std::size_t i = 0; i < kBlock; i += 512) freed.back()[i] = static_cast<char>(i);
        }
    }

private:
    std::vector<std::unique_ptr<char[]>> kept_;
};

#ifndef TAMARINDLE_SANITIZED
// The sanitizers' allocator keeps its own books, which the C library's
// figures do not see.
TEST(FreedMemory, WhatALargeJobFreedGoesBackAndASmallOnesPagesStay) {
    constexpr std::size_t kWorth = 1 << 20;
    std::size_t heldAfterLast = 0;
    freedMemory::giveBackGrowth(heldAfterLast, kWorth);

    FreedBetweenKept small(256 << 10);
    EXPECT_FALSE(freedMemory::giveBackGrowth(heldAfterLast, kWorth));

    FreedBetweenKept large(32 << 20);
    const std::size_t before = residentBytes();
    EXPECT_TRUE(freedMemory::giveBackGrowth(heldAfterLast, kWorth));
    EXPECT_LT(residentBytes() + (16 << 20), before);
    // Handed back once: nothing new has been freed since.
    EXPECT_FALSE(freedMemory::giveBackGrowth(heldAfterLast, kWorth));
}
#endif

}  // namespace
}  // namespace tamarindle

#pragma once

#include <cstdint>

namespace tamarindle {

// The ceilings of one transcode; every caller passes the defaults.
struct ArchiveLimits {
    int64_t maximumBytes = 20'000'000'000;
    int64_t maximumEntries = 500'000;
};

}  // namespace tamarindle

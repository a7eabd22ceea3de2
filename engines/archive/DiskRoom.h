#pragma once

#include <cstdint>
#include <filesystem>

namespace tamarindle {

// The free space of the disk that receives what an archive expands to. A
// small source can expand to far more than the disk holds; the work stops
// with the no-space failure while a margin is still free, so that the disk
// is never filled to its last byte.
class DiskRoom {
public:
    // `folder` or, while it does not exist yet, its nearest existing parent.
    explicit DiskRoom(std::filesystem::path folder);

    // Throws the no-space failure unless `bytes` more fit on the disk above
    // the margin. Checks nothing when the disk cannot be asked.
    void require(uint64_t bytes) const;

    // What is kept free on a disk of this size: a thousandth of it, at least
    // 1 MiB and at most 64 MiB.
    static uint64_t margin(uint64_t diskBytes);

private:
    std::filesystem::path folder_;
};

}  // namespace tamarindle

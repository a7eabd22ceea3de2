/*
 * Asks the file system at each check how much room is left, and refuses a request that would eat
 * into a reserve scaled to the disk's size.
 */
#include "engines/archive/DiskRoom.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/ConversionFailure.h"

namespace tamarindle {

DiskRoom::DiskRoom(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code error;
    while (!std::filesystem::exists(folder_, error) && folder_.has_relative_path()) folder_ = folder_.parent_path();
}

uint64_t DiskRoom::margin(uint64_t diskBytes) {
    // A disk of 10,000,000,000 bytes keeps 10,000,000, which lies between the two bounds.
    return std::clamp<uint64_t>(diskBytes / 1000, uint64_t{1} << 20, uint64_t{64} << 20);
}

void DiskRoom::require(uint64_t bytes) const {
    struct statvfs disk {};
    if (::statvfs(folder_.c_str(), &disk) != 0) return;
    // What only the superuser may still use counts for the superuser's own work.
    const uint64_t blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
    const uint64_t available = blocks * disk.f_frsize;
    const uint64_t kept = margin(static_cast<uint64_t>(disk.f_blocks) * disk.f_frsize);
    // The first comparison must come before the subtraction, which is unsigned and would wrap if
    // less than the margin were free.
    if (available < kept || bytes > available - kept) throw posixFailure(ENOSPC, folder_.string());
}

}  // namespace tamarindle

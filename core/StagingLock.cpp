#include "core/StagingLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/RemoveTemporaryItem.h"

namespace tamarindle {

namespace {

int openFolder(const std::filesystem::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

StagingLock::StagingLock(const std::filesystem::path& folder) : descriptor_(openFolder(folder)) {
    if (descriptor_ >= 0 && ::flock(descriptor_, LOCK_SH) != 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

StagingLock::~StagingLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool StagingLock::removeUnlessLocked(const std::filesystem::path& folder) {
    const int descriptor = openFolder(folder);
    if (descriptor < 0) return false;
    const bool locked = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    if (locked) removeTemporaryItem(folder);
    ::close(descriptor);
    return locked;
}

}  // namespace tamarindle

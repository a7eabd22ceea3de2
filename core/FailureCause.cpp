#include "core/FailureCause.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSourceGoneMessage = "The original file was moved or deleted before Tamarindle finished with it.";
constexpr const char* kSourceGoneSuggestion = "Put the file back where it was, or choose it again, then try again.";
constexpr const char* kDestinationGoneMessage =
    "The folder for the result was moved or deleted before Tamarindle could save it.";
constexpr const char* kDestinationGoneSuggestion =
    "Choose a folder that exists for the results, or put the folder back, then try again.";

// Less room than this on the destination's disk counts as none: a write that
// ran out of space has used up what was left, up to its last partial block.
constexpr std::uintmax_t kNoRoom = 1'048'576;

// The errno of lstat for the path: 0 when something is there.
int lstatError(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? 0 : errno;
}

bool isGone(const fs::path& path) {
    const int error = lstatError(path);
    return error == ENOENT || error == ENOTDIR;
}

// The errno of opening the file for reading, without waiting on a FIFO put
// in its place: 0 when it opens.
int readError(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

// Whether the disk holding the folder has no room for more data or no free
// file entries. What only the superuser may still use counts for a process
// of the superuser's.
bool isFull(const fs::path& folder) {
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) return false;
    const bool superuser = ::geteuid() == 0;
    const std::uintmax_t blocks = superuser ? disk.f_bfree : disk.f_bavail;
    const std::uintmax_t entries = superuser ? disk.f_ffree : disk.f_favail;
    return blocks * disk.f_frsize < kNoRoom || (disk.f_files > 0 && entries == 0);
}

bool namesFileSystemCause(const ConversionFailure& failure) {
    if (failure.kind() != ConversionFailure::Kind::failed) return false;
    for (const int error : {EACCES, ENOSPC, EROFS, ENAMETOOLONG})
        if (ConversionFailure::posixMessage(error)->message == failure.message()) return true;
    return failure.message() == kSourceGoneMessage || failure.message() == kDestinationGoneMessage;
}

// The technical details of an errno, as a mapped POSIX error carries them.
std::optional<std::string> errnoDetails(int error, const fs::path& path) {
    return posixFailure(error, path.string()).details();
}

}  // namespace

ConversionFailure sourceGoneFailure(const fs::path& source) {
    return ConversionFailure::failed(kSourceGoneMessage, kSourceGoneSuggestion, errnoDetails(ENOENT, source));
}

ConversionFailure destinationGoneFailure(const fs::path& folder) {
    return ConversionFailure::failed(kDestinationGoneMessage, kDestinationGoneSuggestion,
                                     errnoDetails(ENOENT, folder));
}

ConversionFailure explainFailure(const ConversionFailure& failure, const WorkPlaces& places) {
    if (failure.isCancelled() || failure.kind() == ConversionFailure::Kind::changedSource ||
        namesFileSystemCause(failure))
        return failure;
    for (const fs::path& source : places.sources)
        if (isGone(source)) return sourceGoneFailure(source);
    for (const fs::path& source : places.sources)
        if (const int error = readError(source); error == EACCES || error == EPERM) return posixFailure(error, source);
    if (places.destination && isGone(*places.destination)) return destinationGoneFailure(*places.destination);
    if (places.staging && isGone(*places.staging))
        return destinationGoneFailure(places.destination ? *places.destination : places.staging->parent_path());
    const std::optional<fs::path> disk = places.staging ? places.staging : places.destination;
    if (disk && isFull(*disk)) return posixFailure(ENOSPC, disk->string());
    return failure;
}

}  // namespace tamarindle

#include "core/SourceStamp.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/ConversionFailure.h"

namespace tamarindle {

SourceStamp SourceStamp::of(const std::filesystem::path& path) {
    // Only an absolute path names a local file unambiguously; anything else
    // (a web address taken as a path, a relative name) is not a local file.
    if (!path.is_absolute()) throw ConversionFailure::invalid("Choose a local file.");
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        const int error = errno;
        throw std::filesystem::filesystem_error("Cannot read the file’s attributes", path,
                                                std::error_code(error, std::generic_category()));
    }
    if (!S_ISREG(info.st_mode)) throw ConversionFailure::invalid("Only regular files are supported.");
    SourceStamp stamp;
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.modified = {static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
    stamp.identity = static_cast<std::uint64_t>(info.st_ino);
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.changed = {static_cast<std::int64_t>(info.st_ctim.tv_sec), static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
    return stamp;
}

}  // namespace tamarindle

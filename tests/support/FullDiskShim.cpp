// A full disk for a program that cannot be given a small file system of its
// own (where no mount namespace may be made), loaded with LD_PRELOAD. The
// folder TAMARINDLE_FULL_DISK_FOLDER stands for a disk with room for
// TAMARINDLE_FULL_DISK_BYTES bytes of files: a write into a file below it
// that would make the files there larger than that writes what fits and then
// fails with ENOSPC, as a real disk does. Rewriting bytes a file already has
// takes no room; what is deleted gives room back, since the room is measured
// from the files there at each write. Every other write passes unchanged.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using WriteCall = ssize_t (*)(int, const void*, size_t);
using PositionedWriteCall = ssize_t (*)(int, const void*, size_t, off_t);

// The bytes of the regular files below the folder, every level down.
off_t usedBelow(const std::string& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return 0;
    off_t used = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) used += usedBelow(path);
        else if (S_ISREG(info.st_mode)) used += info.st_size;
    }
    ::closedir(directory);
    return used;
}

// How many of `count` bytes written at `position` into the descriptor fit:
// all of them for a descriptor outside the folder.
size_t fitting(int fd, size_t count, off_t position) {
    const char* folder = std::getenv("TAMARINDLE_FULL_DISK_FOLDER");
    const char* bytes = std::getenv("TAMARINDLE_FULL_DISK_BYTES");
    if (!folder || !bytes || count == 0) return count;
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return count;
    target[length] = '\0';
    const std::string prefix = std::string(folder) + "/";
    if (std::strncmp(target, prefix.c_str(), prefix.size()) != 0) return count;

    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return count;
    const off_t end = position + static_cast<off_t>(count);
    if (end <= info.st_size) return count;
    const off_t room = std::strtoll(bytes, nullptr, 10) - usedBelow(folder);
    const off_t growth = end - (position > info.st_size ? position : info.st_size);
    if (growth <= room) return count;
    const off_t allowed = (room > 0 ? room : 0) + (info.st_size > position ? info.st_size - position : 0);
    return static_cast<size_t>(allowed);
}

ssize_t refused() {
    errno = ENOSPC;
    return -1;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t count) {
    static const auto next = reinterpret_cast<WriteCall>(::dlsym(RTLD_NEXT, "write"));
    const int saved = errno;
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    errno = saved;
    // A descriptor without a position (a pipe, a socket) is no file.
    if (position < 0) return next(fd, data, count);
    const size_t allowed = fitting(fd, count, position);
    if (allowed == 0 && count > 0) return refused();
    return next(fd, data, allowed);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t position) {
    static const auto next = reinterpret_cast<PositionedWriteCall>(::dlsym(RTLD_NEXT, "pwrite"));
    const size_t allowed = fitting(fd, count, position);
    if (allowed == 0 && count > 0) return refused();
    return next(fd, data, allowed, position);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off_t position) {
    static const auto next = reinterpret_cast<PositionedWriteCall>(::dlsym(RTLD_NEXT, "pwrite64"));
    const size_t allowed = fitting(fd, count, position);
    if (allowed == 0 && count > 0) return refused();
    return next(fd, data, allowed, position);
}

}  // extern "C"

/*
 * Loads a regular file as one contiguous read-only block, choosing by size between a heap buffer
 * and a private mapping. The mapping needs no open descriptor once it exists, so the descriptor
 * matters only while opening. The destructor tells the two apart by whether the buffer is empty,
 * so a mapped object must leave it empty.
 */
#include "platform/image/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "core/Descriptor.h"

namespace tamarindle::image {

namespace {

// The file's `size` bytes, or nothing when it cannot be read or no longer
// has that size.
std::optional<std::vector<std::uint8_t>> readWhole(int fd, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.data() + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended before the size fstat reported, so a partial buffer is dropped
        // rather than returned.
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& path) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return nullptr;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const auto size = static_cast<std::size_t>(st.st_size);
    // mmap rejects a zero length; the null pointer also keeps the destructor from unmapping.
    if (size == 0) return std::shared_ptr<const MappedFile>(new MappedFile(nullptr, 0));
    if (size <= readLimit) {
        auto bytes = readWhole(fd.get(), size);
        if (!bytes) return nullptr;
        return std::shared_ptr<const MappedFile>(new MappedFile(std::move(*bytes)));
    }
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (p == MAP_FAILED) return nullptr;
    return std::shared_ptr<const MappedFile>(new MappedFile(static_cast<const std::uint8_t*>(p), size));
}

MappedFile::~MappedFile() {
    if (data_ && read_.empty()) munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace tamarindle::image

#include "platform/image/ImageDestination.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/NumberFormat.h"

namespace tamarindle::image {

namespace {

const ImageCodec* writerFor(std::string_view type) {
    for (const ImageCodec& codec : imageCodecs())
        if (codec.write && codec.writerType == type) return &codec;
    return nullptr;
}

}  // namespace

bool ImageDestination::canWrite(std::string_view type) { return writerFor(type) != nullptr; }

void ImageDestination::write(const Bitmap& image, std::string_view type, const WriteSettings& settings,
                             const std::filesystem::path& path) {
    const ImageCodec* codec = writerFor(type);
    if (!codec) throw ImageWriteError("no writer for " + std::string(type));
    if (image.empty()) throw ImageWriteError("empty image");
    codec->write(image, settings, path);
}

std::vector<std::uint8_t> ImageDestination::encode(const Bitmap& image, std::string_view type,
                                                   const WriteSettings& settings) {
    const int fd = ::memfd_create("encoded-image", MFD_CLOEXEC);
    if (fd < 0) throw ImageWriteError(std::string("no memory file: ") + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    write(image, type, settings, "/proc/self/fd/" + formatInteger(fd));
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw ImageWriteError(std::string("unreadable memory file: ") + std::strerror(errno));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw ImageWriteError(std::string("unreadable memory file: ") + std::strerror(errno));
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace tamarindle::image

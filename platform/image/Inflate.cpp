/*
 * Inflates a zlib stream in memory, one buffer at a time, and returns the output only if the
 * stream reached its proper end within the size limit.
 */
#include "platform/image/Inflate.h"

#include <zlib.h>

namespace tamarindle::image {

std::optional<std::string> inflateZlib(std::span<const std::uint8_t> compressed, std::size_t maxSize) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buffer[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        // Checked after each append, so the excess held never passes one buffer.
        if (out.size() > maxSize) status = Z_MEM_ERROR;
        // Input used up with output room left means a truncated stream.
        if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) status = Z_DATA_ERROR;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace tamarindle::image

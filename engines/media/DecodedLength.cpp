#include "engines/media/DecodedLength.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

constexpr std::size_t kHeaderScanBytes = 262'144;

// Reads up to `limit` bytes from the start of the file; a read error ends the
// reading with what has arrived so far discarded.
std::string leadingBytes(int fd, std::size_t limit) {
    std::string bytes(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        const ssize_t count = ::read(fd, bytes.data() + filled, limit - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

bool hasMP3FrameCountHeader(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string bytes = leadingBytes(fd, kHeaderScanBytes);
    ::close(fd);
    constexpr std::array<std::string_view, 3> markers = {"Xing", "Info", "VBRI"};
    return std::any_of(markers.begin(), markers.end(),
                       [&bytes](std::string_view marker) { return bytes.find(marker) != std::string::npos; });
}

bool decodesShort(double expected, double decoded) {
    const double margin = std::max(0.05 * expected, 0.5);
    return decoded < expected - margin;
}

namespace {

ConversionFailure incompleteFailure(std::string details) {
    return ConversionFailure::failed(
        "The file appears to be damaged or incomplete; only part of it could be converted.",
        "Open the file in another app to check it, or try a different copy.", std::move(details));
}

}  // namespace

ConversionFailure decodedShortFailure(double expected, double decoded) {
    return incompleteFailure("Expected " + formatFixed(expected, 3) + " s, decoded " + formatFixed(decoded, 3) +
                             " s.");
}

ConversionFailure unreadableLengthFailure(double expected) {
    return incompleteFailure("Expected " + formatFixed(expected, 3) + " s; the output's length could not be read.");
}

}  // namespace tamarindle

/*
 * Carries JSON values over a stream socket as frames: a four-byte length, then that many bytes of
 * CBOR. Sending encodes the whole value before it takes the lock and writes; receiving reads the
 * header, holds its length to the same ceiling as sending, then reads and decodes the body. A
 * stream that ends between frames gives an empty optional and a failed write gives false, while a
 * malformed or cut frame throws WorkerProtocolError.
 */
#include "entry/worker/WorkerChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

namespace tamarindle {

bool WorkerChannel::send(const Json& message) {
    std::vector<std::uint8_t> body = Json::to_cbor(message);
    if (body.size() > maximumMessageBytes) throw WorkerProtocolError("The message is too long to send.");
    const auto length = static_cast<std::uint32_t>(body.size());
    // Lowest byte first, whatever the machine's own order: a body of 300 bytes gets the header 2C
    // 01 00 00.
    const std::array<std::uint8_t, 4> header{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                             static_cast<std::uint8_t>(length >> 16),
                                             static_cast<std::uint8_t>(length >> 24)};
    // Held across header and body, so that frames sent from two threads cannot interleave.
    std::lock_guard guard(sending_);
    for (const auto& [data, size] : {std::pair<const std::uint8_t*, std::size_t>{header.data(), header.size()},
                                     std::pair<const std::uint8_t*, std::size_t>{body.data(), body.size()}}) {
        std::size_t sent = 0;
        while (sent < size) {
            // No SIGPIPE: a worker that died is an answer, not a signal.
            const ssize_t count = ::send(socket_.get(), data + sent, size - sent, MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;
            sent += static_cast<std::size_t>(count);
        }
    }
    return true;
}

bool WorkerChannel::readExactly(void* bytes, std::size_t count) {
    auto* at = static_cast<std::uint8_t*>(bytes);
    std::size_t read = 0;
    while (read < count) {
        const ssize_t got = ::read(socket_.get(), at + read, count - read);
        const int error = got < 0 ? errno : 0;
        if (error == EINTR) continue;
        // A worker that is killed may leave its end reset rather than closed:
        // the end of the stream all the same.
        if (got < 0 && error != ECONNRESET) throw std::system_error(error, std::generic_category(), "read");
        // Only an end before the first byte counts as the end of the stream; after it, part of the
        // data is lost.
        if (got <= 0) {
            if (read == 0) return false;
            throw WorkerProtocolError("The message ended early.");
        }
        read += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<Json> WorkerChannel::receive() {
    std::array<std::uint8_t, 4> header{};
    if (!readExactly(header.data(), header.size())) return std::nullopt;
    const std::size_t length = std::size_t(header[0]) | std::size_t(header[1]) << 8 | std::size_t(header[2]) << 16 |
                               std::size_t(header[3]) << 24;
    // Checked before the body is allocated: a header of four FF bytes would otherwise ask for
    // nearly 4 GiB.
    if (length > maximumMessageBytes) throw WorkerProtocolError("The message is too long.");
    std::vector<std::uint8_t> body(length);
    // The header promised a body, so even an end before its first byte is an error here.
    if (length > 0 && !readExactly(body.data(), length)) throw WorkerProtocolError("The message ended early.");
    try {
        return Json::from_cbor(body);
    } catch (const Json::exception& error) {
        throw WorkerProtocolError(std::string("The message is not readable: ") + error.what());
    }
}

}  // namespace tamarindle

#include "entry/protocol/WorkerChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include "entry/protocol/CborReader.h"

namespace tamarindle {

namespace {

// Lists and maps within each other that a request may have: the deepest the
// program sends holds a few. The decoder below recurses for each, so a
// deeper message is refused before it reads it.
constexpr std::size_t kRequestDepth = 32;

}  // namespace

bool WorkerChannel::send(const Json& message) {
    // The length and the message go in one write: each write wakes the
    // reader.
    std::vector<std::uint8_t> frame(4);
    Json::to_cbor(message, frame);
    const std::size_t length = frame.size() - 4;
    if (length > maximumMessageBytes) throw WorkerProtocolError("The message is too long to send.");
    for (int index = 0; index < 4; ++index) frame[index] = static_cast<std::uint8_t>(length >> (8 * index));
    std::lock_guard guard(sending_);
    std::size_t sent = 0;
    while (sent < frame.size()) {
        // No SIGPIPE: a worker that died is an answer, not a signal.
        const ssize_t count = ::send(socket_.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

bool WorkerChannel::waitForMessage(std::chrono::milliseconds timeout) {
    if (bufferedFrom_ < bufferedTo_) return true;
    pollfd socket{.fd = socket_.get(), .events = POLLIN, .revents = 0};
    int ready;
    while ((ready = ::poll(&socket, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
    }
    // An error is for receive() to tell.
    return ready != 0;
}

bool WorkerChannel::readExactly(void* bytes, std::size_t count) {
    auto* at = static_cast<std::uint8_t*>(bytes);
    std::size_t read = 0;
    while (read < count) {
        if (bufferedFrom_ < bufferedTo_) {
            const std::size_t taken = std::min(count - read, bufferedTo_ - bufferedFrom_);
            std::memcpy(at + read, buffer_.data() + bufferedFrom_, taken);
            bufferedFrom_ += taken;
            read += taken;
            continue;
        }
        // Small messages come several to a read; a large one's rest goes
        // straight to its place.
        buffer_.resize(kReadBytes);
        const bool direct = count - read >= kReadBytes;
        const ssize_t got =
            direct ? ::read(socket_.get(), at + read, count - read) : ::read(socket_.get(), buffer_.data(), kReadBytes);
        const int error = got < 0 ? errno : 0;
        if (error == EINTR) continue;
        // A worker that is killed may leave its end reset rather than closed:
        // the end of the stream all the same.
        if (got < 0 && error != ECONNRESET) throw std::system_error(error, std::generic_category(), "read");
        if (got <= 0) {
            if (read == 0) return false;
            throw WorkerProtocolError("The message ended early.");
        }
        if (direct) {
            read += static_cast<std::size_t>(got);
        } else {
            bufferedFrom_ = 0;
            bufferedTo_ = static_cast<std::size_t>(got);
        }
    }
    return true;
}

std::optional<std::size_t> WorkerChannel::receiveLength(std::size_t most) {
    std::array<std::uint8_t, 4> header{};
    if (!readExactly(header.data(), header.size())) return std::nullopt;
    const std::size_t length = std::size_t(header[0]) | std::size_t(header[1]) << 8 | std::size_t(header[2]) << 16 |
                               std::size_t(header[3]) << 24;
    if (length > most) throw WorkerProtocolError("The message is too long.");
    return length;
}

WorkerChannel::Frame WorkerChannel::receiveFrame(std::size_t length) {
    Frame frame{std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(length, 1)), length};
    if (length > 0 && !readExactly(frame.data.get(), length)) throw WorkerProtocolError("The message ended early.");
    return frame;
}

std::optional<WorkerChannel::Frame> WorkerChannel::receiveBytes(std::size_t most) {
    const auto length = receiveLength(most);
    if (!length) return std::nullopt;
    return receiveFrame(*length);
}

std::optional<Json> WorkerChannel::receive() {
    const auto frame = receiveBytes(maximumMessageBytes);
    if (!frame) return std::nullopt;
    CborReader shape(frame->bytes(), {.items = SIZE_MAX, .depth = kRequestDepth});
    shape.item();
    shape.finish("message");
    try {
        return Json::from_cbor(frame->data.get(), frame->data.get() + frame->size);
    } catch (const Json::exception& error) {
        throw WorkerProtocolError(std::string("The message is not readable: ") + error.what());
    }
}

}  // namespace tamarindle

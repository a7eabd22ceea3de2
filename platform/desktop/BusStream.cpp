/*
 * Moves bus messages through two byte queues around a non-blocking socket. The outgoing queue
 * starts with the greeting, send() appends encoded messages, and write() drains what the socket
 * accepts. read() appends to the incoming queue, from which next() first takes the bus's answer to
 * the greeting and then one message per call. Input that cannot be read drops both queues, whereas
 * a plain end of the connection keeps them, so next() can be called until it returns nothing.
 */
#include "platform/desktop/BusStream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace tamarindle {

namespace {

// A line of the greeting, the bus's answer, is short.
constexpr std::size_t kMaxGreetingLine = 4096;
constexpr std::size_t kReadSize = 64 * 1024;

// The greeting: the NUL the protocol begins with, the user's id in
// EXTERNAL's form (its decimal digits, hex-encoded), and BEGIN.
std::string greeting() {
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, ::geteuid()).ptr;
    // The length is given because the literal begins with a NUL, which would otherwise end it at
    // once: 1 + 4 + 1 + 8 + 1 = 15 bytes. For user 1000 the digits that follow are 31303030.
    std::string line("\0AUTH EXTERNAL ", 15);
    constexpr char kHex[] = "0123456789abcdef";
    for (const char* digit = digits; digit != written; ++digit) {
        line += kHex[static_cast<unsigned char>(*digit) >> 4];
        line += kHex[static_cast<unsigned char>(*digit) & 0xf];
    }
    return line + "\r\nBEGIN\r\n";
}

}  // namespace

BusStream::BusStream(Descriptor socket) : socket_(std::move(socket)), outgoing_(greeting()) {}

// Room is asked for only while bytes wait; an idle socket nearly always has room, and poll would
// return at once each time.
short BusStream::events() const { return static_cast<short>(POLLIN | (outgoing_.empty() ? 0 : POLLOUT)); }

std::uint32_t BusStream::send(const BusMessage& message, bool now) {
    if (!isOpen()) return 0;
    const std::uint32_t serial = lastSerial_ + 1;
    const auto bytes = message.encode(serial);
    if (!bytes) return 0;
    // The serial is taken only after encoding succeeded, so a refused message uses up no number.
    lastSerial_ = serial;
    outgoing_ += *bytes;
    if (now) write();
    return serial;
}

void BusStream::write() {
    while (isOpen() && !outgoing_.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t written = ::send(socket_.get(), outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) end();
            return;
        }
        // The socket may take part of the queue; the rest stays at the front, so the order of
        // bytes holds.
        outgoing_.erase(0, static_cast<std::size_t>(written));
    }
}

void BusStream::read() {
    char buffer[kReadSize];
    ssize_t count;
    do {
        // One read per call is enough: what is left keeps the socket readable, and the next poll
        // reports it.
        count = ::read(socket_.get(), buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    if (count > 0) incoming_.append(buffer, static_cast<std::size_t>(count));
    if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) end();
}

void BusStream::transfer(short revents) {
    // Read first: what the bus said before it closed the connection is
    // there to read even when writing to it fails.
    if (isOpen() && (revents & (POLLIN | POLLHUP | POLLERR))) read();
    if (isOpen() && (revents & POLLOUT)) write();
}

void BusStream::fail() {
    end();
    incoming_.clear();
    outgoing_.clear();
}

std::optional<BusMessage> BusStream::next() {
    if (!authenticated_) {
        const std::size_t lineEnd = incoming_.find("\r\n");
        if (lineEnd == std::string::npos) {
            if (incoming_.size() > kMaxGreetingLine) fail();
            return std::nullopt;
        }
        if (!incoming_.starts_with("OK ")) {
            fail();
            return std::nullopt;
        }
        // Only the answer's line goes; bytes of messages that arrived with it stay for the code
        // below.
        incoming_.erase(0, lineEnd + 2);
        authenticated_ = true;
    }
    const auto length = BusMessage::lengthOf(incoming_);
    if (!length) {
        fail();
        return std::nullopt;
    }
    // A length of 0, like a message received in part, means waiting for more bytes.
    if (*length == 0 || incoming_.size() < *length) return std::nullopt;
    auto message = BusMessage::decode(std::string_view(incoming_).substr(0, *length));
    if (!message) {
        fail();
        return std::nullopt;
    }
    incoming_.erase(0, *length);
    return message;
}

void BusStream::close() {
    write();
    while (isOpen() && !outgoing_.empty()) {
        pollfd descriptor{socket_.get(), POLLOUT, 0};
        // The wait has no time limit. The events returned need no look, since the send in write()
        // meets a socket's error and ends the loop.
        if (::poll(&descriptor, 1, -1) < 0 && errno != EINTR) break;
        write();
    }
    end();
}

}  // namespace tamarindle

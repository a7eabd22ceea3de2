#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/Descriptor.h"
#include "core/JsonCoding.h"
#include "entry/protocol/WorkerProtocolError.h"

namespace tamarindle {

// One end of the stream socket between the program and an engine worker.
// Each message is a JSON value written as CBOR (which keeps every byte of a
// path that is not UTF-8) after its length in four little-endian bytes.
// Sends from several threads do not interleave; one thread receives.
class WorkerChannel {
public:
    // Longer messages are refused either way. The program takes less of a
    // worker (worker::maximumMessageBytes).
    static constexpr std::size_t maximumMessageBytes = 256u << 20;

    explicit WorkerChannel(Descriptor socket) : socket_(std::move(socket)) {}
    WorkerChannel(const WorkerChannel&) = delete;
    WorkerChannel& operator=(const WorkerChannel&) = delete;

    // Sends the message whole. False when the other end is gone.
    bool send(const Json& message);
    // The next message; none once the other end has closed its side or
    // ended. Throws WorkerProtocolError for a message that is too long, is
    // nested deeper than any request or is not CBOR of the form the channel
    // writes, and std::system_error when the socket fails otherwise.
    std::optional<Json> receive();
    // A message's bytes, left uninitialised until they come: the memory a
    // message takes grows with the bytes received, whatever length it
    // claims.
    struct Frame {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t size = 0;
        std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
    };
    // The next message's bytes, of at most `most`: what the program reads of
    // a worker, with its own reader.
    std::optional<Frame> receiveBytes(std::size_t most);
    // The same in two steps, for a reader that makes room for the bytes in
    // between: the next message's length, of at most `most` (none at the end
    // of the stream), then its bytes.
    std::optional<std::size_t> receiveLength(std::size_t most);
    Frame receiveFrame(std::size_t length);

    int descriptor() const { return socket_.get(); }
    // Whether a message (or the end) comes within `timeout`: false when the
    // time passed with nothing to read.
    bool waitForMessage(std::chrono::milliseconds timeout);

private:
    // Fills `bytes` whole; false at the end of the stream before the first
    // byte (and a protocol error after it).
    bool readExactly(void* bytes, std::size_t count);

    static constexpr std::size_t kReadBytes = 64u << 10;

    Descriptor socket_;
    std::mutex sending_;
    // What was read past the message taken last (the receiving thread's).
    std::vector<std::uint8_t> buffer_;
    std::size_t bufferedFrom_ = 0;
    std::size_t bufferedTo_ = 0;
};

}  // namespace tamarindle

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/Descriptor.h"
#include "platform/desktop/BusMessage.h"

namespace tamarindle {

// A client's connection to a bus as bytes: the greeting that authenticates
// it (EXTERNAL, as the process's user), then messages out and in. The
// greeting's end (BEGIN) goes out with it, without waiting for the bus's
// OK, so that a new connection's first messages travel with the greeting.
// It waits for nothing itself but in close(): its owner polls descriptor()
// for events() and hands what came to transfer().
class BusStream {
public:
    BusStream() = default;
    // A connected, non-blocking socket; the greeting waits for the first
    // message to go out with it.
    explicit BusStream(Descriptor socket);

    // Until the bus closes the connection, fails or sends what cannot be
    // read; messages read whole before that are still there to take.
    bool isOpen() const { return socket_.get() >= 0; }
    int descriptor() const { return socket_.get(); }
    // What to poll the socket for: input, and room while bytes wait to go.
    short events() const;

    // Queues the message with the next serial and, when `now`, writes what
    // the socket takes of the queue; the serial, 0 when the stream has
    // ended or the message is over the wire's limits.
    std::uint32_t send(const BusMessage& message, bool now = true);

    // Writes what the socket takes of the queue now.
    void flush() { write(); }
    // Reads and writes what the socket's poll events allow.
    void transfer(short revents);

    // The next message received whole, in order; none until there is one.
    // A malformed message, or a greeting the bus refused, ends the stream
    // as its end does, and nothing after it is read.
    std::optional<BusMessage> next();

    // Writes what is queued, waiting for room as needed, and closes the
    // connection.
    void close();

private:
    void write();
    void read();
    // Closes the socket, keeping what was read whole.
    void end() { socket_.reset(); }
    void fail();

    Descriptor socket_;
    std::string outgoing_;
    std::string incoming_;
    bool authenticated_ = false;
    std::uint32_t lastSerial_ = 0;
};

}  // namespace tamarindle

/*
 * Runs the client's side of a D-Bus connection over a socket pair, with the test playing the bus
 * at the other end. Outgoing bytes are compared with the expected greeting and messages. Incoming
 * bytes are fed in pieces, and each transfer does one read, after which whole messages can be
 * taken out. Once the stream has closed, whether from the other end or from bytes it cannot
 * accept, it neither gives nor sends messages.
 */
#include "platform/desktop/BusStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/platform/desktop/WireBytes.h"

namespace tamarindle {
namespace {

// A stream on one end of a socket pair, and the bus's end for the test.
struct Connection {
    // A failed pair is only recorded, since the ASSERT macros return from the function and cannot
    // be used in a constructor.
    Connection() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        // Each end has one owner from here on, and only the stream's end is non-blocking.
        stream = BusStream(Descriptor(ends[0]));
        bus = Descriptor(ends[1]);
    }

    // What the client has sent so far.
    std::string sent() {
        std::string bytes;
        pollfd readable{bus.get(), POLLIN, 0};
        // A timeout of 0 takes what is there and never waits, so a client that sent nothing gives
        // an empty string.
        while (::poll(&readable, 1, 0) == 1) {
            char buffer[4096];
            const ssize_t count = ::read(bus.get(), buffer, sizeof buffer);
            // A closed socket stays readable with 0 bytes, so without this the loop would not end.
            if (count <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        return bytes;
    }
    void say(const std::string& bytes) { ASSERT_EQ(::write(bus.get(), bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Waits for the stream's socket and lets it read once.
    void transfer() {
        // The stream itself says what it waits for, and gets back what poll found.
        pollfd ready{stream.descriptor(), stream.events(), 0};
        ASSERT_EQ(::poll(&ready, 1, 120000), 1);
        stream.transfer(ready.revents);
    }

    BusStream stream;
    Descriptor bus;
};

std::string hexOfUserId() {
    std::string hex;
    for (const char digit : std::to_string(::geteuid())) {
        // The greeting carries the user ID as the hex of its decimal digits, not of the number:
        // 1000 becomes 31303030.
        hex += "0123456789abcdef"[static_cast<unsigned char>(digit) >> 4];
        hex += "0123456789abcdef"[digit & 0xf];
    }
    return hex;
}

std::string reply(std::uint32_t to, const std::string& text) {
    test::WireBytes body;
    body.string(text);
    return test::wireReply(false, to + 100, to, "org.freedesktop.DBus", "s", body.bytes);
}

// The greeting, its end and the first messages go out together: nothing
// waits for the bus's OK.
TEST(BusStream, TheGreetingGoesOutWithTheFirstMessage) {
    Connection connection;
    const BusMessage hello = BusMessage::methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "Hello");
    // The false holds the message back, so nothing is on the wire until the next send takes both
    // along.
    EXPECT_EQ(connection.stream.send(hello, false), 1u);
    EXPECT_EQ(connection.sent(), "");
    BusMessage ask = hello;
    ask.addString("com.tamarindle.Tamarindle");
    EXPECT_EQ(connection.stream.send(ask), 2u);
    // The greeting starts with a zero byte, so its length of 15 is given: that byte and the 14
    // characters after it.
    EXPECT_EQ(connection.sent(), std::string("\0AUTH EXTERNAL ", 15) + hexOfUserId() + "\r\nBEGIN\r\n" +
                                     *hello.encode(1) + *ask.encode(2));
}

TEST(BusStream, GivesEachMessageOnceItIsWhole) {
    Connection connection;
    const std::string bytes = "OK 1234deadbeef\r\n" + reply(1, "first") + reply(2, "second");
    // Feeds all but the last byte, one at a time. The first reply is deliberately not taken once
    // it is whole, so it has to wait in the stream while the second one arrives.
    for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
        connection.say(bytes.substr(at, 1));
        connection.transfer();
        if (at + 1 < bytes.size() - reply(2, "second").size()) {
            EXPECT_FALSE(connection.stream.next()) << at;
        }
    }
    const auto first = connection.stream.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->replySerial(), 1u);
    // The second reply still lacks its last byte, so it must not be given yet.
    EXPECT_FALSE(connection.stream.next());
    connection.say(bytes.substr(bytes.size() - 1));
    connection.transfer();
    const auto second = connection.stream.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->reader().readString(), "second");
    EXPECT_TRUE(connection.stream.isOpen());
}

// A refused greeting, or a message that cannot be read, ends the stream as
// the bus's end does; what came whole before is still read.
TEST(BusStream, EndsWhereItCannotGoOn) {
    const std::string ok = "OK 1234deadbeef\r\n";
    test::WireBytes oversized;
    // Only a header is sent, with a body length one byte over 128 MiB, so the stream must end on
    // the length alone.
    oversized.raw("l\2\0\1").u32(0x08000001).u32(1).u32(8);
    struct Case {
        const char* what;
        std::string bytes;
        int whole;
    };
    // whole counts the messages that can still be taken. A reply behind a refused greeting does
    // not count, and 16 bytes of "x" are just enough for a fixed header with an unknown byte
    // order.
    const Case cases[] = {
        {"refused", "REJECTED EXTERNAL\r\n", 0},
        {"answered with an error", "ERROR\r\n" + reply(1, "x"), 0},
        {"a greeting line without end", std::string(5000, 'O'), 0},
        {"a message over the limit", ok + reply(1, "x") + oversized.bytes, 1},
        {"a malformed message", ok + reply(1, "x") + std::string(16, 'x'), 1},
        {"a message cut short by the end", ok + reply(1, "x") + reply(2, "y").substr(0, 30), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connection connection;
        connection.say(c.bytes);
        // Only this case closes the bus's end; in the others the stream has to end because of what
        // it read.
        if (std::string_view(c.what) == "a message cut short by the end") connection.bus.reset();
        int whole = 0;
        // Messages are taken after each transfer, including the one that ends the stream, or those
        // that came whole before the fault would be missed.
        while (connection.stream.isOpen()) {
            connection.transfer();
            while (connection.stream.next()) ++whole;
        }
        EXPECT_EQ(whole, c.whole);
        EXPECT_FALSE(connection.stream.next());
        // Serials start at 1, so 0 can stand for a message that was not sent.
        EXPECT_EQ(connection.stream.send(BusMessage::methodCall("a.b", "/", "a.b", "C")), 0u);
    }
}

}  // namespace
}  // namespace tamarindle

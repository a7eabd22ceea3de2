#include "entry/protocol/WorkerChannel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tamarindle {
namespace {

std::pair<Descriptor, Descriptor> socketPair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
    return {Descriptor(ends[0]), Descriptor(ends[1])};
}

void writeAll(int socket, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::write(socket, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Many messages sent at once arrive whole and in order, small ones that share
// a read with the next and one larger than any read.
TEST(WorkerChannel, MessagesArriveWholeAndInOrder) {
    auto [ours, theirs] = socketPair();
    WorkerChannel receiver(std::move(ours));
    WorkerChannel sender(std::move(theirs));
    // A request's shape: objects in objects, byte strings, numbers.
    const Json nested{{"call", "convert"},
                      {"settings", {{"image", {{"quality", 0.85}, {"sizes", {1, 2, {{"edge", nullptr}}}}}}}},
                      {"sources", Json::array({Json::binary({0xff, 0x2f})})}};
    sender.send(nested);
    EXPECT_EQ(receiver.receive(), nested);
    const std::string large(300u << 10, 'x');
    std::thread writer([&] {
        for (int index = 0; index < 500; ++index) sender.send({{"index", index}});
        sender.send({{"large", large}});
        sender.send({{"index", 500}});
    });
    for (int index = 0; index < 500; ++index) {
        const auto message = receiver.receive();
        ASSERT_TRUE(message);
        ASSERT_EQ((*message)["index"], index);
    }
    const auto big = receiver.receive();
    ASSERT_TRUE(big);
    EXPECT_EQ((*big)["large"], large);
    const auto last = receiver.receive();
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)["index"], 500);
    writer.join();
}

// The end of the stream between messages is the end; within one, or a length
// past the limit, or bytes that are not CBOR, the peer broke the protocol.
TEST(WorkerChannel, AMessageCutShortTooLongOrUnreadableIsRefused) {
    const std::vector<std::uint8_t> valid = [] {
        std::vector<std::uint8_t> frame{0, 0, 0, 0};
        Json::to_cbor(Json{{"a", 1}}, frame);
        frame[0] = static_cast<std::uint8_t>(frame.size() - 4);
        return frame;
    }();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool ends;  // the end of the stream rather than an error
    };
    const std::vector<Case> cases{
        {"nothing", {}, true},
        {"half a length", {5, 0}, false},
        {"half a message", {std::vector<std::uint8_t>(valid.begin(), valid.end() - 2)}, false},
        {"too long", {0xff, 0xff, 0xff, 0x7f}, false},
        {"not CBOR", {1, 0, 0, 0, 0xff}, false},
        // A list in a list, a million deep, which would take the decoder's
        // stack with it: refused before it is decoded.
        {"nested a million deep", [] {
             constexpr std::size_t depth = 1'000'000;
             std::vector<std::uint8_t> frame{0, 0, 0, 0};
             frame.resize(4 + depth, 0x81);
             frame.push_back(0x80);
             for (int index = 0; index < 4; ++index)
                 frame[index] = static_cast<std::uint8_t>((depth + 1) >> (8 * index));
             return frame;
         }(), false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        auto [ours, theirs] = socketPair();
        WorkerChannel receiver(std::move(ours));
        // More than the socket holds is written as it is read.
        std::thread writer([&, socket = std::move(theirs)]() mutable {
            writeAll(socket.get(), valid);
            writeAll(socket.get(), item.bytes);
        });
        const auto first = receiver.receive();
        ASSERT_TRUE(first);
        EXPECT_EQ((*first)["a"], 1);
        if (item.ends) EXPECT_FALSE(receiver.receive());
        else EXPECT_THROW(receiver.receive(), WorkerProtocolError);
        writer.join();
    }
}

// The program takes no message longer than it allows, and a message that
// claims a length it never sends costs what came of it.
TEST(WorkerChannel, TheProgramTakesMessagesUpToItsOwnLimit) {
    auto [ours, theirs] = socketPair();
    WorkerChannel receiver(std::move(ours));
    WorkerChannel sender(std::move(theirs));
    sender.send({{"a", std::string(100, 'x')}});
    const auto frame = receiver.receiveBytes(200);
    ASSERT_TRUE(frame);
    EXPECT_EQ(Json::from_cbor(frame->bytes()), (Json{{"a", std::string(100, 'x')}}));
    sender.send({{"a", std::string(300, 'x')}});
    EXPECT_THROW(receiver.receiveBytes(200), WorkerProtocolError);

    auto [mine, peer] = socketPair();
    WorkerChannel cut(std::move(mine));
    // 200 MB claimed, ten bytes sent.
    writeAll(peer.get(), {0x00, 0xc2, 0xeb, 0x0b, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    peer.reset();
    EXPECT_THROW(cut.receiveBytes(std::size_t{256} << 20), WorkerProtocolError);
}

}  // namespace
}  // namespace tamarindle

/*
 * Plays the daemon's side of a session bus from a scripted thread while the test's own thread
 * makes the SessionBus calls. The two sides meet through DBUS_SESSION_BUS_ADDRESS, which is set
 * before SessionBus::open(). Script and calls go in step: the replies are built from the serial of
 * the question just received, so a call added on one side needs its counterpart on the other.
 */
#include "app/shell/SessionBus.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/app/shell/FakeBus.h"
#include "tests/platform/desktop/WireBytes.h"
#include "tests/support/ScopedEnvironment.h"

namespace tamarindle {
namespace {

// The bus's own name as a sender; the names like :1.9 are ordinary connections.
constexpr const char* kDaemon = "org.freedesktop.DBus";

std::string ownerReply(std::uint32_t to, const std::string& sender, const std::string& owner) {
    test::WireBytes body;
    body.string(owner);
    return test::wireReply(false, 100 + to, to, sender, "s", body.bytes);
}

// NameOwnerChanged, with a fourth string for a signature of the wrong shape.
std::string ownerChanged(const std::string& sender, const std::string& name, const std::string& before,
                         const std::string& after, bool fourth = false) {
    test::WireBytes body;
    body.string(name).string(before).string(after);
    if (fourth) body.string("");
    const std::string signature = fourth ? "ssss" : "sss";
    // Type 4 is a signal. The signature field has to agree with the body, so the fourth string
    // makes a well-formed message of the wrong shape, not a malformed one.
    return test::wireMessage(false, 4, 500,
                             {{1, 'o', "/org/freedesktop/DBus"}, {2, 's', kDaemon}, {3, 's', "NameOwnerChanged"},
                              {7, 's', sender}, {8, 'g', signature}},
                             body.bytes);
}

// A bus that answers as only a hostile one would: an answer counts only
// from the one asked (or from the bus on its behalf), and for the call it
// answers; a change of owner only from the bus.
TEST(SessionBus, TakesAnswersAndChangesOnlyFromWhoMayGiveThem) {
    test::FakeBus fake;
    const test::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", fake.address());
    std::thread served([&fake] {
        ASSERT_TRUE(fake.accept());
        fake.send("OK 0123456789abcdef0123456789abcdef\r\n");
        const auto hello = fake.receive();
        ASSERT_TRUE(hello);
        EXPECT_EQ(hello->member(), "Hello");
        const auto question = fake.receive();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->member(), "GetNameOwner");
        EXPECT_EQ(question->reader().readString(), "com.example.Name");
        // Right serial from the wrong sender, right sender for the wrong serial, then the true
        // answer. Taking either of the first two would make ownerOf() return :1.66 or :1.67
        // instead of :1.7.
        fake.send(ownerReply(question->serial(), ":1.9", ":1.66") + ownerReply(question->serial() + 1, kDaemon, ":1.67") +
                  ownerReply(question->serial(), kDaemon, ":1.7"));
        const auto match = fake.receive();
        ASSERT_TRUE(match);
        EXPECT_EQ(match->member(), "AddMatch");
        // After the reply to AddMatch come three changes that must be ignored: from another
        // connection, about another name, and with four strings. Each tells of a loss, so lost()
        // would show one that was taken; only the last, to :1.8, is a gain.
        fake.send(test::wireReply(false, 200, match->serial(), kDaemon, "", "") +
                  ownerChanged(":1.9", "com.example.Name", ":1.7", "") +
                  ownerChanged(kDaemon, "com.example.Other", ":1.7", "") +
                  ownerChanged(kDaemon, "com.example.Name", ":1.7", "", true) +
                  ownerChanged(kDaemon, "com.example.Name", "", ":1.8"));
        fake.waitForClose();
    });
    auto bus = SessionBus::open();
    ASSERT_TRUE(bus);
    EXPECT_EQ(bus->ownerOf("com.example.Name"), ":1.7");
    {
        const OwnerWatch watch(*bus, "com.example.Name", OwnerWatch::Start::confirmed);
        EXPECT_EQ(bus->waitUntil([&] { return watch.gained(); }, std::nullopt), SessionBus::Wake::done);
        EXPECT_FALSE(watch.lost());
    }
    // Closing comes before join(): the thread sits in waitForClose() until the connection ends.
    bus->close();
    served.join();
}

// A malformed message ends the connection as the bus's end does.
TEST(SessionBus, AMalformedMessageEndsTheConnection) {
    test::FakeBus fake;
    const test::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", fake.address());
    std::thread served([&fake] {
        ASSERT_TRUE(fake.accept());
        fake.send("OK 0123456789abcdef0123456789abcdef\r\n");
        ASSERT_TRUE(fake.receive());
        const auto question = fake.receive();
        ASSERT_TRUE(question);
        std::string reply = ownerReply(question->serial(), kDaemon, ":1.7");
        // The last byte is the NUL that ends the owner string. Sender, serial and lengths stay
        // right, so only the check of the string itself can refuse the reply.
        reply[reply.size() - 1] = 'x';
        fake.send(reply);
        fake.waitForClose();
    });
    auto bus = SessionBus::open();
    ASSERT_TRUE(bus);
    EXPECT_FALSE(bus->ownerOf("com.example.Name"));
    EXPECT_FALSE(bus->isOpen());
    // The condition never holds, so only the closed connection can end this wait.
    EXPECT_EQ(bus->waitUntil([] { return false; }, std::nullopt), SessionBus::Wake::closed);
    served.join();
}

TEST(SessionBus, ReachesTheFirstAddressThatAnswers) {
    test::FakeBus fake;
    const test::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS",
                                          "unix:path=/nonexistent/bus;tcp:host=localhost;" + fake.address());
    // The script accepts and sends no OK, so open() has to succeed without one.
    std::thread served([&fake] { EXPECT_TRUE(fake.accept()); });
    EXPECT_TRUE(SessionBus::open());
    served.join();
    const test::ScopedEnvironment none("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    EXPECT_FALSE(SessionBus::open());
}

}  // namespace
}  // namespace tamarindle

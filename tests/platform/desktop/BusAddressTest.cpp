/*
 * Checks the way from an address string to a connected socket: parsing a D-Bus address list,
 * choosing the session bus from the environment, and trying the addresses in order until one
 * connects. The connection test opens real listening sockets, at a path and under an abstract
 * name, and sends a byte through to show which one was reached.
 */
#include "platform/desktop/BusAddress.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using Addresses = std::vector<BusAddress>;
constexpr auto kPath = BusAddress::Kind::path;
constexpr auto kAbstract = BusAddress::Kind::abstract;

TEST(BusAddress, ReadsTheUnixSocketsOfAnAddressList) {
    struct Case {
        std::string list;
        Addresses expected;
    };
    // Unusable addresses are skipped without spoiling the rest: other transports, both path and
    // abstract at once, empty values and broken escapes. Escapes are decoded after splitting, so
    // %2c and %3b give a comma and a semicolon within the path instead of ending it.
    const Case cases[] = {
        {"unix:path=/run/user/1000/bus", {{kPath, "/run/user/1000/bus"}}},
        {"unix:abstract=/tmp/dbus-AbC,guid=0123456789abcdef", {{kAbstract, "/tmp/dbus-AbC"}}},
        {"unix:guid=01,path=/tmp/a%20b%2c%3bc", {{kPath, "/tmp/a b,;c"}}},
        {"tcp:host=localhost,port=1;unix:path=/a;;unix:abstract=b", {{kPath, "/a"}, {kAbstract, "b"}}},
        {"unix:path=/a,abstract=b;unix:path=/c", {{kPath, "/c"}}},
        {"unix:path=/a%zz;unix:path=/b%2;unix:path;unix:path=;unix:tmpdir=/tmp;unix:path=/d", {{kPath, "/d"}}},
        {"unixexec:path=/bin/sh;/a;path=/a", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(parseBusAddresses(c.list), c.expected);
    }
}

TEST(BusAddress, TheSessionBusIsTheVariablesOrTheRuntimeFolders) {
    const test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    const test::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", "unix:abstract=x;unix:path=/y");
    EXPECT_EQ(sessionBusAddresses(), (Addresses{{kAbstract, "x"}, {kPath, "/y"}}));
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Without the variable, the address is the runtime folder with "/bus" appended.
    EXPECT_EQ(sessionBusAddresses(), (Addresses{{kPath, "/run/user/1000/bus"}}));
}

// A listening socket at a path or an abstract name.
int listening(const BusAddress& address) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    // An abstract name follows a zero byte at the start of sun_path; the offset steps over it, and
    // the zeroed structure provides it.
    const std::size_t offset = address.kind == kAbstract ? 1 : 0;
    // The name must fit in sun_path, which on Linux holds 108 bytes, so callers keep it short.
    std::memcpy(where.sun_path + offset, address.name.data(), address.name.size());
    // The length must be exact, since every byte it covers is part of an abstract name: for "b" it
    // is 2 for the family, 1 and 1, so 4.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + address.name.size());
    EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&where), length), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(socket, 4), 0);
    return socket;
}

// The first address that takes the connection is the bus, whichever kind.
TEST(BusAddress, ConnectsToTheFirstAddressThatAnswers) {
    const test::TempDir dir;
    const BusAddress path{kPath, (dir / "bus").native()};
    // Abstract names are not kept in the temporary folder, so the process ID keeps runs at the
    // same time apart.
    const BusAddress abstract{kAbstract, "tamarindle-test-" + std::to_string(::getpid())};
    const BusAddress missing{kPath, (dir / "none").native()};
    // At 201 bytes this cannot fit in a socket address, so it must be passed over rather than cut.
    const BusAddress tooLong{kPath, "/" + std::string(200, 'a')};
    for (const BusAddress& target : {path, abstract}) {
        SCOPED_TRACE(target.name);
        const int listener = listening(target);
        const Descriptor connected = connectToBus({missing, tooLong, target});
        ASSERT_GE(connected.get(), 0);
        // This does not hang: the connection already waits in the listener's queue.
        const int accepted = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        ASSERT_EQ(::write(accepted, "x", 1), 1);
        pollfd readable{connected.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&readable, 1, 120000), 1);
        char byte = 0;
        EXPECT_EQ(::read(connected.get(), &byte, 1), 1);
        EXPECT_EQ(byte, 'x');
        ::close(accepted);
        ::close(listener);
    }
    // When no address answers, the result is an empty descriptor and not an exception.
    EXPECT_LT(connectToBus({missing, tooLong}).get(), 0);
}

}  // namespace
}  // namespace tamarindle

/*
 * Finds the session bus from the environment and opens a socket to it. sessionBusAddresses() picks
 * the address list, parseBusAddresses() cuts it at semicolons and hands each piece to
 * parseEntry(), and connectToBus() tries the results in order. Parsing drops a bad entry without
 * giving up the rest of the list, and connecting likewise moves on to the next address after a
 * failure.
 */
#include "platform/desktop/BusAddress.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tamarindle {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescaped(std::string_view value) {
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            bytes += value[i];
            continue;
        }
        // Both digits must be there: "%2" at the end of the value is malformed, while "%2F" just
        // fits.
        if (i + 2 >= value.size()) return std::nullopt;
        const int high = hexDigit(value[i + 1]);
        const int low = hexDigit(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, which is "/".
        bytes += static_cast<char>(high * 16 + low);
        // Steps over the two digits; the loop's own increment steps past the percent sign.
        i += 2;
    }
    return bytes;
}

// One entry's socket: none for another transport or a malformed entry.
std::optional<BusAddress> parseEntry(std::string_view entry) {
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos || entry.substr(0, colon) != "unix") return std::nullopt;
    std::optional<BusAddress> found;
    std::string_view rest = entry.substr(colon + 1);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view pair = rest.substr(0, comma);
        // Moves on before the pair is looked at, so the "continue" below cannot repeat it. A
        // trailing comma is harmless.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view key = pair.substr(0, equals);
        // Unescaped only after the cuts at commas and "=", so an escaped separator stays part of
        // the value. A bad escape spoils the entry even under a key that is otherwise ignored.
        auto value = unescaped(pair.substr(equals + 1));
        if (!value) return std::nullopt;
        if (key != "path" && key != "abstract") continue;
        // One socket to an entry.
        if (found || value->empty()) return std::nullopt;
        found = BusAddress{key == "path" ? BusAddress::Kind::path : BusAddress::Kind::abstract, std::move(*value)};
    }
    return found;
}

Descriptor connectTo(const BusAddress& address) {
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    // A path ends with a NUL; an abstract name begins with one.
    if (address.name.size() >= sizeof socketAddress.sun_path) return {};
    // The structure was zeroed, so skipping one byte leaves the NUL that marks an abstract name,
    // and a path finds its closing NUL already there.
    const std::size_t offset = address.kind == BusAddress::Kind::abstract ? 1 : 0;
    std::memcpy(socketAddress.sun_path + offset, address.name.data(), address.name.size());
    // The length matters for abstract names, where trailing zero bytes would count as part of the
    // name. A name of 5 bytes takes 6 bytes of sun_path in either kind: one NUL before it or one
    // after it.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + address.name.size() +
                                               (address.kind == BusAddress::Kind::path ? 1 : 0));
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0 || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&socketAddress), length) != 0)
        return {};
    // Connected as a blocking socket, which waits while the bus is busy
    // rather than failing; read and written without waiting.
    if (::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK) != 0) return {};
    return socket;
}

}  // namespace

std::vector<BusAddress> parseBusAddresses(std::string_view list) {
    std::vector<BusAddress> addresses;
    while (!list.empty()) {
        const std::size_t semicolon = list.find(';');
        if (auto address = parseEntry(list.substr(0, semicolon))) addresses.push_back(std::move(*address));
        list = semicolon == std::string_view::npos ? std::string_view() : list.substr(semicolon + 1);
    }
    return addresses;
}

std::vector<BusAddress> sessionBusAddresses() {
    // A variable that is set but holds no usable address gives an empty list, without falling back
    // to the runtime folder. secure_getenv() returns null in a process run with raised privileges,
    // such as a setuid one.
    if (const char* list = ::secure_getenv("DBUS_SESSION_BUS_ADDRESS")) return parseBusAddresses(list);
    const char* runtime = ::secure_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    return {{BusAddress::Kind::path, std::string(runtime) + "/bus"}};
}

Descriptor connectToBus(const std::vector<BusAddress>& addresses) {
    for (const BusAddress& address : addresses)
        if (Descriptor socket = connectTo(address); socket.get() >= 0) return socket;
    return {};
}

}  // namespace tamarindle

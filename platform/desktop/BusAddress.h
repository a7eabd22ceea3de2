#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/Descriptor.h"

namespace tamarindle {

// A place a client reaches a bus at: a Unix socket by its path, or by its
// name in the abstract namespace.
struct BusAddress {
    enum class Kind { path, abstract };
    Kind kind = Kind::path;
    std::string name;

    bool operator==(const BusAddress&) const = default;
};

// The Unix sockets of a bus address list ("unix:path=/run/user/1000/bus;…"),
// in order: values unescaped (%XX), other keys (guid) ignored, and entries of
// other transports, or malformed, passed over.
std::vector<BusAddress> parseBusAddresses(std::string_view list);

// Where the user's session bus is: DBUS_SESSION_BUS_ADDRESS, or without it
// $XDG_RUNTIME_DIR/bus.
std::vector<BusAddress> sessionBusAddresses();

// A connected socket to the first address that takes the connection,
// non-blocking; invalid when none does.
Descriptor connectToBus(const std::vector<BusAddress>& addresses);

}  // namespace tamarindle

#pragma once

#include <string>
#include <vector>

namespace tamarindle {

// What a conversion route hands back to the router: whether the staged item
// is one file or a folder of files, and the notices it collected.
struct RouteOutcome {
    bool folder = false;
    // In the order they arose; a route adds each notice once.
    std::vector<std::string> notices;

    friend bool operator==(const RouteOutcome&, const RouteOutcome&) = default;
};

}  // namespace tamarindle

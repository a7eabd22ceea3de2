#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tamarindle {

// What a conversion route hands back to the router: whether the staged item
// is one file or a folder of files, and the notices it collected.
struct RouteOutcome {
    bool folder = false;
    // In the order they arose; a route adds each notice once.
    std::vector<std::string> notices;

    // Appends the notice unless the list holds it already.
    void addNotice(std::string_view notice) {
        if (std::find(notices.begin(), notices.end(), notice) == notices.end()) notices.emplace_back(notice);
    }

    friend bool operator==(const RouteOutcome&, const RouteOutcome&) = default;
};

}  // namespace tamarindle

#pragma once

#include <set>
#include <string>
#include <string_view>

namespace tamarindle {

// A page size in points (1/72 inch), width by height.
struct PageSize {
    double width = 0;
    double height = 0;

    static const PageSize letter;
    static const PageSize a4;

    // The regions whose paper is US Letter; every other region uses A4.
    static const std::set<std::string>& letterRegions();
    // The paper of a region code ("US", "gb"), compared in upper case.
    static PageSize ofRegion(std::string_view region);
    // The paper of the user's locale: the region of the first of LC_ALL,
    // LC_PAPER and LANG that is set and not empty ("en_US.UTF-8" gives US);
    // no region gives A4.
    static PageSize ofLocale();

    friend bool operator==(const PageSize&, const PageSize&) = default;
};

inline constexpr PageSize PageSize::letter{612, 792};
inline constexpr PageSize PageSize::a4{595.276, 841.89};

}  // namespace tamarindle

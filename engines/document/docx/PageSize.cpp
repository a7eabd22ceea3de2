/*
 * Picks US Letter or A4 from the locale variables of the process or from a region code. The region
 * is cut out of the locale name as a view, upper-cased and looked up in a fixed set; whatever the
 * set lacks, an empty region included, gets A4.
 */
#include <cctype>
#include <cstdlib>

#include "engines/document/docx/PageSize.h"

namespace tamarindle {

namespace {

std::string upperCased(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// The "RR" of a locale name "xx_RR.codeset@modifier"; empty when it names no
// region ("C", "C.UTF-8", "POSIX").
std::string_view regionOfLocaleName(std::string_view name) {
    const auto underscore = name.find('_');
    if (underscore == std::string_view::npos) return {};
    std::string_view rest = name.substr(underscore + 1);
    return rest.substr(0, rest.find_first_of(".@"));
}

}  // namespace

const std::set<std::string>& PageSize::letterRegions() {
    static const std::set<std::string> regions{"US", "CA", "MX", "BZ", "CL", "CO", "CR",
                                               "GT", "NI", "PA", "PH", "PR", "SV", "VE"};
    return regions;
}

PageSize PageSize::ofLocale() {
    for (const char* variable : {"LC_ALL", "LC_PAPER", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first non-empty variable settles it even without a region: LC_ALL=C beside
        // LANG=en_US.UTF-8 gives A4.
        if (value && *value) return ofRegion(regionOfLocaleName(value));
    }
    return a4;
}

PageSize PageSize::ofRegion(std::string_view region) {
    return letterRegions().contains(upperCased(region)) ? letter : a4;
}

}  // namespace tamarindle

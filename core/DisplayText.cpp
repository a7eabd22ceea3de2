#include "core/DisplayText.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <vector>

namespace tamarindle {

std::string displayText(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Each input byte yields at most one UTF-16 unit, and each unit at most
    // three UTF-8 bytes (U+FFFD included).
    std::vector<UChar> units(bytes.size());
    int32_t unitCount = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &unitCount, bytes.data(),
                         static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(bytes.size(), '?');
    std::string text(static_cast<std::size_t>(unitCount) * 3, '\0');
    int32_t textLength = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(text.data(), static_cast<int32_t>(text.size()), &textLength, units.data(), unitCount, &status);
    if (U_FAILURE(status)) return std::string(bytes.size(), '?');
    text.resize(static_cast<std::size_t>(textLength));
    return text;
}

}  // namespace tamarindle

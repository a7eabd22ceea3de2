#include "core/DisplayText.h"

#include <cstdint>

namespace tamarindle {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

// Each maximal subpart of an ill-formed sequence becomes one U+FFFD, as the
// Unicode standard recommends and ICU and the web's decoders do. Written out
// rather than taken from ICU so that the command-line verbs, which show the
// program's names as their bytes, need not load it.
std::string displayText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t start = 0;  // where the sequence being read began
    int needed = 0;
    int seen = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<std::uint8_t>(bytes[at]);
        if (needed == 0) {
            start = at++;
            if (byte <= 0x7F) {
                text += static_cast<char>(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                needed = 2;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                needed = 3;
            } else {
                text += kReplacement;
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The byte that broke the sequence starts the next one.
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            text += kReplacement;
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        ++at;
        if (++seen == needed) {
            text.append(bytes.substr(start, at - start));
            needed = seen = 0;
        }
    }
    if (needed != 0) text += kReplacement;
    return text;
}

}  // namespace tamarindle

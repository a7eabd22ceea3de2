/*
 * Checks bus type signatures with one recursive walk that moves an index past a complete type.
 * isValid() repeats the walk until the text is used up, while firstTypeLength() makes it once and
 * returns how far the index got. A failed walk leaves the index inside the type, so its position
 * counts only on success.
 */
#include "platform/desktop/BusSignature.h"

#include <string_view>

namespace tamarindle::busSignature {

namespace {

constexpr std::size_t kMaxLength = 255;
constexpr int kMaxNesting = 32;

// Moves `at` past the complete type that begins there; false when there is
// none.
bool skipType(std::string_view signature, std::size_t& at, int arrays, int structures) {
    if (at >= signature.size()) return false;
    const char type = signature[at++];
    if (isBasic(type) || type == 'v') return true;
    if (type == 'a') {
        // The depths are passed by value, so they count enclosing containers, not neighbours:
        // "aiai" reaches depth 1 twice. The limits also bound the recursion.
        if (++arrays > kMaxNesting) return false;
        if (at < signature.size() && signature[at] == '{') {
            ++at;
            // An entry counts as a structure. In "a{sv}" the index is 1 at the brace, 3 after the
            // key, 4 after the value and 5 at the end.
            if (++structures > kMaxNesting || at >= signature.size() || !isBasic(signature[at])) return false;
            ++at;
            if (!skipType(signature, at, arrays, structures)) return false;
            return at < signature.size() && signature[at++] == '}';
        }
        return skipType(signature, at, arrays, structures);
    }
    if (type == '(') {
        if (++structures > kMaxNesting || at >= signature.size() || signature[at] == ')') return false;
        while (at < signature.size() && signature[at] != ')')
            if (!skipType(signature, at, arrays, structures)) return false;
        return at < signature.size() && signature[at++] == ')';
    }
    // An unknown character ends here, and so does a '{' that does not directly follow an 'a'.
    return false;
}

}  // namespace

bool isBasic(char type) { return std::string_view("ybnqiuxtdhsog").find(type) != std::string_view::npos; }

std::size_t alignmentOf(char type) {
    switch (type) {
    case 'n':
    case 'q': return 2;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
    case 's':
    case 'o':
    case 'a': return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{': return 8;
    default: return 1;
    }
}

bool isValid(std::string_view signature) {
    if (signature.size() > kMaxLength) return false;
    std::size_t at = 0;
    while (at < signature.size())
        if (!skipType(signature, at, 0, 0)) return false;
    return true;
}

std::size_t firstTypeLength(std::string_view signature) {
    std::size_t at = 0;
    return skipType(signature, at, 0, 0) ? at : 0;
}

}  // namespace tamarindle::busSignature

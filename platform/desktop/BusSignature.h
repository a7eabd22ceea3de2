#pragma once

#include <cstddef>
#include <string_view>

namespace tamarindle::busSignature {

// The type signatures of bus messages, which arrive from outside: a message
// is read only along a signature found well formed here, and a value is
// read only where the signature names its type.

// Whether `signature` is well formed: at most 255 characters, each a
// complete type, arrays and structures nested at most 32 deep each, a
// dictionary entry only as an array's element, with a basic key.
bool isValid(std::string_view signature);

// The length of the complete type that `signature` begins with; 0 when it
// begins with none.
std::size_t firstTypeLength(std::string_view signature);

// The alignment of a value of the type that begins `type`.
std::size_t alignmentOf(char type);

// Whether `type` is one of the basic types (those a dictionary key may be).
bool isBasic(char type);

}  // namespace tamarindle::busSignature

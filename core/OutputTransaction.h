#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamarindle {

class OutputTransaction {
public:
    // The file name to try for the given number: the base, then " <number>"
    // for numbers above 1, then "." and the extension when there is one. The
    // base loses whole characters (grapheme clusters) from its end until the
    // name fits `maximumBytes` in UTF-8 both as written and decomposed (NFD);
    // a base cut to nothing becomes "Output", and trailing blanks left by the
    // cut go. A base that is not valid UTF-8 is read with U+FFFD in place of
    // the bad bytes.
    static std::string candidateName(std::string_view base, int number, std::string_view extension,
                                     std::size_t maximumBytes);
};

}  // namespace tamarindle

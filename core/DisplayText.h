#pragma once

#include <string>
#include <string_view>

namespace tamarindle {

// Linux file names are bytes and need not be UTF-8. Wherever a name is shown
// or stored as text it goes through here: every ill-formed sequence becomes
// U+FFFD, while the path itself keeps its bytes for every file operation.
std::string displayText(std::string_view bytes);

}  // namespace tamarindle

#pragma once

#include <string>

namespace tamarindle {

// Seconds for a helper's command line: exactly six decimals, a point, no
// grouping, whatever the user's locale ("2.500000"). A negative or non-finite
// value is written as "0.000000".
std::string formatSeconds(double seconds);

// The same, but a negative value keeps its sign ("-1.500000"); only a
// non-finite value, or one that rounds to zero, is written as "0.000000".
std::string formatSignedSeconds(double seconds);

}  // namespace tamarindle

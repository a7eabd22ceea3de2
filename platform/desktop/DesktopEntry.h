#pragma once

#include <string>
#include <string_view>

// Writing values of freedesktop.org desktop entries (.desktop files).
namespace tamarindle::desktopEntry {

// A value of type string or localestring: backslash, newline, tab and
// carriage return written as the escapes \\, \n, \t and \r.
std::string escapeValue(std::string_view text);

// One argument of an Exec key, exactly as it goes into the file: always
// quoted, with '"', '`', '$' and '\' escaped inside the quotes, '%' doubled
// (a literal percent sign), and then escaped as a string value. A reader
// that undoes both levels gets the argument back unchanged.
std::string execArgument(std::string_view argument);

}  // namespace tamarindle::desktopEntry

/*
 * Escapes text for desktop entries at two levels. escapeValue() handles plain string values in a
 * single pass, and execArgument() quotes an argument first and then passes the result through it.
 */
#include "platform/desktop/DesktopEntry.h"

namespace tamarindle::desktopEntry {

std::string escapeValue(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped.push_back(c);
        }
    }
    return escaped;
}

std::string execArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        // The escapes added here are doubled afterwards: a dollar sign ends up behind two
        // backslashes, and one backslash becomes four.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
        if (c == '%') quoted.push_back('%');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    // The string escapes are undone before the quoting, so they go on last.
    return escapeValue(quoted);
}

}  // namespace tamarindle::desktopEntry

#include "core/sys/HelperReadCount.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

std::optional<std::uint64_t> parseCount(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    return value;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::optional<std::uint64_t> helperReadCount(pid_t guard) {
    // The guard starts one child, the helper, from its only thread.
    const std::string id = formatInteger(guard);
    const auto helper = parseCount(readAll("/proc/" + id + "/task/" + id + "/children"));
    if (!helper) return std::nullopt;
    const std::string io = readAll("/proc/" + formatUnsigned(*helper) + "/io");
    // Its first line.
    constexpr std::string_view key = "rchar: ";
    if (!io.starts_with(key)) return std::nullopt;
    return parseCount(std::string_view(io).substr(key.size()));
}

}  // namespace tamarindle

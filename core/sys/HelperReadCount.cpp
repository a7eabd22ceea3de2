/*
 * Finds the guard's child in the process table and parses one counter from its io file, giving no
 * value as soon as a step fails.
 */
#include "core/sys/HelperReadCount.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "core/NumberFormat.h"
#include "core/sys/ProcessTable.h"

namespace tamarindle {

namespace {

std::optional<std::uint64_t> parseCount(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first non-digit, so the lines after the number do no harm.
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint64_t> helperReadCount(pid_t guard) {
    // The guard starts one child, the helper, from its only thread.
    const std::vector<pid_t> helpers = childrenOf(guard);
    if (helpers.empty()) return std::nullopt;
    // The helper may end after it was listed; the text is then empty and fails the key check.
    const std::string io = readProcessFile("/proc/" + formatInteger(helpers.front()) + "/io");
    // Its first line.
    constexpr std::string_view key = "rchar: ";
    if (!io.starts_with(key)) return std::nullopt;
    return parseCount(std::string_view(io).substr(key.size()));
}

}  // namespace tamarindle

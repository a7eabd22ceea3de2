#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tamarindle::worker {

// Notes a worker writes on its standard error about the work it does, each a
// line of its own that starts with the mark. Unlike a message, a note wakes
// nobody: the program reads them with the rest of the worker's standard
// error after each call, and after the worker's end, and passes them on to
// nobody.
inline constexpr char kNoteMark = '\x1e';

// Which file of a batch the worker began or ended.
struct BatchNote {
    bool started = false;
    std::size_t index = 0;
};

inline std::string batchNote(const BatchNote& note) {
    std::string line(1, kNoteMark);
    line += note.started ? "started " : "ended ";
    char digits[24];
    line.append(digits, std::to_chars(digits, digits + sizeof digits, note.index).ptr);
    line += '\n';
    return line;
}

// The note of a line (without its line end); none for another line.
inline std::optional<BatchNote> batchNoteOf(std::string_view line) {
    if (line.empty() || line.front() != kNoteMark) return std::nullopt;
    line.remove_prefix(1);
    BatchNote note;
    if (line.starts_with("started ")) {
        note.started = true;
        line.remove_prefix(8);
    } else if (line.starts_with("ended ")) {
        line.remove_prefix(6);
    } else {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), note.index);
    if (error != std::errc() || end != line.data() + line.size()) return std::nullopt;
    return note;
}

}  // namespace tamarindle::worker

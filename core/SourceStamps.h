#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/SourceStamp.h"

namespace tamarindle {

// The stamps of several files, taken together, to ask later whether one of
// them changed meanwhile.
class SourceStamps {
public:
    SourceStamps() = default;
    // Stamps each file now; one that cannot be stamped is taken as changed.
    // Not explicit: a list of files reads as their stamps.
    SourceStamps(std::vector<std::filesystem::path> files);
    SourceStamps(std::initializer_list<std::filesystem::path> files)
        : SourceStamps(std::vector<std::filesystem::path>(files)) {}

    // Whether the file at `index` is not what it was, or could not be
    // stamped then or now.
    bool changed(std::size_t index) const;
    bool anyChanged() const;
    // The stamps of the files at the indices, in that order, as taken then.
    SourceStamps only(const std::vector<std::size_t>& indices) const;

private:
    std::vector<std::filesystem::path> files_;
    std::vector<std::optional<SourceStamp>> stamps_;
};

}  // namespace tamarindle

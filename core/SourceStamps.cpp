/*
 * Stamps a list of files on construction and stamps them again on each query to compare. Files and
 * stamps are parallel lists: one index must mean the same file in both.
 */
#include "core/SourceStamps.h"

#include <utility>

namespace tamarindle {

SourceStamps::SourceStamps(std::vector<std::filesystem::path> files) : files_(std::move(files)) {
    stamps_.reserve(files_.size());
    for (const auto& file : files_) {
        try {
            stamps_.emplace_back(SourceStamp::of(file));
        } catch (...) {
            // The empty entry keeps later stamps at their files' indices.
            stamps_.emplace_back();
        }
    }
}

bool SourceStamps::changed(std::size_t index) const {
    // An index out of range throws here, before the unchecked accesses below.
    if (!stamps_.at(index)) return true;
    try {
        return SourceStamp::of(files_[index]) != *stamps_[index];
    } catch (...) {
        return true;
    }
}

bool SourceStamps::anyChanged() const {
    for (std::size_t index = 0; index < files_.size(); ++index)
        if (changed(index)) return true;
    return false;
}

SourceStamps SourceStamps::only(const std::vector<std::size_t>& indices) const {
    SourceStamps kept;
    for (const std::size_t index : indices) {
        kept.files_.push_back(files_.at(index));
        kept.stamps_.push_back(stamps_.at(index));
    }
    return kept;
}

}  // namespace tamarindle

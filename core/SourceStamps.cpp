#include "core/SourceStamps.h"

#include <utility>

namespace tamarindle {

SourceStamps::SourceStamps(std::vector<std::filesystem::path> files) : files_(std::move(files)) {
    stamps_.reserve(files_.size());
    for (const auto& file : files_) {
        try {
            stamps_.emplace_back(SourceStamp::of(file));
        } catch (...) {
            stamps_.emplace_back();
        }
    }
}

bool SourceStamps::changed(std::size_t index) const {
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

}  // namespace tamarindle

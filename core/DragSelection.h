#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/SourceStamp.h"

namespace tamarindle {

// A selection of distinct local files, stamped when it is made and verified
// again before work on it starts.
class DragSelection {
public:
    // Standardizes every path ("." and ".." resolved lexically), keeping the
    // order, and stamps each file. Fails with "Choose a nonempty selection of
    // distinct files." for an empty list or a repetition, or with the first
    // failure of SourceStamp::of.
    explicit DragSelection(const std::vector<std::filesystem::path>& urls);

    // Returns when the given files are exactly the selected ones (in any
    // order) and none has changed. Fails with ConversionFailure::changedSource,
    // or with a failure of SourceStamp::of passed on unchanged.
    void verify(const std::vector<std::filesystem::path>& urls) const;
    // Returns when each of the given files is one of the selected ones and
    // has not changed; fails as verify() does. Its cost grows with the files
    // given, not with the selection.
    void verifyMembers(const std::vector<std::filesystem::path>& urls) const;

    // The standardized paths, in the caller's order.
    const std::vector<std::filesystem::path>& urls() const { return urls_; }
    // The stamp of a selected file, by its standardized path; none for a
    // path not selected.
    const SourceStamp* stampOf(const std::filesystem::path& standardized) const;

    // The standard form of a path that a selection keeps.
    static std::filesystem::path standardized(const std::filesystem::path& url);

private:
    std::vector<std::filesystem::path> urls_;
    // By the paths' texts: a selection of ten thousand files is stamped on
    // the thread that takes it, and paths compared as paths, part by part,
    // cost more there than the files' stat calls.
    std::unordered_map<std::string, SourceStamp> stamps_;
};

}  // namespace tamarindle

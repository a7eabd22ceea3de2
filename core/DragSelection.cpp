#include "core/DragSelection.h"

#include <set>
#include <string_view>

#include "core/ConversionFailure.h"

namespace tamarindle {

namespace {

// Whether lexically_normal() gives the path back unchanged: no "." or ".."
// component and no empty one but a trailing one. Most paths are so, and
// normalizing one costs a pass over its components and new strings.
bool isNormal(std::string_view text) {
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t found = text.find('/', start);
        const std::size_t end = found == std::string_view::npos ? text.size() : found;
        const std::string_view part = text.substr(start, end - start);
        if (part == "." || part == "..") return false;
        if (part.empty() && start != 0 && end != text.size()) return false;
        start = end + 1;
    }
    return true;
}

std::vector<std::filesystem::path> standardizedAll(const std::vector<std::filesystem::path>& urls) {
    std::vector<std::filesystem::path> result;
    result.reserve(urls.size());
    for (const auto& url : urls) result.push_back(DragSelection::standardized(url));
    return result;
}

}  // namespace

std::filesystem::path DragSelection::standardized(const std::filesystem::path& url) {
    return isNormal(url.native()) ? url : url.lexically_normal();
}

DragSelection::DragSelection(const std::vector<std::filesystem::path>& urls) {
    auto standard = standardizedAll(urls);
    // Standardized paths are equal exactly when their texts are. A
    // repetition is told before any file is looked at.
    std::unordered_map<std::string, SourceStamp> stamps;
    stamps.reserve(standard.size());
    for (const auto& url : standard) stamps.try_emplace(url.native());
    if (standard.empty() || stamps.size() != standard.size())
        throw ConversionFailure::invalid("Choose a nonempty selection of distinct files.");
    for (const auto& url : standard) stamps.find(url.native())->second = SourceStamp::of(url);
    urls_ = std::move(standard);
    stamps_ = std::move(stamps);
}

const SourceStamp* DragSelection::stampOf(const std::filesystem::path& standardized) const {
    const auto found = stamps_.find(standardized.native());
    return found == stamps_.end() ? nullptr : &found->second;
}

void DragSelection::verify(const std::vector<std::filesystem::path>& urls) const {
    const auto given = standardizedAll(urls);
    if (given.size() != urls_.size() ||
        std::set<std::filesystem::path>(given.begin(), given.end()) !=
            std::set<std::filesystem::path>(urls_.begin(), urls_.end()))
        throw ConversionFailure::changedSource();
    for (const auto& url : given) {
        const auto fresh = SourceStamp::of(url);
        const SourceStamp* stored = stampOf(url);
        if (!stored || !(*stored == fresh)) throw ConversionFailure::changedSource();
    }
}

void DragSelection::verifyMembers(const std::vector<std::filesystem::path>& urls) const {
    for (const auto& url : standardizedAll(urls)) {
        const SourceStamp* stored = stampOf(url);
        if (!stored || !(*stored == SourceStamp::of(url))) throw ConversionFailure::changedSource();
    }
}

}  // namespace tamarindle

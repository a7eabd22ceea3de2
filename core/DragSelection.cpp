#include "core/DragSelection.h"

#include <set>
#include <string_view>
#include <unordered_set>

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
    // Standardized paths are equal exactly when their texts are.
    std::unordered_set<std::string_view> distinct;
    distinct.reserve(standard.size());
    for (const auto& url : standard) distinct.insert(url.native());
    if (standard.empty() || distinct.size() != standard.size())
        throw ConversionFailure::invalid("Choose a nonempty selection of distinct files.");
    std::map<std::filesystem::path, SourceStamp> stamps;
    for (const auto& url : standard) stamps.emplace_hint(stamps.end(), url, SourceStamp::of(url));
    urls_ = std::move(standard);
    stamps_ = std::move(stamps);
}

void DragSelection::verify(const std::vector<std::filesystem::path>& urls) const {
    const auto given = standardizedAll(urls);
    if (given.size() != urls_.size() ||
        std::set<std::filesystem::path>(given.begin(), given.end()) !=
            std::set<std::filesystem::path>(urls_.begin(), urls_.end()))
        throw ConversionFailure::changedSource();
    for (const auto& url : given) {
        const auto fresh = SourceStamp::of(url);
        const auto stored = stamps_.find(url);
        if (stored == stamps_.end() || !(stored->second == fresh)) throw ConversionFailure::changedSource();
    }
}

void DragSelection::verifyMembers(const std::vector<std::filesystem::path>& urls) const {
    for (const auto& url : standardizedAll(urls)) {
        const auto stored = stamps_.find(url);
        if (stored == stamps_.end() || !(stored->second == SourceStamp::of(url))) throw ConversionFailure::changedSource();
    }
}

}  // namespace tamarindle

#include "core/DragSelection.h"

#include <set>

#include "core/ConversionFailure.h"

namespace tamarindle {

namespace {

std::vector<std::filesystem::path> standardizedAll(const std::vector<std::filesystem::path>& urls) {
    std::vector<std::filesystem::path> result;
    result.reserve(urls.size());
    for (const auto& url : urls) result.push_back(DragSelection::standardized(url));
    return result;
}

}  // namespace

std::filesystem::path DragSelection::standardized(const std::filesystem::path& url) { return url.lexically_normal(); }

DragSelection::DragSelection(const std::vector<std::filesystem::path>& urls) {
    auto standard = standardizedAll(urls);
    const std::set<std::filesystem::path> distinct(standard.begin(), standard.end());
    if (standard.empty() || distinct.size() != standard.size())
        throw ConversionFailure::invalid("Choose a nonempty selection of distinct files.");
    std::map<std::filesystem::path, SourceStamp> stamps;
    for (const auto& url : standard) stamps.emplace(url, SourceStamp::of(url));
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

#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <QString>

#include "core/ToolKind.h"

namespace tamarindle {

// The Tools section's grouping and search: every tool belongs to one of six
// families, and a search keeps the tools whose title, or else whose one-line
// description, holds the text in any case. Families are named by their
// English names, compared exactly; headings show them translated.
class ToolFamilies {
public:
    // "Any File", "Images", "Video", "Audio", "Documents", "Archives".
    static const std::array<std::string_view, 6>& standard();
    // The family of the tool, one of standard().
    static std::string_view familyOf(ToolKind tool);
    // The family's name in the user's language.
    static QString displayName(std::string_view family);

    explicit ToolFamilies(std::vector<std::string_view> families = {standard().begin(), standard().end()})
        : families_(std::move(families)) {}

    const std::vector<std::string_view>& families() const { return families_; }
    const QString& search() const { return search_; }
    void setSearch(QString search) { search_ = std::move(search); }

    // Whether the tool is in the family and the search is empty or found in
    // its title or description.
    bool matches(ToolKind tool, std::string_view family) const;
    // The matching tools of the family, in ToolKind::allCases() order; none
    // for a name that is no family.
    std::vector<ToolKind> tools(std::string_view family) const;
    // Whether any family shows a tool.
    bool hasMatches() const;

private:
    std::vector<std::string_view> families_;
    QString search_;
};

}  // namespace tamarindle

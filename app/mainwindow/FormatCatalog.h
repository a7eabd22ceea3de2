#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/FileFormat.h"

namespace tamarindle {

// The Formats section's content: every format by category, found by its
// name alone, and what each one converts to and which tools take it.
namespace formatCatalog {

// "Images", "Documents", "Audio", "Video", "Archives", in this order.
const std::array<std::string_view, 5>& categories();
// The category's name in the user's language.
QString displayName(std::string_view category);

struct Section {
    std::string_view category;
    std::vector<FileFormat> formats;

    friend bool operator==(const Section&, const Section&) = default;
};

// The categories that keep a format whose upper-case raw value holds the
// search text in any case, with those formats; every format for an empty
// search. A category left with none is left out.
std::vector<Section> sections(const QString& search);

// One format's row.
struct Row {
    // The raw value in upper case: "JPG", "7Z".
    QString name;
    std::string_view symbol;
    // The targets' names in order; empty for a format only tools take.
    QStringList conversions;
    // The titles of the tools offered for one file of the format.
    QStringList tools;

    // What a screen reader says for the row: the name, then its targets and
    // tools.
    QString accessibleText() const;
};

Row row(FileFormat format);

}  // namespace formatCatalog

}  // namespace tamarindle

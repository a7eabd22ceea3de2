/*
 * Keeps the main window's sections in one constant table. A section's raw value, title and symbol
 * are read by using its enumerator as the index, while mainSectionFromRawValue() searches the
 * table the other way.
 */
#include "app/mainwindow/MainSection.h"

#include <QCoreApplication>

namespace tamarindle {

namespace {

struct SectionRow {
    MainSection section;
    std::string_view rawValue;
    // Held untranslated, because the table is built at compile time; title() translates it at each
    // call, under the context it was marked with.
    const char* title;
    std::string_view symbol;
};

constexpr std::array<SectionRow, 4> kSections{{
    {MainSection::home, "home", QT_TRANSLATE_NOOP("MainSection", "Home"), "house"},
    {MainSection::tools, "tools", QT_TRANSLATE_NOOP("MainSection", "Tools"), "wand.and.stars"},
    {MainSection::activity, "activity", QT_TRANSLATE_NOOP("MainSection", "Activity"), "clock.arrow.circlepath"},
    {MainSection::formats, "formats", QT_TRANSLATE_NOOP("MainSection", "Formats"), "square.grid.3x3.square"},
}};

// The table's rows must stand in the order of the enumerators, counted from 0.
const SectionRow& rowOf(MainSection section) { return kSections[static_cast<std::size_t>(section)]; }

}  // namespace

const std::array<MainSection, 4>& allMainSections() {
    static constexpr std::array<MainSection, 4> sections{MainSection::home, MainSection::tools, MainSection::activity,
                                                         MainSection::formats};
    return sections;
}

std::string_view rawValue(MainSection section) { return rowOf(section).rawValue; }

// The match is exact: "home" gives a section, "Home" gives nullopt.
std::optional<MainSection> mainSectionFromRawValue(std::string_view text) {
    for (const auto& row : kSections)
        if (row.rawValue == text) return row.section;
    return std::nullopt;
}

QString title(MainSection section) { return QCoreApplication::translate("MainSection", rowOf(section).title); }

std::string_view symbolName(MainSection section) { return rowOf(section).symbol; }

}  // namespace tamarindle

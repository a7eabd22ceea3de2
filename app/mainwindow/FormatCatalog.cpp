/*
 * Turns the format data into the texts and lists a view can show. sections() filters the
 * categories by search text, and row() gathers one format's names, symbol and tool titles; neither
 * keeps state, so each call works its result out afresh. Category names stay untranslated as keys
 * and go through displayName() for showing.
 */
#include "app/mainwindow/FormatCatalog.h"

#include <QCoreApplication>

#include "app/jobs/FormatVocabulary.h"
#include "app/jobs/WheelAction.h"
#include "core/ToolKind.h"

namespace tamarindle::formatCatalog {

namespace {

// The macro only marks the strings for translation and leaves them as they are, which matters
// because the same strings are the keys given to formatsInCategory().
constexpr std::array<std::string_view, 5> kCategories{
    QT_TRANSLATE_NOOP("FormatCatalog", "Images"), QT_TRANSLATE_NOOP("FormatCatalog", "Documents"),
    QT_TRANSLATE_NOOP("FormatCatalog", "Audio"),  QT_TRANSLATE_NOOP("FormatCatalog", "Video"),
    QT_TRANSLATE_NOOP("FormatCatalog", "Archives"),
};

QString tr(const char* text) { return QCoreApplication::translate("FormatCatalog", text); }

QString upperName(FileFormat format) {
    const auto raw = format.rawValue();
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).toUpper();
}

}  // namespace

const std::array<std::string_view, 5>& categories() { return kCategories; }

QString displayName(std::string_view category) {
    // A string_view need not end in a null character, which translate() relies on, so the name is
    // copied into a QByteArray.
    return QCoreApplication::translate("FormatCatalog",
                                       QByteArray(category.data(), static_cast<qsizetype>(category.size())));
}

std::vector<Section> sections(const QString& search) {
    std::vector<Section> found;
    for (const std::string_view category : kCategories) {
        Section section{category, {}};
        for (const FileFormat format : formatsInCategory(category))
            if (search.isEmpty() || upperName(format).contains(search, Qt::CaseInsensitive))
                section.formats.push_back(format);
        if (!section.formats.empty()) found.push_back(std::move(section));
    }
    return found;
}

Row row(FileFormat format) {
    Row row{.name = upperName(format), .symbol = formatSymbolName(format), .conversions = {}, .tools = {}};
    for (const FileFormat target : format.conversionTargets()) row.conversions += upperName(target);
    for (const ToolKind tool : ToolKind::tools({format})) row.tools += WheelAction::toolTitle(tool);
    return row;
}

QString Row::accessibleText() const {
    // In English, a row X with targets Y and Z and a tool T gives "X. Converts to Y, Z. Tools: T".
    QStringList parts{name};
    parts += conversions.isEmpty() ? tr("Input only for tools")
                                   : tr("Converts to %1").arg(conversions.join(QStringLiteral(", ")));
    if (!tools.isEmpty()) parts += tr("Tools: %1").arg(tools.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral(". "));
}

}  // namespace tamarindle::formatCatalog

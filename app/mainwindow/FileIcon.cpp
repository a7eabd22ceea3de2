/*
 * Picks the icon without reading the file's contents, which MatchExtension rules out, and moves on
 * to the program's own symbols when the theme has neither the specific nor the generic icon.
 */
#include "app/mainwindow/FileIcon.h"

#include <QMimeDatabase>

#include "app/jobs/FormatVocabulary.h"
#include "app/shell/SymbolIcon.h"
#include "core/FileFormat.h"

namespace tamarindle {

QIcon fileIcon(const FileUrl& file) {
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.displayPath()), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (!icon.isNull()) return icon;
    const auto format = FileFormat::fromUrl(file);
    return symbolIcon(format ? formatSymbolName(*format) : std::string_view("doc.text"));
}

}  // namespace tamarindle

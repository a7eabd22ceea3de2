/*
 * Maps a file format to its icon name and its file-chooser patterns, and lists the formats of a
 * category.
 */
#include "app/jobs/FormatVocabulary.h"

namespace tamarindle {

std::string_view formatSymbolName(FileFormat format) {
    switch (format) {
    // These formats get an icon of their own before the category is looked at, so a GIF shows
    // "photo.stack" and not the "photo" of other images.
    case FileFormat::pdf:
        return "doc.richtext";
    case FileFormat::docx: case FileFormat::txt:
        return "doc.text";
    case FileFormat::gif:
        return "photo.stack";
    default:
        break;
    }
    const auto category = format.category();
    if (category == "Images") return "photo";
    if (category == "Audio") return "waveform";
    if (category == "Video") return "film";
    // Any category not named above ends here, documents without a case of their own included.
    return "archivebox";
}

std::vector<FileFormat> formatsInCategory(std::string_view category) {
    std::vector<FileFormat> formats;
    for (const FileFormat format : FileFormat::allCases())
        if (format.category() == category) formats.push_back(format);
    return formats;
}

QStringList contentTypes(FileFormat format) {
    QStringList patterns;
    for (const auto extension : format.extensions()) {
        QString pattern = QStringLiteral("*.");
        for (const char c : extension) {
            const QChar letter = QLatin1Char(c);
            // Only letters get a bracket pair: "mp3" becomes "*.[mM][pP]3".
            if (letter.isLetter())
                pattern += QLatin1Char('[') + letter.toLower() + letter.toUpper() + QLatin1Char(']');
            else
                pattern += letter;
        }
        patterns.push_back(pattern);
    }
    return patterns;
}

}  // namespace tamarindle

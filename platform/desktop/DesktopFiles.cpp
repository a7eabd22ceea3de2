/*
 * Builds the text of the program's desktop entry and bus service file, and the list of MIME types
 * the entry can name. The functions return strings and write no files. mimeTypes() gives its
 * result to the caller, who passes it on in the Application that applicationEntry() turns into
 * text.
 */
#include "platform/desktop/DesktopFiles.h"

#include <algorithm>
#include <stdexcept>

#include <QMimeDatabase>

#include "core/DisplayText.h"
#include "core/FileFormat.h"
#include "platform/desktop/DesktopEntry.h"

namespace tamarindle::desktopFiles {

const char* const identifier = "com.tamarindle.Tamarindle";

std::vector<std::string> mimeTypes() {
    const QMimeDatabase database;
    std::vector<std::string> types;
    const auto add = [&](std::string_view extension) {
        // A made-up file name is enough, because MatchExtension goes by the name alone and never
        // opens the file.
        const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + QString::fromUtf8(extension),
                                                        QMimeDatabase::MatchExtension);
        // The default type means the database does not know the extension; listing it would claim
        // files of unknown kind.
        if (type.isDefault()) return;
        const std::string name = type.name().toStdString();
        // Several extensions can share a type, so each is kept once, in the order first met.
        if (std::find(types.begin(), types.end(), name) == types.end()) types.push_back(name);
    };
    for (const FileFormat format : FileFormat::allCases()) {
        for (const std::string_view extension : format.extensions()) add(extension);
        add(format.fileExtension());
    }
    return types;
}

std::string applicationEntry(const Application& application) {
    const std::string& program = application.program.native();
    // A path that displayText() would change is refused rather than written altered, as the entry
    // would then name another file.
    if (!application.program.is_absolute() || displayText(program) != program)
        throw std::invalid_argument("The program’s path is not absolute UTF-8: " + displayText(program));
    std::string mimeTypes;
    // Each type is followed by a semicolon, the last one too, as in "image/png;image/jpeg;".
    for (const std::string& type : application.mimeTypes) mimeTypes += type + ";";
    // The %F stays outside execArgument(), which would double its percent sign and so make it
    // literal text instead of the place for the opened files.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           desktopEntry::escapeValue(application.name) + "\nComment=" + desktopEntry::escapeValue(application.comment) +
           "\nIcon=" + desktopEntry::escapeValue(application.icon) + "\nExec=" + desktopEntry::execArgument(program) +
           " %F\n"
           "Terminal=false\n"
           "Categories=Utility;\n"
           "MimeType=" +
           mimeTypes + "\n";
}

std::string busService(const std::filesystem::path& program) {
    // The bus splits Exec as a shell would: single quotes keep the path
    // whole, and a quote inside becomes '\''.
    std::string quoted = "'";
    // For example, /opt/it's becomes '/opt/it'\''s': the quotes close, an escaped quote follows,
    // and they open again.
    for (const char c : program.native()) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    quoted += "'";
    return std::string("[D-BUS Service]\nName=") + identifier + "\nExec=" + quoted + "\n";
}

}  // namespace tamarindle::desktopFiles

/*
 * Runs a modal file dialog and turns its answer into a FileUrl. Cancelling, an empty selection and
 * a name that FileUrl rejects all give none, so the caller cannot tell them apart.
 */
#include "app/editor/StillImageChooser.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include "app/jobs/FormatVocabulary.h"

namespace tamarindle {

std::optional<FileUrl> chooseStillImage(const std::filesystem::path& folder, QWidget* parent) {
    QStringList patterns;
    for (FileFormat format : formatsInCategory("Images")) patterns += contentTypes(format);
    QFileDialog dialog(parent, QCoreApplication::translate("EditorModel", "Choose a still image"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Qt reads the patterns from the parentheses, separated by spaces; the option below shows only
    // the text before them.
    dialog.setNameFilter(QCoreApplication::translate("EditorModel", "Images") + " (" + patterns.join(' ') + ")");
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (!folder.empty()) dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(folder.native())));
    // exec() runs a nested event loop, so other windows keep handling events until the dialog
    // ends.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    // Names are bytes on Linux: the file system's encoding, not UTF-8 text.
    try {
        return FileUrl(QFile::encodeName(files.first()).toStdString());
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

}  // namespace tamarindle

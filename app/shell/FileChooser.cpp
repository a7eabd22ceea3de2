#include "app/shell/FileChooser.h"

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QLabel>

#include "app/jobs/FormatVocabulary.h"
#include "app/shell/Brand.h"

namespace tamarindle::fileChooser {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("FileChooser", text); }

}  // namespace

std::unique_ptr<QFileDialog> make(const QString& title, const QString& nameFilter, const QString& message,
                                  QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent, title);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
    dialog->setNameFilter(nameFilter);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        auto* label = new QLabel(message);
        label->setObjectName(QStringLiteral("message"));
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return dialog;
}

std::unique_ptr<QFileDialog> make(QWidget* parent) {
    QStringList patterns;
    for (const FileFormat format : FileFormat::allCases()) patterns += contentTypes(format);
    return make(tr("Choose Files"), tr("Files %1 can open (%2)").arg(Brand::appName(), patterns.join(u' ')),
                tr("Choose files to convert or edit. Originals are never changed."), parent);
}

std::vector<FileUrl> run(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) return {};
    std::vector<FileUrl> files;
    for (const QString& name : dialog.selectedFiles()) {
        const QByteArray path = QFile::encodeName(name);
        if (path.startsWith('/')) files.emplace_back(std::string(path.constData(), static_cast<std::size_t>(path.size())));
    }
    return files;
}

std::vector<FileUrl> run(QWidget* parent) { return run(*make(parent)); }

}  // namespace tamarindle::fileChooser

#include "app/shell/FileChooser.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QStyle>
#include <QTreeView>

#include "app/jobs/FormatVocabulary.h"
#include "app/shell/Brand.h"

namespace tamarindle::fileChooser {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("FileChooser", text); }

// The dialog sizes its Date Modified column for a short American date
// ("10/29/81 02:02PM"); the locale's own short form is often longer ("28 Dec
// 2026 20:58:58"). The column gets the width of a wide date, and the dialog
// the width its columns then take, so that the date is whole at the dialog's
// default size.
void widenDateColumn(QFileDialog& dialog) {
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree || tree->header()->count() < 4) return;
    QHeaderView* header = tree->header();
    const QString wide =
        QLocale::system().toString(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)), QLocale::ShortFormat);
    // The header's text and sort arrow take their margins on both sides.
    const int margins = 4 * tree->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QString title = header->model()->headerData(3, Qt::Horizontal).toString();
    const int wanted =
        std::max(tree->fontMetrics().horizontalAdvance(wide), header->fontMetrics().horizontalAdvance(title)) + margins;
    const int growth = wanted - header->sectionSize(3);
    if (growth <= 0) return;
    header->resizeSection(3, wanted);
    const QSize size = dialog.testAttribute(Qt::WA_Resized) ? dialog.size() : dialog.sizeHint();
    dialog.resize(size.width() + growth, size.height());
}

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
    widenDateColumn(*dialog);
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

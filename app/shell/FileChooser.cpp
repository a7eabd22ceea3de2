#include "app/shell/FileChooser.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QStyle>
#include <QTreeView>

#include "app/jobs/FormatVocabulary.h"
#include "app/shell/Brand.h"

namespace tamarindle::fileChooser {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("FileChooser", text); }

// The longest texts each column shows for the files the chooser offers: the
// sizes the model writes at the top of each unit, the types of the formats'
// names and of a folder, and a wide date in the locale's short form.
QStringList sizeSamples() {
    QStringList samples;
    for (qint64 unit = 1; unit <= (qint64{1} << 40); unit <<= 10)
        samples += QLocale::system().formattedDataSize(1023 * unit + (unit - 1));
    return samples;
}

QStringList typeSamples(const QFileDialog& dialog) {
    QStringList samples;
    if (const QAbstractFileIconProvider* icons = dialog.iconProvider())
        samples += icons->type(QFileInfo(QDir::homePath()));
    const QMimeDatabase database;
    for (const FileFormat format : FileFormat::allCases())
        for (const std::string_view extension : format.extensions()) {
            const QString name =
                QStringLiteral("x.") + QLatin1StringView(extension.data(), static_cast<qsizetype>(extension.size()));
            const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
            samples += type.comment().isEmpty() ? type.name() : type.comment();
        }
    return samples;
}

QStringList dateSamples() {
    return {QLocale::system().toString(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)), QLocale::ShortFormat)};
}

// Widens the dialog as it is shown as far as its columns need, within the
// screen: the header's sizes are known only then, as the dialog may restore
// those it kept from its last use.
class WidthForColumns : public QObject {
public:
    WidthForColumns(QFileDialog& dialog, QTreeView& tree) : QObject(&dialog), dialog_(dialog), tree_(tree) {
        dialog.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &dialog_ && event->type() == QEvent::Show) widen();
        return false;
    }

private:
    void widen() {
        const int shortage = tree_.header()->length() - tree_.viewport()->width();
        if (shortage <= 0) return;
        int width = dialog_.width() + shortage;
        if (const QScreen* screen = dialog_.screen()) width = std::min(width, screen->availableGeometry().width());
        if (width > dialog_.width()) dialog_.resize(width, dialog_.height());
    }

    QFileDialog& dialog_;
    QTreeView& tree_;
};

// Qt's dialog sizes its columns for "128.88 GB", "mp3Folder" and a short
// American date; what they show is often longer ("840 bytes", "PNG image",
// "28 Dec 2026 20:58:58") and was cut. Each column gets at least the width of
// its longest text, and the dialog the width its columns then take.
void fitColumns(QFileDialog& dialog) {
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree || tree->header()->count() < 4) return;
    QHeaderView* header = tree->header();
    // The header's text and sort arrow take their margins on both sides.
    const int margins = 4 * tree->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const std::pair<int, QStringList> columns[] = {{1, sizeSamples()}, {2, typeSamples(dialog)}, {3, dateSamples()}};
    for (const auto& [column, samples] : columns) {
        const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
        int wanted = header->fontMetrics().horizontalAdvance(title);
        for (const QString& sample : samples) wanted = std::max(wanted, tree->fontMetrics().horizontalAdvance(sample));
        wanted += margins;
        if (wanted > header->sectionSize(column)) header->resizeSection(column, wanted);
    }
    new WidthForColumns(dialog, *tree);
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
    fitColumns(*dialog);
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

#include "app/mainwindow/PickerModel.h"

#include <QCoreApplication>
#include <QStringList>

namespace tamarindle {

namespace {

QString tr(const char* text, int n = -1) { return QCoreApplication::translate("ActionPicker", text, nullptr, n); }

QString namesOf(const std::vector<FileUrl>& files) {
    QStringList names;
    for (const FileUrl& file : files) names << QString::fromStdString(file.displayName());
    return names.join(QStringLiteral(", "));
}

}  // namespace

PickerModel PickerModel::make(const std::vector<FileUrl>& files, const std::optional<FileUrl>& outputFolder,
                              const std::vector<FileUrl>& missing) {
    PickerModel model;
    const std::vector<FileUrl>& named = files.empty() ? missing : files;
    model.title = named.size() == 1 ? QString::fromStdString(named.front().displayName())
                                    : tr("%1 files").arg(static_cast<qlonglong>(named.size()));
    if (!files.empty()) {
        for (const WheelAction action : WheelAction::actions(files))
            (action.kind() == WheelAction::Kind::convert ? model.conversions : model.tools).push_back(action);
    }
    const int count = static_cast<int>(missing.size());
    if (files.empty() && count == 1) {
        model.notFound = NotFound{
            tr("File Not Found"),
            tr("There is no file at “%1”. It may have been moved, renamed or deleted.")
                .arg(QString::fromStdString(missing.front().displayPath()))};
    } else if (files.empty() && count > 1) {
        model.notFound = NotFound{
            tr("Files Not Found"),
            tr("None of these %n files is there: %1. They may have been moved, renamed or deleted.", count)
                .arg(namesOf(missing))};
    } else if (count == 1) {
        model.leftOut = tr("“%1” isn’t there, so it was left out.")
                            .arg(QString::fromStdString(missing.front().displayName()));
    } else if (count > 1) {
        model.leftOut = tr("%n files aren’t there, so they were left out: %1.", count).arg(namesOf(missing));
    }
    const QString wording = outputFolder ? QCoreApplication::translate("ActionPicker", "to your output folder")
                                         : QCoreApplication::translate("ActionPicker", "beside the originals");
    model.footer = QCoreApplication::translate("ActionPicker", "Results are saved %1.").arg(wording);
    return model;
}

QString PickerModel::tileText(WheelAction action) {
    if (const auto format = action.format()) return QString::fromUtf8(format->rawValue()).toUpper();
    return QString::fromUtf8(action.toolKind()->title());
}

}  // namespace tamarindle

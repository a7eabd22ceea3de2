#include "app/mainwindow/PickerModel.h"

#include <QCoreApplication>

namespace tamarindle {

PickerModel PickerModel::make(const std::vector<FileUrl>& files, const std::optional<FileUrl>& outputFolder) {
    PickerModel model;
    model.title = files.size() == 1
                      ? QString::fromStdString(files.front().displayName())
                      : QCoreApplication::translate("ActionPicker", "%1 files").arg(static_cast<qlonglong>(files.size()));
    for (const WheelAction action : WheelAction::actions(files))
        (action.kind() == WheelAction::Kind::convert ? model.conversions : model.tools).push_back(action);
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

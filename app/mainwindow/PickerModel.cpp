/*
 * Turns the files handed over, and those that were missing, into the texts and actions a picker
 * shows. make takes its title from the first list that has content, sorts the actions into two
 * groups, words the message about missing files and ends with the footer. Whether a file is left
 * decides that message: notFound if there is none, leftOut if some remain.
 */
#include "app/mainwindow/PickerModel.h"

#include <QCoreApplication>
#include <QStringList>

namespace tamarindle {

namespace {

// The picker's texts, in a context of their own.
struct ActionPicker {
    Q_DECLARE_TR_FUNCTIONS(ActionPicker)
};

// Keeps the order of the files; an empty list gives an empty string.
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
    // One file gives its name and three give "3 files"; with both lists empty the count is 0.
    model.title = named.size() == 1 ? QString::fromStdString(named.front().displayName())
                                    : ActionPicker::tr("%n files", nullptr, static_cast<int>(named.size()));
    if (!files.empty()) {
        // Each group keeps the order in which the actions are returned.
        for (const WheelAction action : WheelAction::actions(files))
            (action.kind() == WheelAction::Kind::convert ? model.conversions : model.tools).push_back(action);
    }
    const int count = static_cast<int>(missing.size());
    if (files.empty() && count == 1) {
        model.notFound = NotFound{
            ActionPicker::tr("File Not Found"),
            ActionPicker::tr("There is no file at “%1”. It may have been moved, renamed or deleted.")
                .arg(QString::fromStdString(missing.front().displayPath()))};
    } else if (files.empty() && count > 1) {
        model.notFound = NotFound{
            ActionPicker::tr("Files Not Found"),
            ActionPicker::tr("None of these %n files is there: %1. They may have been moved, renamed or deleted.",
                             nullptr, count)
                .arg(namesOf(missing))};
    } else if (count == 1) {
        // Files remain here, since the branches above took the cases without one: two files and
        // one missing give a title of "2 files" and this line.
        model.leftOut = ActionPicker::tr("“%1” isn’t there, so it was left out.")
                            .arg(QString::fromStdString(missing.front().displayName()));
    } else if (count > 1) {
        model.leftOut =
            ActionPicker::tr("%n files aren’t there, so they were left out: %1.", nullptr, count).arg(namesOf(missing));
    }
    const QString wording = outputFolder ? ActionPicker::tr("to your output folder")
                                         : ActionPicker::tr("beside the originals");
    model.footer = ActionPicker::tr("Results are saved %1.").arg(wording);
    return model;
}

QString PickerModel::tileText(WheelAction action) {
    // An action without a format is taken for a tool, so its toolKind must then hold a value.
    if (const auto format = action.format()) return QString::fromUtf8(format->rawValue()).toUpper();
    return QString::fromUtf8(action.toolKind()->title());
}

}  // namespace tamarindle

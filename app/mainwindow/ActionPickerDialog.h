#pragma once

#include <functional>
#include <vector>

#include <QDialog>

#include "app/jobs/WheelAction.h"
#include "app/mainwindow/MainWindowModel.h"

class QPushButton;

namespace tamarindle {

class TileButton;

// The action picker: a window-modal sheet over the main window that asks what
// to do with the files of one picker request. It shows the files' icon and
// name, one tile per conversion and per tool that applies, where results go,
// and Cancel (also Escape, and the window manager's close); files of the
// request that were not there it names. It is as tall as its tiles need, up
// to the screen. Choosing a tile
// closes it and runs the action; closing it in any way clears the model's
// request, unless a newer request has replaced it meanwhile.
class ActionPickerDialog : public QDialog {
    Q_OBJECT

public:
    // Runs an action on files: the one rule of every surface (a tool that
    // needs options opens its editor, anything else becomes a job).
    using Perform = std::function<void(const std::vector<FileUrl>& files, WheelAction action)>;

    ActionPickerDialog(MainWindowModel& model, MainWindowModel::PickerSelection selection,
                       const std::optional<FileUrl>& outputFolder, Perform perform, QWidget* parent);

    const Uuid& selectionId() const { return selection_.id; }
    // The tiles in order, conversions first.
    const std::vector<TileButton*>& tiles() const { return tiles_; }
    QPushButton& cancelButton() const { return *cancel_; }

    // Its width, and its least height: it grows with its content.
    static constexpr QSize sheetSize{520, 460};

private:
    QWidget* makeGroup(const QString& heading, const std::vector<WheelAction>& actions);
    QWidget* makeLeftOutNote(const QString& text);
    // `groups` is the scrolled content of `content`, none without actions.
    void fitContent(const QWidget* content, QWidget* groups);
    // Closes the sheet, then runs the action.
    void perform(WheelAction action);

    MainWindowModel& model_;
    const MainWindowModel::PickerSelection selection_;
    Perform perform_;
    std::vector<TileButton*> tiles_;
    QPushButton* cancel_;
};

}  // namespace tamarindle

#pragma once

#include <memory>
#include <vector>

#include <QFileDialog>

#include "core/FileUrl.h"

namespace tamarindle {

// The program's file chooser, which the File menu, the main window and the
// tray share: Qt's own dialog (so the message can have a row of its own),
// titled "Choose Files", for one or more existing files whose names say one
// of the 29 formats (aliases too, in any case).
namespace fileChooser {

std::unique_ptr<QFileDialog> make(QWidget* parent = nullptr);

// The same dialog for another request: its title, name filter and the
// message on a row of its own under the dialog.
std::unique_ptr<QFileDialog> make(const QString& title, const QString& nameFilter, const QString& message,
                                  QWidget* parent);

// Runs the chooser modally: the chosen files, none when cancelled.
std::vector<FileUrl> run(QWidget* parent = nullptr);
std::vector<FileUrl> run(QFileDialog& dialog);

}  // namespace fileChooser

}  // namespace tamarindle

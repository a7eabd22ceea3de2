#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "app/jobs/OutputLocation.h"
#include "app/shell/SettingsForm.h"
#include "core/FileUrl.h"

class QButtonGroup;
class QComboBox;
class QLabel;

namespace tamarindle {

class Preferences;

// The Output pane of the settings: where results are saved (beside each
// source or in one chosen folder, which is checked for being missing each
// time the pane shows or a preference changes) and the compression
// defaults.
class OutputSettings : public QWidget {
    Q_OBJECT

public:
    // What the folder row shows.
    struct FolderRow {
        // Only while results go to a folder.
        bool shown = false;
        // None shows "No folder chosen".
        std::optional<FileUrl> folder;
        // The chosen folder is not a folder now.
        bool missing = false;

        friend bool operator==(const FolderRow&, const FolderRow&) = default;
    };
    static FolderRow folderRow(const Preferences& preferences);

    static const PickerOptions<OutputLocation>& locationOptions();
    // "Balanced" and "Smaller", which stores "Strong".
    static const PickerOptions<QString>& strengthOptions();
    static const PickerOptions<int>& imageLimitOptions();

    explicit OutputSettings(Preferences& preferences, QWidget* parent = nullptr);

    // Opens the folder chooser over the window (directories only, confirmed
    // with "Use Folder", starting in the chosen folder); a folder chosen
    // becomes the output folder, a cancel changes nothing.
    void chooseFolder();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void showPreferences();

private:

    Preferences& preferences_;
    QButtonGroup* location_;
    QWidget* folderRow_;
    QLabel* folderIcon_;
    QLabel* folderName_;
    QLabel* noFolder_;
    QWidget* missingWarning_;
    QButtonGroup* imageStrength_;
    QComboBox* imageLimit_;
    QButtonGroup* videoStrength_;
};

}  // namespace tamarindle

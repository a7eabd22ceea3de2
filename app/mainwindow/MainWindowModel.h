#pragma once

#include <optional>
#include <vector>

#include <QObject>

#include "app/jobs/MainWindowPort.h"
#include "core/FileUrl.h"
#include "core/Uuid.h"

namespace tamarindle {

// The main window's state, which its views draw and which menu commands,
// notifications, drops and the file chooser change: the section shown, the
// files waiting for the action picker and whether the welcome tour is up.
// Main thread only.
//
// Assigning `section` or `showOnboarding` the value it holds stays silent;
// assigning `pickerSelection` always signals, so a new request for the same
// files shows the picker afresh.
class MainWindowModel : public QObject {
    Q_OBJECT

public:
    // One request to show the action picker; every request has an id of its
    // own. `missing` are files of the request that were not there: the
    // picker names them.
    struct PickerSelection {
        Uuid id;
        std::vector<FileUrl> urls;
        std::vector<FileUrl> missing{};

        friend bool operator==(const PickerSelection&, const PickerSelection&) = default;
    };

    explicit MainWindowModel(QObject* parent = nullptr);

    MainSection section() const { return section_; }
    const std::optional<PickerSelection>& pickerSelection() const { return pickerSelection_; }
    bool showOnboarding() const { return showOnboarding_; }

    void setSection(MainSection section);
    void setPickerSelection(std::optional<PickerSelection> selection);
    void setShowOnboarding(bool show);

    // Asks for the action picker for the files, replacing a pending request;
    // no files, present or missing, do nothing. The files are taken as they
    // are: callers pass local files only, and those they found missing
    // apart.
    void present(std::vector<FileUrl> urls, std::vector<FileUrl> missing = {});
    // Clears the picker request, but only while it is the one with that id:
    // a picker replaced by a newer request must not wipe the newer one when
    // it closes.
    void dismissPicker(const Uuid& id);

signals:
    void sectionChanged();
    void pickerSelectionChanged();
    void showOnboardingChanged();

private:
    MainSection section_ = MainSection::home;
    std::optional<PickerSelection> pickerSelection_;
    bool showOnboarding_ = false;
};

}  // namespace tamarindle

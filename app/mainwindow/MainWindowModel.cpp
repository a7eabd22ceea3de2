/*
 * Keeps the window's state and signals after storing it, so a slot that reads the model back sees
 * the new value. present gives each request a fresh random id, by which dismissPicker tells the
 * pending request from one already replaced.
 */
#include "app/mainwindow/MainWindowModel.h"

namespace tamarindle {

MainWindowModel::MainWindowModel(QObject* parent) : QObject(parent) {}

void MainWindowModel::setSection(MainSection section) {
    if (section_ == section) return;
    section_ = section;
    emit sectionChanged();
}

void MainWindowModel::setPickerSelection(std::optional<PickerSelection> selection) {
    pickerSelection_ = std::move(selection);
    emit pickerSelectionChanged();
}

void MainWindowModel::setShowOnboarding(bool show) {
    if (showOnboarding_ == show) return;
    showOnboarding_ = show;
    emit showOnboardingChanged();
}

void MainWindowModel::present(std::vector<FileUrl> urls, std::vector<FileUrl> missing) {
    if (urls.empty() && missing.empty()) return;
    setPickerSelection(PickerSelection{Uuid::random(), std::move(urls), std::move(missing)});
}

void MainWindowModel::dismissPicker(const Uuid& id) {
    if (pickerSelection_ && pickerSelection_->id == id) setPickerSelection(std::nullopt);
}

}  // namespace tamarindle

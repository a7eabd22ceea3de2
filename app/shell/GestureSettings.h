#pragma once

#include <optional>

#include <QWidget>

#include "app/shell/SettingsForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;

namespace tamarindle {

class Preferences;

// The Gesture pane of the settings: whether the petal wheel opens while
// files are dragged, the two modifier shortcuts and the wheel's sound. The
// shortcut and feedback sections are dimmed, their values kept, while the
// gesture is off, or while the session cannot offer it at all
// (setUnavailableReason). Linux has no haptics, so that toggle is not offered
// (the "feedback" preference stays).
class GestureSettings : public QWidget {
    Q_OBJECT

public:
    explicit GestureSettings(Preferences& preferences, QWidget* parent = nullptr);

    // A shortcut's option text: its keys as a key sequence reads them
    // ("Alt+Shift"), in the order Ctrl, Alt, Shift, Super.
    static QString shortcutLabel(int mask);
    // One option per allowed mask, 1 to 15.
    static const PickerOptions<int>& shortcutOptions();

    // With a reason, the session cannot show the petal wheel: the whole pane
    // is dimmed and the reason replaces the footer. None restores the pane.
    void setUnavailableReason(std::optional<QString> reason);

private:
    void showPreferences();

    Preferences& preferences_;
    std::optional<QString> unavailableReason_;
    QGroupBox* gestureSection_;
    QCheckBox* gestureEnabled_;
    QLabel* footer_;
    QGroupBox* shortcutsSection_;
    QComboBox* conversions_;
    QComboBox* tools_;
    QWidget* sameKeysWarning_;
    QGroupBox* feedbackSection_;
    QCheckBox* wheelSound_;
};

}  // namespace tamarindle

#pragma once

#include <QWidget>

class QCheckBox;
class QPushButton;

namespace tamarindle {

class Preferences;

// The General pane of the settings: open at login, what happens when work
// finishes, the welcome tour and the reset of all settings. Each control
// writes its preference when the user changes it and shows every change made
// elsewhere at once, without writing it back.
//
// Linux has no task-bar entry without a window, so the "Show in Dock" toggle
// is not offered (the preference stays), and autostart entries and desktop
// notifications need no approval, so there is no approval row and switching
// notifications on asks nothing.
class GeneralSettings : public QWidget {
    Q_OBJECT

public:
    explicit GeneralSettings(Preferences& preferences, QWidget* parent = nullptr);

    // Shows the main window on Home with the welcome tour over it; the
    // settings stay open behind.
    void showWelcomeTour();
    // Asks whether to reset every setting: a window-modal box whose "Reset"
    // resets and whose Cancel changes nothing.
    void confirmReset();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPreferences();

    Preferences& preferences_;
    QCheckBox* openAtLogin_;
    QCheckBox* notifyWhenDone_;
    QCheckBox* revealWhenDone_;
    QPushButton* showWelcomeTour_;
};

}  // namespace tamarindle

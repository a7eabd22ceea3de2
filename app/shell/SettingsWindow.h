#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include <QString>
#include <QWidget>

class QActionGroup;
class QStackedWidget;
class QToolBar;

namespace tamarindle {

class FormatSettings;
class GeneralSettings;
class GestureSettings;
class OutputSettings;
class Preferences;
class UpdateSettings;
class Updater;
class WindowFrameAutosave;
class WindowPresence;

// The settings window's tabs, in the order the toolbar shows them.
enum class SettingsTab { general, gesture, output, formats, updates };
constexpr std::array<SettingsTab, 5> allSettingsTabs{SettingsTab::general, SettingsTab::gesture, SettingsTab::output,
                                                     SettingsTab::formats, SettingsTab::updates};
// "General", "Gesture", "Output", "Formats", "Updates".
QString settingsTabLabel(SettingsTab tab);
// The window's title on the tab: "General — Tamarindle Settings".
QString settingsWindowTitle(SettingsTab tab);
// The tab's symbol (an icon in :/icons/).
std::string_view settingsTabSymbol(SettingsTab tab);

// The settings window: a toolbar of the five tabs over the selected tab's
// pane. The window takes the selected pane's own size (it cannot be resized
// by the user) and is titled after the tab and the program. Closing only hides it.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    SettingsWindow(Preferences& preferences, Updater& updater, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    SettingsTab selectedTab() const { return selected_; }
    void select(SettingsTab tab);

    QToolBar& toolBar() const { return *toolBar_; }
    QWidget* pane(SettingsTab tab) const;
    GeneralSettings& general() const { return *general_; }
    GestureSettings& gesture() const { return *gesture_; }
    OutputSettings& output() const { return *output_; }
    FormatSettings& formats() const { return *formats_; }
    UpdateSettings& updates() const { return *updates_; }
    WindowFrameAutosave& frameAutosave() const { return *frameAutosave_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fixes the window's size to the selected pane's own size.
    void fitToSelectedPane();

    SettingsTab selected_ = SettingsTab::general;
    QToolBar* toolBar_;
    QActionGroup* tabs_;
    QStackedWidget* pages_;
    GeneralSettings* general_;
    GestureSettings* gesture_;
    OutputSettings* output_;
    FormatSettings* formats_;
    UpdateSettings* updates_;
    WindowFrameAutosave* frameAutosave_;
    bool fitPending_ = false;
};

// Shows the one settings window, made on first use and kept for the life of
// the program. Main thread only.
class SettingsWindowController {
public:
    struct Services {
        Preferences& preferences;
        Updater& updater;
        WindowPresence& presence;
    };

    explicit SettingsWindowController(Services services);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // The program's controller, over the shared preferences, updater and
    // task-bar presence.
    static SettingsWindowController& shared();

    // Makes the window on first use; selects the tab when one is given (none
    // keeps the one selected, General at first); reads the open-at-login
    // status again; shows, raises and activates the window and tracks it for
    // the task bar.
    void show(std::optional<SettingsTab> tab = std::nullopt);
    // None until first shown.
    SettingsWindow* window() const { return window_.get(); }

    // For a session that cannot show the petal wheel: the Gesture pane is
    // dimmed and says why (none restores it), now or when the window is made.
    void setGestureUnavailableReason(std::optional<QString> reason);

private:
    std::unique_ptr<SettingsWindow> makeWindow();

    Services services_;
    std::unique_ptr<SettingsWindow> window_;
    std::optional<QString> gestureUnavailableReason_;
};

}  // namespace tamarindle

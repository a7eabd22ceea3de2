#pragma once

#include <array>
#include <functional>

#include <QMainWindow>
#include <QPointer>

#include "app/mainwindow/ActionPickerDialog.h"
#include "app/mainwindow/FileDrop.h"
#include "app/mainwindow/ToolsView.h"

class QAction;
class QListView;
class QStackedWidget;
class QToolBar;

namespace tamarindle {

class GestureHint;
class HomeView;
class JobCenter;
class MainWindowModel;
class OnboardingView;
class Preferences;
class ReduceMotion;
class SidebarModel;

// The main window: a sidebar of the four sections with the drag-gesture hint
// at its foot, the selected section beside it, a toolbar button for choosing
// files, and drops of files anywhere on it. It draws its model and writes
// back only what the user does: the section chosen, the picker and the tour
// closing. Made once by MainWindowController; closing hides it.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    struct Services {
        JobCenter& jobs;
        Preferences& preferences;
        // Runs the program's file chooser: the toolbar button, Home's button
        // and the menu's "Choose Files…" (Ctrl+O) all run the same one.
        std::function<void()> chooseFiles{};
        // The one action rule (AppDelegate::perform).
        ActionPickerDialog::Perform perform{};
        // Opens the download window, empty.
        std::function<void()> openDownloadWindow{};
        // The Tools section's file chooser and alert; the standard ones when
        // empty.
        decltype(ToolsView::Actions::choose) chooseToolFiles{};
        decltype(ToolsView::Actions::alert) alert{};
        // Whether the desktop asks for less motion; ReduceMotion::shared()
        // when none.
        ReduceMotion* reduceMotion = nullptr;
    };

    MainWindow(MainWindowModel& model, Services services, QWidget* parent = nullptr);

    MainWindowModel& model() const { return model_; }
    HomeView& home() const { return *home_; }
    QListView& sidebar() const { return *sidebar_; }
    SidebarModel& sidebarModel() const { return *sidebarModel_; }
    GestureHint& gestureHint() const { return *hint_; }
    QAction& chooseFilesAction() const { return *chooseFiles_; }
    // The section's view shown in the detail area.
    QWidget* currentSectionView() const;
    // The view of a section, made when it is first shown; none before.
    QWidget* sectionView(MainSection section) const { return sectionViews_[static_cast<std::size_t>(section)]; }
    QToolBar& toolbar() const { return *toolbar_; }
    // The picker shown now, if any.
    ActionPickerDialog* picker() const { return picker_; }
    // The welcome tour shown now, if any.
    OnboardingView* tour() const;

    // The title of the window on a section: "Tools — <name>", just the name
    // on Home.
    static QString titleFor(MainSection section);

    // Makes the window as large as `content` plus its menu bar and toolbar.
    void resizeToContent(QSize content);

    // Whether the sidebar is shown (View ▸ Show Sidebar hides and shows it).
    bool isSidebarShown() const;

    // The size of the content below the menu bar and the toolbar.
    static constexpr QSize defaultSize{900, 600};
    static constexpr QSize minimumContentSize{720, 480};

public slots:
    // Hides the sidebar, or shows it again: the menu's "Show Sidebar".
    void toggleSidebar();

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* makeSidebar();
    QWidget* makeSectionView(MainSection section);
    void showSection();
    // Shows the picker of the model's request, replacing another one, or
    // closes the picker when there is no request.
    void syncPicker();
    void syncTour();

    MainWindowModel& model_;
    Services services_;
    SidebarModel* sidebarModel_;
    QListView* sidebar_;
    // The sidebar with the gesture hint at its foot.
    QWidget* sidebarPane_ = nullptr;
    GestureHint* hint_;
    QStackedWidget* detail_;
    HomeView* home_;
    // The section views, made when first shown, and their toolbar items.
    std::array<QWidget*, 4> sectionViews_{};
    std::array<std::vector<QAction*>, 4> sectionItems_{};
    QAction* chooseFiles_;
    QToolBar* toolbar_;
    DraggedUriList drag_;
    QPointer<ActionPickerDialog> picker_;
    QPointer<QDialog> tour_;
};

}  // namespace tamarindle

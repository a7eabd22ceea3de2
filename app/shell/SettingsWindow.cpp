/*
 * Shows the preference panes one at a time, in a window that has the size of the pane on view. The
 * tab enum, the toolbar's actions and the stacked pages share one numbering, so a tab cast to an
 * integer finds its action and its page. Selecting a tab checks the action, turns the page, sets
 * the title and fits the size; a pane that later asks for layout gets a new fit through the event
 * filter. The controller makes the window on the first show and holds on to it, so the selected
 * tab lasts from one showing to the next.
 */
#include "app/shell/SettingsWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/jobs/Preferences.h"
#include "app/shell/Brand.h"
#include "app/shell/FormatSettings.h"
#include "app/shell/GeneralSettings.h"
#include "app/shell/GestureSettings.h"
#include "app/shell/OutputSettings.h"
#include "app/shell/SymbolIcon.h"
#include "app/shell/UpdateSettings.h"
#include "app/shell/Updater.h"
#include "app/shell/WindowFrameAutosave.h"
#include "app/shell/WindowPresence.h"

namespace tamarindle {

QString settingsTabLabel(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general: return SettingsWindow::tr("General");
        case SettingsTab::gesture: return SettingsWindow::tr("Gesture");
        case SettingsTab::output: return SettingsWindow::tr("Output");
        case SettingsTab::formats: return SettingsWindow::tr("Formats");
        case SettingsTab::updates: return SettingsWindow::tr("Updates");
    }
    // Reached only by a value that names no tab.
    return {};
}

QString settingsWindowTitle(SettingsTab tab) {
    // Both places are filled in one pass, so a percent sign in a label is not taken for a place
    // marker.
    return SettingsWindow::tr("%1 — %2 Settings").arg(settingsTabLabel(tab), Brand::appName());
}

std::string_view settingsTabSymbol(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general: return "gearshape";
        case SettingsTab::gesture: return "hand.draw";
        case SettingsTab::output: return "folder";
        case SettingsTab::formats: return "doc.on.doc";
        case SettingsTab::updates: return "arrow.down.circle";
    }
    return {};
}

SettingsWindow::SettingsWindow(Preferences& preferences, Updater& updater, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("settingsWindow"));
    // Closing this window does not end the program, even when it is the last one open.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The window follows the column's size hint and cannot be resized, which is why
    // fitToSelectedPane() has only the pages to size.
    column->setSizeConstraint(QLayout::SetFixedSize);

    toolBar_ = new QToolBar;
    toolBar_->setObjectName(QStringLiteral("settingsTabs"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(24, 24));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
    column->addWidget(toolBar_);
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    column->addWidget(rule);

    pages_ = new QStackedWidget;
    column->addWidget(pages_);
    general_ = new GeneralSettings(preferences);
    gesture_ = new GestureSettings(preferences);
    output_ = new OutputSettings(preferences);
    formats_ = new FormatSettings(preferences);
    updates_ = new UpdateSettings(updater);

    tabs_ = new QActionGroup(this);
    tabs_->setExclusive(true);
    // In the enum's order, since the cast tab is the index here and, through the loop below, of
    // the pages and actions as well: formats is 3 in all of them.
    const std::array<QWidget*, 5> panes{general_, gesture_, output_, formats_, updates_};
    for (const SettingsTab tab : allSettingsTabs) {
        QWidget* pane = panes[static_cast<std::size_t>(tab)];
        pages_->addWidget(pane);
        pane->installEventFilter(this);
        const QString label = settingsTabLabel(tab);
        QAction* action = toolBar_->addAction(symbolIcon(settingsTabSymbol(tab)), label);
        action->setObjectName(QStringLiteral("tab.") + label);
        action->setCheckable(true);
        tabs_->addAction(action);
        // setChecked() does not emit triggered, so select() can check the action without being
        // called again.
        connect(action, &QAction::triggered, this, [this, tab] { select(tab); });
    }
    frameAutosave_ = new WindowFrameAutosave(*this, preferences.store(), QStringLiteral("Settings"));
    // Comes last because it needs the actions and pages in place; it also gives the window its
    // first title and size.
    select(SettingsTab::general);
}

SettingsWindow::~SettingsWindow() = default;

QWidget* SettingsWindow::pane(SettingsTab tab) const { return pages_->widget(static_cast<int>(tab)); }

void SettingsWindow::select(SettingsTab tab) {
    selected_ = tab;
    const int index = static_cast<int>(tab);
    tabs_->actions().at(index)->setChecked(true);
    pages_->setCurrentIndex(index);
    setWindowTitle(settingsWindowTitle(tab));
    fitToSelectedPane();
}

void SettingsWindow::fitToSelectedPane() {
    // Cleared before the work, so that a layout request raised from here on can queue another fit.
    fitPending_ = false;
    QWidget* pane = pages_->currentWidget();
    // A stacked widget takes its largest page's size; the window takes the
    // selected pane's own: its fixed width, and the height its content needs
    // at that width.
    const int width = pane->minimumWidth() == pane->maximumWidth() ? pane->maximumWidth() : pane->sizeHint().width();
    int height = pane->minimumHeight() == pane->maximumHeight() ? pane->maximumHeight() : pane->sizeHint().height();
    // Wrapped text makes the height depend on the width: a pane fixed at 500 wide that needs 320
    // there gives pages of 500 by 320, whatever its size hint says. A fixed height is kept as it
    // is.
    if (pane->minimumHeight() != pane->maximumHeight() && pane->hasHeightForWidth())
        height = pane->heightForWidth(width);
    pages_->setFixedSize(width, height);
    // The column's fixed-size constraint makes the window exactly its
    // content: minimum and maximum are the same.
    layout()->activate();
}

// Requests from panes that are not on view only pass through, as select() fits the window when one
// of them is turned to.
bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    // A pane whose content changed (a row shown or hidden) asks for layout:
    // the window follows once the pane has laid itself out.
    if (event->type() == QEvent::LayoutRequest && watched == pages_->currentWidget() && !fitPending_) {
        // One queued fit serves all the requests that arrive before it runs: three rows hidden
        // together cost one fit.
        fitPending_ = true;
        QMetaObject::invokeMethod(this, &SettingsWindow::fitToSelectedPane, Qt::QueuedConnection);
    }
    // The event must still reach the pane, which would otherwise not lay itself out.
    return QWidget::eventFilter(watched, event);
}

SettingsWindowController::SettingsWindowController(Services services) : services_(services) {}

SettingsWindowController::~SettingsWindowController() = default;

// The instance is a plain pointer that nothing deletes, so the window is not destroyed among the
// statics at exit, when the application object may be gone.
SettingsWindowController& SettingsWindowController::shared() {
    // Made once and kept for the life of the program.
    static SettingsWindowController* const instance =
        new SettingsWindowController({Preferences::shared(), Updater::shared(), WindowPresence::shared()});
    return *instance;
}

std::unique_ptr<SettingsWindow> SettingsWindowController::makeWindow() {
    auto window = std::make_unique<SettingsWindow>(services_.preferences, services_.updater);
    // Hands over a reason that was set before there was a window.
    if (gestureUnavailableReason_) window->gesture().setUnavailableReason(gestureUnavailableReason_);
    // Centred first; a frame saved earlier takes its place.
    window->ensurePolished();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // On an available area of 1920 by 1040 starting at 0, 0, a window of 600 by 400 gets its
        // top left corner at 660, 320.
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->frameAutosave().restore();
    return window;
}

void SettingsWindowController::show(std::optional<SettingsTab> tab) {
    if (!window_) window_ = makeWindow();
    // Follows the making of the window, whose constructor selects General, so that the tab asked
    // for wins.
    if (tab) window_->select(*tab);
    services_.preferences.refreshLaunchAtLoginStatus();
    window_->show();
    window_->raise();
    window_->activateWindow();
    services_.presence.track(window_.get());
}

void SettingsWindowController::setGestureUnavailableReason(std::optional<QString> reason) {
    // Copied here and moved only below: the stored reason has to stay whole for makeWindow().
    gestureUnavailableReason_ = reason;
    if (window_) window_->gesture().setUnavailableReason(std::move(reason));
}

}  // namespace tamarindle

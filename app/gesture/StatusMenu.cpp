/*
 * Builds the tray menu from the current jobs, preferences and results, and keeps its block of jobs
 * true while the menu is open. rebuild() throws away the last build and adds every item again;
 * addJobs() records the items of the jobs' block and watches the active jobs. When one of these
 * changes state, followJobs() rearranges that block in place, without a rebuild. The recorded
 * pointers belong to the menu's current items, so they hold only until the next rebuild.
 */
#include "app/gesture/StatusMenu.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QThread>

#include "app/gesture/ClosureMenuItem.h"
#include "app/jobs/Job.h"
#include "app/jobs/JobCenter.h"
#include "app/jobs/MainWindowPort.h"
#include "app/jobs/Preferences.h"
#include "app/shell/Brand.h"
#include "app/shell/DownloadWindowController.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

// The item is a child of the menu, which deletes it when cleared. A null symbol leaves it without
// an icon, an empty key without a shortcut.
ClosureMenuItem* addCommand(QMenu& menu, const QString& title, const char* symbol, ClosureMenuItem::Handler handler,
                            const QKeySequence& key = {}) {
    auto* item = new ClosureMenuItem(title, key, std::move(handler), &menu);
    if (symbol) item->setIcon(symbolIcon(symbol));
    menu.addAction(item);
    return item;
}

}  // namespace

StatusMenu::StatusMenu(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {}

StatusMenu::~StatusMenu() = default;

void StatusMenu::rebuild(QMenu& menu) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // Clearing deletes the menu's own items, so the pointers in block_ dangle until they are reset
    // below.
    menu.clear();
    // Submenus have no parent and are owned here; they go once the menu has let go of their
    // entries.
    submenus_.clear();
    block_ = {};
    // Replacing the context object ends the connections of the last build, so jobs watched then no
    // longer call followJobs().
    jobWatch_ = std::make_unique<QObject>();
    const QString name = Brand::appName();
    const auto mainWindow = services_.mainWindow;
    addCommand(menu, tr("Open %1").arg(name), "macwindow", [mainWindow] {
        if (MainWindowPort* window = mainWindow()) window->show(MainSection::home);
    });
    addCommand(menu, tr("Choose Files…"), "folder", services_.presentFileChooser, QKeySequence(Qt::CTRL | Qt::Key_O));
    addCommand(menu, tr("Download from Link…"), "arrow.down.circle", [downloads = services_.downloadWindow] {
        if (DownloadWindowController* window = downloads()) window->show(std::nullopt);
    });
    addJobs(menu);
    addRecentResults(menu);
    menu.addSeparator();
    Preferences* preferences = services_.preferences;
    auto* gesture = addCommand(menu,
                               tr("Drag Gesture (%1 Convert, %2 Tools)")
                                   .arg(Preferences::shortcutSymbols(preferences->conversionModifier()),
                                        Preferences::shortcutSymbols(preferences->toolsModifier())),
                               "hand.draw",
                               [preferences] { preferences->setGestureEnabled(!preferences->gestureEnabled()); });
    gesture->setCheckable(true);
    // The check mark is read from the preference at each rebuild; the handler flips the preference
    // itself and does not look at the item.
    gesture->setChecked(preferences->gestureEnabled());
    // The first test also guards the call, as calling an empty std::function throws.
    gesture->setEnabled(!services_.gestureAvailable || services_.gestureAvailable());
    menu.addSeparator();
    addCommand(menu, tr("Settings…"), "gearshape", services_.showSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addCommand(menu, tr("Check for Updates…"), "arrow.down.circle", services_.checkForUpdates);
    addCommand(menu, tr("%1 Help").arg(name), "questionmark.circle",
               [openUrl = services_.openUrl] { openUrl(Brand::helpPage()); });
    menu.addSeparator();
    addCommand(menu, tr("Quit %1").arg(name), nullptr, services_.quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void StatusMenu::addJobs(QMenu& menu) {
    const JobList active = services_.jobs->activeJobs();
    // With no active job block_ stays empty and nothing is connected, so followJobs() can count on
    // a separator and a header.
    if (active.empty()) return;
    block_.separator = menu.addSeparator();
    // A plain disabled item: Fusion draws a section's title as a bare line,
    // and trays that draw the menu themselves drop a separator's text.
    block_.header = menu.addAction(tr("In Progress"));
    block_.header->setEnabled(false);
    // Only rows are limited: with seven active jobs five get a row, but all seven are watched
    // below.
    for (std::size_t i = 0; i < active.size() && i < jobRowLimit; ++i) {
        auto* row = new JobMenuAction(active[i], services_.makeJobRow, &menu);
        menu.addAction(row);
        block_.active.push_back(row);
    }
    if (active.size() >= 2)
        block_.cancelAll =
            addCommand(menu, tr("Cancel All"), "xmark.circle", [jobs = services_.jobs] { jobs->cancelAll(); });
    // Every active job counts for "Cancel All", shown or not.
    for (const auto& job : active)
        connect(job.get(), &Job::stateChanged, jobWatch_.get(), [this, shown = QPointer<QMenu>(&menu)] {
            // The menu belongs to the caller and may be destroyed before this object, hence the
            // guarded pointer.
            if (shown) followJobs(*shown);
        });
}

// Checks every row instead of asking which job signalled, so a change from queued to running moves
// nothing. Example: under the header stand A, B, C and "Cancel All". When B ends, a separator and
// B go below "Cancel All"; when A ends next, it goes below B.
void StatusMenu::followJobs(QMenu& menu) {
    for (auto it = block_.active.begin(); it != block_.active.end();) {
        JobMenuAction* row = *it;
        if (row->job()->isActive()) {
            ++it;
            continue;
        }
        // Erased before the anchor is chosen, so the row being moved can never be its own anchor.
        it = block_.active.erase(it);
        // Taken out and put back, the row gets a new widget, drawn ended.
        menu.removeAction(row);
        // The ended rows follow the rest of the block, under a separator of
        // their own.
        QAction* last = block_.ended.empty() ? block_.endedSeparator : block_.ended.back();
        // Until a first row has ended, the anchor is the block's last item: "Cancel All", else the
        // last active row, else the header when the only job has ended.
        if (!last) last = block_.cancelAll ? block_.cancelAll : block_.active.empty() ? nullptr : block_.active.back();
        if (!last) last = block_.header;
        const auto items = menu.actions();
        const qsizetype next = items.indexOf(last) + 1;
        // Null when the anchor is the menu's last item; insertAction() then appends.
        QAction* before = next < items.size() ? items[next] : nullptr;
        if (!block_.endedSeparator) {
            block_.endedSeparator = new QAction(&menu);
            block_.endedSeparator->setSeparator(true);
            // The separator and then the row go in before the same item, which leaves the
            // separator above the row.
            menu.insertAction(before, block_.endedSeparator);
        }
        menu.insertAction(before, row);
        block_.ended.push_back(row);
    }
    // Hidden, not deleted, so the pointer in block_ stays valid until the next rebuild.
    if (block_.cancelAll && services_.jobs->activeJobs().size() < 2) block_.cancelAll->setVisible(false);
    if (block_.active.empty()) {
        block_.separator->setVisible(false);
        block_.header->setVisible(false);
        if (block_.cancelAll) block_.cancelAll->setVisible(false);
    }
}

std::vector<FileUrl> StatusMenu::recentResults() const {
    std::vector<FileUrl> results;
    for (const auto& job : services_.jobs->finishedJobs()) {
        for (const FileUrl& output : job->outputs()) {
            // Missing files do not use up the limit: of ten outputs with two deleted, the other
            // eight are listed.
            if (!JobCenter::fileExists(output)) continue;
            results.push_back(output);
            // Returning here also spares the file checks for all older outputs.
            if (results.size() == recentResultLimit) return results;
        }
    }
    return results;
}

void StatusMenu::addRecentResults(QMenu& menu) {
    const std::vector<FileUrl> results = recentResults();
    if (results.empty()) return;
    menu.addSeparator();
    // The vector holds pointers, so this reference would stay valid even if the vector grew.
    auto& submenu = *submenus_.emplace_back(std::make_unique<QMenu>(tr("Recent Results")));
    submenu.setIcon(symbolIcon("clock"));
    submenu.setToolTipsVisible(true);
    const QFileIconProvider icons;
    for (const FileUrl& result : results) {
        const QString path = QString::fromStdString(result.path().native());
        // The handler keeps its own copy of the file, because the list is gone by the time the
        // item is clicked.
        auto* item = addCommand(submenu, QString::fromStdString(result.fileName()), nullptr,
                                [reveal = services_.reveal, result] { reveal({result}); });
        item->setIcon(icons.icon(QFileInfo(path)).pixmap(16, 16));
        item->setToolTip(path);
    }
    submenu.addSeparator();
    addCommand(submenu, tr("Show Activity"), nullptr, [mainWindow = services_.mainWindow] {
        if (MainWindowPort* window = mainWindow()) window->show(MainSection::activity);
    });
    menu.addMenu(&submenu);
}

}  // namespace tamarindle

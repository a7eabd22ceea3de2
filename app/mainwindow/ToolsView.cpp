/*
 * Shows the tools as tiles grouped by family and starts the one clicked. Each change of the search
 * text goes to the ToolFamilies member, and rebuild() then makes the headings and tiles afresh
 * from it. A click leads to chooseFiles(), which runs the chooser, the check, and then either the
 * alert or the action. These steps are called through the Actions given at construction, so a
 * caller can replace the dialogs.
 */
#include "app/mainwindow/ToolsView.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/jobs/WheelAction.h"
#include "app/mainwindow/EmptyStateWidget.h"
#include "app/mainwindow/SearchField.h"
#include "app/mainwindow/TileGrid.h"
#include "app/mainwindow/ToolTile.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/Brand.h"
#include "app/shell/FileChooser.h"

namespace tamarindle {

namespace {

constexpr int kColumns = 2;
constexpr int kTileSpacing = 12;

}  // namespace

ToolsView::ToolsView(Actions actions, QWidget* parent)
    : QScrollArea(parent),
      actions_(std::move(actions)),
      search_(makeSearchField(tr("Search tools"))),
      column_(new QWidget) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the tiles' width the same when a search shortens the page.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    search_->setObjectName(QStringLiteral("searchTools"));

    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    // The groups have a layout of their own, so rebuild() can empty it and leave the stretch below
    // in place.
    groups_ = new QVBoxLayout;
    groups_->setContentsMargins(0, 0, 0, 0);
    groups_->setSpacing(24);
    layout->addLayout(groups_);
    layout->addStretch(1);
    setWidget(column_);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        families_.setSearch(text);
        rebuild();
    });
    rebuild();
}

// Pointers taken earlier from shownTiles() or noResults() are invalid after this, since every
// group is deleted and made again.
void ToolsView::rebuild() {
    while (QLayoutItem* item = groups_->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted; the group's widget takes its
        // heading and tiles with it.
        delete item->widget();
        delete item;
    }
    // The loop above has deleted this view if it was shown, so the pointer must not outlive it.
    noResults_ = nullptr;
    for (const std::string_view family : families_.families()) {
        const auto tools = families_.tools(family);
        if (tools.empty()) continue;
        auto* group = new QWidget;
        auto* layout = new QVBoxLayout(group);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        auto* heading = new QLabel(ToolFamilies::displayName(family));
        heading->setObjectName(QStringLiteral("familyHeading"));
        heading->setFont(textFont(font(), TextStyle::headline));
        layout->addWidget(heading);
        std::vector<QWidget*> tiles;
        for (const ToolKind tool : tools) {
            auto* tile = new ToolTile(tool);
            // The kind is captured by value because the loop variable is gone by the time of a
            // click.
            connect(tile, &ToolTile::clicked, this, [this, tool] { chooseFiles(tool); });
            tiles.push_back(tile);
        }
        layout->addWidget(new TileGrid(tiles, kColumns, kTileSpacing));
        groups_->addWidget(group);
    }
    // Applies the same filter as the loop above, so this holds just when no group was added.
    if (!families_.hasMatches()) {
        noResults_ = new EmptyStateWidget("magnifyingglass", tr("No Results for “%1”").arg(families_.search()),
                                          tr("Check the spelling or try a new search."));
        groups_->addWidget(noResults_);
    }
}

std::vector<ToolTile*> ToolsView::shownTiles() const {
    std::vector<ToolTile*> tiles;
    for (ToolTile* tile : column_->findChildren<ToolTile*>()) tiles.push_back(tile);
    return tiles;
}

QStringList ToolsView::shownHeadings() const {
    QStringList headings;
    for (const QLabel* heading : column_->findChildren<QLabel*>(QStringLiteral("familyHeading")))
        headings += heading->text();
    return headings;
}

std::vector<QWidget*> ToolsView::toolbarItems() const { return {search_}; }

// Clearing a field that holds text emits textChanged, which rebuilds the tiles; an empty field
// emits nothing and the tiles stay.
void ToolsView::sectionShown() { search_->clear(); }

void ToolsView::chooseFiles(ToolKind tool) {
    const std::vector<FileUrl> files = actions_.choose(toolSelection::chooserRequest(tool), window());
    // A cancelled chooser ends here, without an alert.
    if (files.empty()) return;
    if (const auto refusal = toolSelection::check(tool, files)) {
        actions_.alert(*refusal, window());
        return;
    }
    // Unlike the other two actions, perform has no default and may be empty; the files are then
    // accepted and nothing starts.
    if (actions_.perform) actions_.perform(files, WheelAction::tool(tool));
}

std::vector<FileUrl> ToolsView::runChooser(const toolSelection::ChooserRequest& request, QWidget* parent) {
    // Name filters take their patterns in brackets with spaces between, such as "(*.png *.jpg)".
    const auto dialog = fileChooser::make(
        request.title, tr("Files %1 can use (%2)").arg(request.title, request.patterns.join(u' ')), request.message,
        parent);
    return fileChooser::run(*dialog);
}

void ToolsView::showRefusal(const toolSelection::Refusal& refusal, QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, Brand::appName(), refusal.message, QMessageBox::Ok, parent);
    box.setInformativeText(refusal.informative);
    box.exec();
}

}  // namespace tamarindle

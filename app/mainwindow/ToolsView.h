#pragma once

#include <functional>
#include <vector>

#include <QScrollArea>

#include "app/mainwindow/ActionPickerDialog.h"
#include "app/mainwindow/SectionToolbar.h"
#include "app/mainwindow/ToolFamilies.h"
#include "app/mainwindow/ToolSelection.h"

class QLineEdit;
class QVBoxLayout;

namespace tamarindle {

class EmptyStateWidget;
class ToolTile;

// The Tools section: the twenty tools as tiles under their families'
// headings, two columns wide, filtered by the search field it puts in the
// window's toolbar. A tile asks for files of the kinds its tool takes, checks
// them and starts the tool, or says why it cannot.
class ToolsView : public QScrollArea, public SectionToolbar {
    Q_OBJECT

public:
    struct Actions {
        // Runs a file chooser for the request: the chosen files, none when it
        // is cancelled.
        std::function<std::vector<FileUrl>(const toolSelection::ChooserRequest& request, QWidget* parent)>
            choose = runChooser;
        // Shows why a selection cannot be used, modally.
        std::function<void(const toolSelection::Refusal& refusal, QWidget* parent)> alert = showRefusal;
        // The one action rule: an editor for a tool that needs options, a job
        // for any other.
        ActionPickerDialog::Perform perform{};
    };

    explicit ToolsView(Actions actions, QWidget* parent = nullptr);

    // The file chooser, then the check, then the tool or the alert.
    void chooseFiles(ToolKind tool);

    const ToolFamilies& families() const { return families_; }
    QLineEdit& searchField() const { return *search_; }
    // The tiles shown now, in order.
    std::vector<ToolTile*> shownTiles() const;
    // The headings shown now, in order.
    QStringList shownHeadings() const;
    // The view shown when nothing matches; hidden otherwise.
    EmptyStateWidget* noResults() const { return noResults_; }

    std::vector<QWidget*> toolbarItems() const override;
    // Empties the search.
    void sectionShown() override;

    static std::vector<FileUrl> runChooser(const toolSelection::ChooserRequest& request, QWidget* parent);
    static void showRefusal(const toolSelection::Refusal& refusal, QWidget* parent);

private:
    void rebuild();

    Actions actions_;
    ToolFamilies families_;
    QLineEdit* search_;
    QWidget* column_;
    QVBoxLayout* groups_;
    EmptyStateWidget* noResults_ = nullptr;
};

}  // namespace tamarindle

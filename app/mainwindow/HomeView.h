#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QScrollArea>

#include "app/mainwindow/CentredColumn.h"
#include "core/Uuid.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tamarindle {

class DropZone;
class JobCenter;
class MainWindowModel;
class RowCard;
class TileButton;

// The Home section: the drop zone, the "Download from Link" card and, while
// there are jobs, the newest four of them under "Recent Activity", in a
// column at most 760 pixels wide, centred.
class HomeView : public QScrollArea {
    Q_OBJECT

public:
    struct Actions {
        // Runs the file chooser (shared with the toolbar's button).
        std::function<void()> chooseFiles;
        // Opens the download window, empty.
        std::function<void()> openDownloadWindow;
    };

    HomeView(MainWindowModel& model, JobCenter& jobs, Actions actions, QWidget* parent = nullptr);

    DropZone& dropZone() const { return *dropZone_; }
    TileButton& downloadCard() const { return *downloadCard_; }
    // The recent-activity block; hidden while there are no jobs.
    QWidget& recentBlock() const { return *recent_; }
    QPushButton& seeAllButton() const { return *seeAll_; }
    // The content column, padding included.
    QWidget& column() const { return *column_; }

    static constexpr int maximumColumnWidth = maximumSectionWidth;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Rebuilds the rows at the next frame when they are seen, else when
    // they next are: a burst of jobs costs one rebuild, none while another
    // section (or no window) shows, and a job started as it was added gets
    // its row already running.
    void recentJobsChanged();
    // A job that stays among the recent ones keeps its row.
    void rebuildRecentRows();

    MainWindowModel& model_;
    JobCenter& jobs_;
    QWidget* column_;
    DropZone* dropZone_;
    TileButton* downloadCard_;
    QWidget* recent_;
    QPushButton* seeAll_;
    RowCard* rows_;
    bool recentRowsStale_ = false;
    bool rebuildRequested_ = false;
    // The rows shown, with their jobs, in order.
    std::vector<std::pair<Uuid, QWidget*>> shown_;
};

}  // namespace tamarindle

/*
 * Builds the Home section's scrolling column once and afterwards changes its list of recent jobs.
 * A change in the job center marks the rows stale; a visible view then asks FrameUpdates for one
 * rebuild, while a hidden one waits for showEvent. The rebuild compares the newest jobs with
 * shown_, keeps the rows of jobs that stay, offers the rows of jobs that left to new ones, and
 * makes or deletes the rest. The stale flag says that work is due, the requested flag that a call
 * is already waiting.
 */
#include "app/mainwindow/HomeView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/jobs/JobCenter.h"
#include "app/mainwindow/CentredColumn.h"
#include "app/mainwindow/DropZone.h"
#include "app/mainwindow/FrameUpdates.h"
#include "app/mainwindow/JobRowFactory.h"
#include "app/mainwindow/LayoutPause.h"
#include "app/mainwindow/MainWindowModel.h"
#include "app/mainwindow/RecentJobs.h"
#include "app/mainwindow/RowCard.h"
#include "app/mainwindow/TileButton.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

// Dividers between the recent rows start past the rows' icons.
constexpr int kDividerIndent = 54;

QLabel* symbolLabel(std::string_view symbol, int side, const QColor& colour) {
    auto* label = new QLabel;
    label->setPixmap(symbolIcon(symbol, colour).pixmap(side, side));
    return label;
}

TileButton* makeDownloadCard(const std::function<void()>& open) {
    auto* card = new TileButton;
    card->setContentDirection(true);
    card->setAccessibleName(QObject::tr("Download from Link"));
    auto* content = card->contentLayout();
    content->setContentsMargins(8, 8, 8, 8);
    content->setSpacing(12);
    const QFont titleFont = textFont(card->font(), TextStyle::title);
    const int linkSide = QFontMetrics(titleFont).height();
    content->addWidget(symbolLabel("link.circle.fill", linkSide, card->palette().color(QPalette::Highlight)));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = new QLabel(QObject::tr("Download from Link"));
    title->setFont(textFont(card->font(), TextStyle::headline));
    auto* detail = new QLabel(QObject::tr("YouTube, X, TikTok and Instagram → MP3 or MP4"));
    detail->setFont(textFont(card->font(), TextStyle::callout));
    setSecondaryText(*detail);
    texts->addWidget(title);
    texts->addWidget(detail);
    content->addLayout(texts);
    content->addStretch(1);
    const int arrowSide = QFontMetrics(card->font()).height();
    content->addWidget(symbolLabel("arrow.right", arrowSide, secondaryTextColour(card->palette())));
    // The function is captured by value because the card outlives the reference passed in. Calling
    // an empty std::function would throw, hence the test.
    QObject::connect(card, &TileButton::clicked, card, [open] {
        if (open) open();
    });
    return card;
}

}  // namespace

// The actions are not kept in the view: their two functions are handed on to the drop zone and the
// download card here.
HomeView::HomeView(MainWindowModel& model, JobCenter& jobs, Actions actions, QWidget* parent)
    : QScrollArea(parent),
      model_(model),
      jobs_(jobs),
      column_(new QWidget),
      dropZone_(new DropZone(model, actions.chooseFiles)),
      downloadCard_(makeDownloadCard(actions.openDownloadWindow)),
      recent_(new QWidget),
      seeAll_(new QPushButton(tr("See All"))),
      rows_(new RowCard(kDividerIndent)) {
    // The column follows the viewport's width, so there is nothing to scroll sideways and the
    // horizontal bar can stay off.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    auto* heading = new QLabel(tr("Recent Activity"));
    heading->setFont(textFont(font(), TextStyle::headline));
    seeAll_->setFlat(true);
    seeAll_->setAutoDefault(false);
    seeAll_->setCursor(Qt::PointingHandCursor);
    QPalette link = seeAll_->palette();
    link.setColor(QPalette::ButtonText, palette().color(QPalette::Link));
    seeAll_->setPalette(link);
    connect(seeAll_, &QPushButton::clicked, this, [this] { model_.setSection(MainSection::activity); });
    auto* header = new QHBoxLayout;
    header->addWidget(heading);
    header->addStretch(1);
    header->addWidget(seeAll_);
    // Hidden from the start, because rebuildRecentRows returns early while both its lists are
    // empty and so would not hide the block of a view that opens without jobs.
    recent_->hide();
    auto* recentLayout = new QVBoxLayout(recent_);
    recentLayout->setContentsMargins(0, 0, 0, 0);
    recentLayout->setSpacing(10);
    recentLayout->addLayout(header);
    recentLayout->addWidget(rows_);

    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(28, 28, 28, 28);
    columnLayout->setSpacing(28);
    columnLayout->addWidget(dropZone_);
    columnLayout->addWidget(downloadCard_);
    columnLayout->addWidget(recent_);
    columnLayout->addStretch(1);

    // The column and what holds it draw nothing of their own: when a row
    // makes them taller or shorter, only what moved is drawn again, not the
    // drop zone and the card above it.
    QWidget* holder = centredColumn(column_, maximumColumnWidth);
    for (QWidget* container : {holder, column_, recent_}) container->setAttribute(Qt::WA_StaticContents);
    setWidget(holder);

    connect(&jobs_, &JobCenter::jobsChanged, this, &HomeView::recentJobsChanged);
    rebuildRecentRows();
}

void HomeView::showEvent(QShowEvent* event) {
    // Done before the view is painted, so the section appears with current rows. It also clears
    // the stale flag, so a frame call left over from before the view was hidden finds nothing to
    // do.
    if (recentRowsStale_) rebuildRecentRows();
    QScrollArea::showEvent(event);
}

void HomeView::recentJobsChanged() {
    recentRowsStale_ = true;
    // A hidden view leaves the stale flag set for showEvent. While a call is waiting, further
    // changes are covered by it.
    if (!isVisible() || rebuildRequested_) return;
    rebuildRequested_ = true;
    FrameUpdates::shared().call(this, [this] {
        rebuildRequested_ = false;
        // Both conditions are tested again because the view may have been hidden, or already
        // rebuilt by showEvent, since the call was requested.
        if (recentRowsStale_ && isVisible()) rebuildRecentRows();
    });
}

void HomeView::rebuildRecentRows() {
    recentRowsStale_ = false;
    const JobList recent = recentJobs(jobs_.jobs());
    // Compares ids in order: the same jobs in another order still count as a change, while a
    // change inside a job does not.
    const bool same = recent.size() == shown_.size() &&
                      std::equal(recent.begin(), recent.end(), shown_.begin(),
                                 [](const auto& job, const auto& entry) { return job->id() == entry.first; });
    if (same) return;
    // Showing the first rows would lay the column out at once, in its
    // old height: it holds still until the frame lays it out.
    const LayoutPause columnPause(*column_->layout());
    // Example: with rows for A, B, C, D and the recent jobs E, A, B, C, this becomes E without a
    // row, then A, B and C with theirs. D's row is left over and is offered to E, so if it can be
    // reused no widget is made or deleted.
    std::vector<std::pair<Uuid, QWidget*>> shown;
    for (const auto& job : recent) {
        const auto kept = std::find_if(shown_.begin(), shown_.end(),
                                       [&](const auto& entry) { return entry.first == job->id(); });
        if (kept == shown_.end()) {
            shown.emplace_back(job->id(), nullptr);
        } else {
            shown.push_back(*kept);
            // Marks the row as taken. Entries of shown_ that still hold a pointer after this loop
            // are the rows whose job has left.
            kept->second = nullptr;
        }
    }
    // A job new to the list takes the row of one that left it, when there
    // is one: a new job pushing the oldest out, as each one does once the
    // list is full, changes what the row shows rather than making a row.
    std::vector<QWidget*> left;
    for (const auto& entry : shown_)
        if (entry.second) left.push_back(entry.second);
    for (std::size_t index = 0; index < shown.size(); ++index) {
        auto& [id, row] = shown[index];
        if (row) continue;
        // When reuse refuses, the row stays in left, to be offered to the next new job or deleted
        // below, and this job gets a new one.
        if (!left.empty() && JobRowFactory::reuse(left.back(), recent[index])) {
            row = left.back();
            left.pop_back();
        } else {
            row = JobRowFactory::make(recent[index]);
        }
    }
    std::vector<QWidget*> rows;
    for (const auto& entry : shown) rows.push_back(entry.second);
    // The card receives its new list before the leftover rows are destroyed.
    rows_->setRows(rows);
    for (QWidget* row : left) delete row;
    recent_->setVisible(!shown.empty());
    FrameUpdates::shared().layOut(*rows_);
    // Replaced last, since the steps above still read the old entries; the next rebuild compares
    // against this list.
    shown_ = std::move(shown);
}

}  // namespace tamarindle

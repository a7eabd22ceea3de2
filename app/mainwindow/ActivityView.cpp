/*
 * Shows the model's two job lists as two cards of rows in a scrolled column, or an empty page when
 * both lists are empty. Rows present at the start are built in the constructor; later ones come,
 * move and go through the model's three signals. Those handlers call the throttle first, then
 * change the card, then refresh headings, button and page. A map from job id to row serves lookups
 * and does not decide the order.
 */
#include "app/mainwindow/ActivityView.h"

#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/jobs/JobCenter.h"
#include "app/mainwindow/CentredColumn.h"
#include "app/mainwindow/EmptyStateWidget.h"
#include "app/mainwindow/JobRowFactory.h"
#include "app/mainwindow/RowCard.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

// Dividers start past the rows' icons, as on Home.
constexpr int kDividerIndent = 54;

QLabel* makeHeading(const QString& text) {
    auto* heading = new QLabel(text);
    heading->setFont(textFont(heading->font(), TextStyle::headline));
    heading->setContentsMargins(4, 0, 0, 0);
    return heading;
}

}  // namespace

ActivityView::ActivityView(JobCenter& jobs, QWidget* parent)
    : QStackedWidget(parent),
      jobs_(jobs),
      model_(jobs),
      empty_(new EmptyStateWidget("clock.arrow.circlepath", tr("No Activity Yet"),
                                  tr("Conversions and tool results appear here, so you can find them again later."))),
      list_(new QWidget),
      inProgressHeading_(makeHeading(tr("In Progress"))),
      inProgress_(new RowCard(kDividerIndent)),
      earlierHeading_(makeHeading(tr("Earlier"))),
      earlier_(new RowCard(kDividerIndent)),
      clear_(new QToolButton) {
    auto* column = new QVBoxLayout(list_);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(8);
    column->addWidget(inProgressHeading_);
    column->addWidget(inProgress_);
    column->addSpacing(16);
    column->addWidget(earlierHeading_);
    column->addWidget(earlier_);
    // The stretch takes the spare height, so a few rows stay at the top.
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(centredColumn(list_, maximumSectionWidth));

    // The order of these two calls fixes the page indexes that updateChrome uses: 0 is the empty
    // state, 1 the list.
    addWidget(empty_);
    addWidget(scroll);

    clear_->setObjectName(QStringLiteral("clearHistory"));
    clear_->setText(tr("Clear History"));
    clear_->setIcon(symbolIcon("trash"));
    clear_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    clear_->setToolTip(tr("Remove finished items from Activity. Files are not deleted."));
    connect(clear_, &QToolButton::clicked, this, &ActivityView::clearHistory);

    using Part = ActivityListModel::Part;
    // The model filled its lists in its own constructor, before anything was connected to it, so
    // these jobs were never signalled and need their rows made here.
    for (const Part part : {Part::inProgress, Part::earlier}) {
        const JobList& jobs = model_.jobsIn(part);
        std::vector<QWidget*> rows;
        for (const auto& job : jobs) rows.push_back(makeRow(job));
        cardOf(part)->setRows(rows);
    }
    connect(&model_, &ActivityListModel::inserted, this, &ActivityView::insertRow);
    connect(&model_, &ActivityListModel::moved, this, [this](int from, int to) { moveRow(from, to); });
    connect(&model_, &ActivityListModel::removed, this, &ActivityView::removeRow);
    updateChrome();
}

const std::vector<QWidget*>& ActivityView::inProgressRows() const { return inProgress_->rows(); }

const std::vector<QWidget*>& ActivityView::earlierRows() const { return earlier_->rows(); }

QWidget* ActivityView::rowOf(const Uuid& job) const {
    const auto found = rows_.find(job);
    return found == rows_.end() ? nullptr : found->second.data();
}

std::vector<QWidget*> ActivityView::toolbarItems() const { return {clear_}; }

// No row is touched here; rows go when the model reports the removals.
void ActivityView::clearHistory() { jobs_.clearFinished(); }

RowCard* ActivityView::cardOf(ActivityListModel::Part part) const {
    return part == ActivityListModel::Part::inProgress ? inProgress_ : earlier_;
}

QWidget* ActivityView::makeRow(const std::shared_ptr<Job>& job) {
    QWidget* row = JobRowFactory::make(job);
    // The map holds a guarded pointer, so a row destroyed elsewhere reads as null instead of
    // dangling.
    rows_[job->id()] = row;
    return row;
}

void ActivityView::insertRow(ActivityListModel::Part part, int index, const std::shared_ptr<Job>& job) {
    throttle();
    cardOf(part)->insertRow(index, makeRow(job));
    updateChrome();
}

// Both indexes come from the model, so the cards must hold their rows in exactly the model's
// order. The row widget itself is reused, which leaves its entry in the map valid.
void ActivityView::moveRow(int from, int to) {
    throttle();
    earlier_->insertRow(to, inProgress_->takeRow(from));
    updateChrome();
}

void ActivityView::removeRow(ActivityListModel::Part part, int index, const std::shared_ptr<Job>& job) {
    throttle();
    // A row taken out of its card belongs to the caller, so it is deleted here.
    delete cardOf(part)->takeRow(index);
    rows_.erase(job->id());
    updateChrome();
}

// Runs before the row change, so the change that reveals a burst is already held. A lone change
// passes straight through: with changes at 0, 50 and 120 ms, the first is laid out at once, the
// second starts a hold until about 300 ms, and the third joins it.
void ActivityView::throttle() {
    constexpr auto kInterval = std::chrono::milliseconds(100);
    constexpr auto kHold = std::chrono::milliseconds(250);
    const auto now = std::chrono::steady_clock::now();
    const bool burst = now - lastRowChange_ < kInterval;
    lastRowChange_ = now;
    // While a hold is on, further changes only renew the time stamp; no second timer starts, so a
    // steady stream cannot postpone the release.
    if (!burst || columnPause_) return;
    // For a quarter of a second the rows hold still and new ones wait; then
    // the list is laid out once, with every change meanwhile.
    columnPause_.emplace(*list_->layout());
    inProgress_->hold();
    earlier_->hold();
    QTimer::singleShot(kHold, this, &ActivityView::endThrottle);
}

// The cards are released while the column is still paused, so the column's layout resumes with
// both cards' changes in place.
void ActivityView::endThrottle() {
    inProgress_->release();
    earlier_->release();
    columnPause_.reset();
}

void ActivityView::updateChrome() {
    const bool anyActive = !model_.jobsIn(ActivityListModel::Part::inProgress).empty();
    const bool anyFinished = !model_.jobsIn(ActivityListModel::Part::earlier).empty();
    inProgressHeading_->setVisible(anyActive);
    earlierHeading_->setVisible(anyFinished);
    clear_->setEnabled(anyFinished);
    setCurrentIndex(model_.isEmpty() ? 0 : 1);
}

}  // namespace tamarindle
